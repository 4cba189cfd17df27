#!/usr/bin/env python3
"""`vorpa runtime fetch|path|verify` end to end against a local HTTPS server.

Usage: runtime_command_test.py TOOL DEVELOPMENT_TOOL ARCHIVE HOST_TRIPLE

TOOL is the tool built with the test runtime manifest (tests/distribution/test-manifest.json.in),
DEVELOPMENT_TOOL the ordinary development build. The server runs on 127.0.0.1 with a
certificate made here by `openssl req`; the tool trusts only that certificate.
"""

import hashlib
import os
import pathlib
import subprocess
import sys
import socket
import tempfile
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "helpers"))
import local_https  # noqa: E402

TOOL, DEVELOPMENT_TOOL, ARCHIVE, HOST_TRIPLE = sys.argv[1:5]
HOST = "runtime.vorpa.test"
RELEASE_PATH = "/vorpa-runtime/release/1.108.38/"
ARCHIVE_PATH = f"{RELEASE_PATH}vorpa-runtime-1.108.38-{HOST_TRIPLE}.tar.gz"
HUGE_PATH = f"{RELEASE_PATH}huge.tar.gz"
ARCHIVE_BYTES = pathlib.Path(ARCHIVE).read_bytes()
ARCHIVE_SHA256 = hashlib.sha256(ARCHIVE_BYTES).hexdigest()
RUN_SECONDS = 60
TARGETS = ["aarch64-unknown-linux-musl", "riscv64gc-unknown-linux-gnu", HOST_TRIPLE,
           "wasm32-wasip1"]


class Handler(local_https.Handler):
    # How the archive is served: whole, or stalling after `stall_after` bytes (None: whole).
    stall_after = None
    released = threading.Event()

    def do_GET(self):
        self.server.requests.append(self.path)
        if self.path == ARCHIVE_PATH and self.stall_after is not None:
            if self.stall_after > 0:
                self.send_response(200)
                self.send_header("Content-Length", str(len(ARCHIVE_BYTES)))
                self.end_headers()
                self.wfile.write(ARCHIVE_BYTES[:self.stall_after])
                self.wfile.flush()
            self.released.wait(RUN_SECONDS)
            return
        if self.path == HUGE_PATH:
            # Announces a body beyond what the tool holds in memory, and sends none of it.
            self.send_response(200)
            self.send_header("Content-Length", str(2 << 30))
            self.end_headers()
            return
        if self.path != ARCHIVE_PATH:
            self.send_error(404)
            return
        self.send_body(ARCHIVE_BYTES)


class RuntimeCommandTest(local_https.ServerTestCase):
    HOST, HANDLER, TIMEOUT = HOST, Handler, RUN_SECONDS

    def setUp(self):
        self.cache = tempfile.TemporaryDirectory()
        self.cache_dir = pathlib.Path(self.cache.name)
        self.server.requests.clear()

    def tearDown(self):
        Handler.stall_after = None
        Handler.released.set()
        Handler.released = threading.Event()
        self.cache.cleanup()

    def run_tool(self, *args, tool=TOOL, trusted=True, connect_to=None, timeouts=None):
        env = dict(os.environ, VORPA_CACHE_DIR=str(self.cache_dir),
                   VORPA_TEST_CONNECT_TO=connect_to or local_https.connect_to(HOST, self.server))
        if timeouts is not None:
            env["VORPA_TEST_CONNECT_TIMEOUT"], env["VORPA_TEST_STALL_TIMEOUT"] = timeouts
        if trusted:
            env["VORPA_TEST_CA_BUNDLE"] = str(self.certificate)
        return subprocess.run([tool, *args], env=env, capture_output=True, text=True,
                              timeout=RUN_SECONDS)

    def target_dir(self, target=HOST_TRIPLE):
        return self.cache_dir / "runtime" / "1.108.38" / target

    def assert_fails(self, run, text):
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(run.stdout, "")
        self.assertEqual(run.stderr, text + "\n")

    def test_fetch_downloads_once_and_marks_the_directory(self):
        fetched = self.run_tool("runtime", "fetch")
        self.assertEqual(fetched.returncode, 0, fetched.stderr)
        self.assertEqual(fetched.stdout, f"{self.target_dir()}\n")
        self.assertEqual((self.target_dir() / ".vorpa-verified").read_text(),
                         ARCHIVE_SHA256 + "\n")
        self.assertTrue((self.target_dir() / "include" / "vorpa.h").is_file())
        self.assertEqual(self.server.requests, [ARCHIVE_PATH])
        # Only the installed directory is left beside the cache's other targets.
        self.assertEqual(os.listdir(self.target_dir().parent), [HOST_TRIPLE])

        again = self.run_tool("runtime", "fetch")
        self.assertEqual((again.returncode, again.stdout), (0, fetched.stdout))
        path = self.run_tool("runtime", "path", "--target", HOST_TRIPLE)
        self.assertEqual((path.returncode, path.stdout), (0, fetched.stdout))
        self.assertEqual(self.server.requests, [ARCHIVE_PATH])

    def test_verify_downloads_again_and_rewrites_the_marker(self):
        self.assertEqual(self.run_tool("runtime", "fetch").returncode, 0)
        marker = self.target_dir() / ".vorpa-verified"
        # Still valid: white space around the digest is trimmed.
        marker.write_text(f"  {ARCHIVE_SHA256}\r\n")
        (self.target_dir() / "include" / "vorpa.h").unlink()
        self.assertEqual(self.run_tool("runtime", "path").returncode, 0)

        verified = self.run_tool("runtime", "verify")
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertEqual(verified.stdout, f"{self.target_dir()}\n")
        self.assertEqual(marker.read_text(), ARCHIVE_SHA256 + "\n")
        self.assertTrue((self.target_dir() / "include" / "vorpa.h").is_file())
        self.assertEqual(self.server.requests, [ARCHIVE_PATH, ARCHIVE_PATH])

    def test_a_wrong_digest_writes_nothing(self):
        run = self.run_tool("runtime", "fetch", "--target", "riscv64gc-unknown-linux-gnu")
        self.assert_fails(
            run, f"error[VRP0109]: https://{HOST}{ARCHIVE_PATH} has SHA-256 {ARCHIVE_SHA256}, "
            f"but this vorpa release lists {'0' * 64}; the download was discarded")
        self.assertEqual(list(self.cache_dir.iterdir()), [])

    def test_failures_before_and_of_the_download(self):
        cases = [
            (("runtime", "path"),
             f"error[VRP0108]: the runtime for {HOST_TRIPLE} is not in the cache; run "
             f"`vorpa runtime fetch --target {HOST_TRIPLE}`"),
            (("runtime", "path", "--target", "X86_64-unknown-linux-gnu"),
             "error[VRP0108]: vorpa 1.108.38 has no runtime for X86_64-unknown-linux-gnu "
             f"(available: {', '.join(sorted(TARGETS))})"),
            (("runtime", "fetch", "--target", "wasm32-wasip1"),
             f"error[VRP0108]: cannot download https://{HOST}{RELEASE_PATH}missing.tar.gz: "
             "The requested URL returned error: 404"),
            (("runtime", "verify", "--target", "aarch64-unknown-linux-musl"),
             f"error[VRP0108]: cannot download https://{HOST}{HUGE_PATH}: "
             "the response is larger than 1 GiB"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assert_fails(self.run_tool(*args), text)
        self.assertEqual(list(self.cache_dir.iterdir()), [])

    def test_a_stalled_download_ends_with_its_address(self):
        # A server that never finishes its TLS handshake, and one that stalls before or after
        # the headers: each ends within the time limits, with the address in the message.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(1)
        self.addCleanup(silent.close)
        url = f"https://{HOST}{ARCHIVE_PATH}"
        cases = [
            (f"{HOST}:443:127.0.0.1:{silent.getsockname()[1]}", None,
             "no connection within 2 seconds"),
            (None, 0, "the server sent less than one byte per second for 2 seconds"),
            (None, 1, "the server sent less than one byte per second for 2 seconds"),
        ]
        for connect_to, stall_after, text in cases:
            with self.subTest(stall_after=stall_after, connect_to=connect_to):
                Handler.stall_after = stall_after
                start = time.monotonic()
                run = self.run_tool("runtime", "fetch", connect_to=connect_to,
                                    timeouts=("2", "2"))
                self.assertLess(time.monotonic() - start, RUN_SECONDS / 2)
                self.assert_fails(run, f"error[VRP0108]: cannot download {url}: {text}")
                self.assertEqual(list(self.cache_dir.iterdir()), [])

    def test_certificates_are_verified(self):
        run = self.run_tool("runtime", "fetch", trusted=False)
        self.assertEqual(run.returncode, 1)
        self.assertTrue(run.stderr.startswith(
            f"error[VRP0108]: cannot download https://{HOST}{ARCHIVE_PATH}: "), run.stderr)
        self.assertEqual(self.server.requests, [])
        self.assertEqual(list(self.cache_dir.iterdir()), [])

    def test_a_development_build_knows_no_runtime_release(self):
        for word in ("fetch", "path", "verify"):
            with self.subTest(word=word):
                self.assert_fails(
                    self.run_tool("runtime", word, tool=DEVELOPMENT_TOOL),
                    "error[VRP0108]: this vorpa is a development build, which knows no runtime "
                    "release: make a local distribution with `vorpa-dist local DIR` and pass it "
                    "to `vorpa generate --runtime-dir DIR`")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

#!/usr/bin/env python3
"""The pinned wasi-sdk end to end: `vorpa generate --ts_out` without `--wasi-sdk` and without
WASI_SDK_PATH fetches the release from a local HTTPS server, verifies and caches it, and links
program.wasm with its clang.

Usage: wasi_sdk_download_test.py TOOL DEVELOPMENT_TOOL ARCHIVE BUILD

TOOL is the tool built with the test pins (tests/distribution/CMakeLists.txt), whose wasi-sdk
digest is ARCHIVE's: a wasi-sdk whose clang is a stand-in that writes a fixed module.
DEVELOPMENT_TOOL is the ordinary build, which pins no wasi-sdk. The project is examples/hello
with the stand-in toolchain and worker of BUILD (tests/standin); the local distribution is made
here, with a placeholder runtime for wasm32-wasip1 that the stand-in clang never reads.
"""

import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/helpers"))
import local_https  # noqa: E402

TOOL, DEVELOPMENT_TOOL, ARCHIVE, BUILD = sys.argv[1:5]
HOST = "github.com"
ARCHIVE_PATH = "/WebAssembly/wasi-sdk/releases/download/wasi-sdk-34/wasi-sdk-34.0-x86_64-linux.tar.gz"
ARCHIVE_BYTES = pathlib.Path(ARCHIVE).read_bytes()
ARCHIVE_SHA256 = hashlib.sha256(ARCHIVE_BYTES).hexdigest()
MODULE = b"stand-in program.wasm\n"
RUN_SECONDS = 120


class Handler(local_https.Handler):
    def do_GET(self):
        self.server.requests.append(self.path)
        if self.path != ARCHIVE_PATH:
            self.send_error(404)
            return
        self.send_body(self.server.body)


class WasiSdkDownloadTest(local_https.ServerTestCase):
    HOST, HANDLER, TIMEOUT = HOST, Handler, RUN_SECONDS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        scratch = cls.scratch_dir
        cls.answer = scratch / "answer"
        subprocess.run([sys.executable, ROOT / "examples/hello/standin/response.py", cls.answer],
                       check=True, capture_output=True)
        cls.elan = scratch / "elan"
        shutil.copytree(ROOT / "tests/standin/elan-home/toolchains/leanprover--lean4---v4.34.1",
                        cls.elan / "toolchains/leanprover--lean4---v4.34.1")
        cls.dist = scratch / "dist"
        (cls.dist / "VERSION").parent.mkdir()
        (cls.dist / "VERSION").write_text("1.108.38\n")
        for part in ("runtime/include/vorpa.h", "wasm/include/vorpa.h", "wasm/lib/libvorpa.a"):
            (cls.dist / part).parent.mkdir(parents=True, exist_ok=True)
            (cls.dist / part).write_text("placeholder\n")

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        work = pathlib.Path(self.work.name)
        self.cache = work / "cache"
        self.project = work / "project"
        shutil.copytree(ROOT / "examples/hello", self.project,
                        ignore=shutil.ignore_patterns("standin", "python", "ts", "run"))
        (work / "home").mkdir()
        self.server.requests.clear()
        self.server.body = ARCHIVE_BYTES
        self.env = dict(os.environ, HOME=str(work / "home"), ELAN_HOME=str(self.elan),
                        VORPA_CACHE_DIR=str(self.cache), XDG_CACHE_HOME=str(self.cache),
                        VORPA_STANDIN_WORKER=str(pathlib.Path(BUILD) / "bin/standin_worker"),
                        VORPA_STANDIN_WORKER_ACTIONS=f"respond:{self.answer / 'response.cbor'}",
                        VORPA_TEST_CONNECT_TO=local_https.connect_to(HOST, self.server),
                        VORPA_TEST_CA_BUNDLE=str(self.certificate))
        self.env.pop("WASI_SDK_PATH", None)

    def tearDown(self):
        self.work.cleanup()

    def generate(self, *args, tool=TOOL, **env):
        shutil.rmtree(self.project / "gen", ignore_errors=True)
        return subprocess.run([tool, "generate", f"--runtime-dir={self.dist}", "--ts_out=gen/ts",
                               *args], cwd=self.project, env=dict(self.env, **env),
                              capture_output=True, text=True, timeout=RUN_SECONDS)

    def sdk_dir(self):
        return self.cache / "wasi-sdk/34.0/x86_64-linux"

    def test_the_pinned_release_is_fetched_once_and_linked_with(self):
        run = self.generate()
        self.assertEqual(run.stdout, "generated ts into gen/ts\n", run.stderr)
        self.assertEqual(self.server.requests, [ARCHIVE_PATH])
        # What the release's linker wrote, followed by the program's identity that vorpa adds.
        self.assertTrue((self.project / "gen/ts/program.wasm").read_bytes().startswith(MODULE))
        self.assertEqual((self.sdk_dir() / ".vorpa-verified").read_text(), ARCHIVE_SHA256 + "\n")
        self.assertTrue((self.sdk_dir() / "bin/clang").is_file())
        # Its marker names the digest: the cached release is used as it is.
        self.assertEqual(self.generate().returncode, 0)
        self.assertEqual(self.server.requests, [ARCHIVE_PATH])

    def test_a_marker_is_compared_after_trimming_and_otherwise_fetched_again(self):
        self.assertEqual(self.generate().returncode, 0)
        marker = self.sdk_dir() / ".vorpa-verified"
        marker.write_text(f"  {ARCHIVE_SHA256}\n\n")
        self.assertEqual(self.generate().returncode, 0)
        self.assertEqual(len(self.server.requests), 1)
        for text in (ARCHIVE_SHA256.upper() + "\n", "0" * 64 + "\n"):
            marker.write_text(text)
            (self.sdk_dir() / "bin/clang").unlink()
            run = self.generate()
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertTrue((self.sdk_dir() / "bin/clang").is_file())
        self.assertEqual(len(self.server.requests), 3)

    def test_a_given_wasi_sdk_wins_and_is_never_replaced(self):
        given = pathlib.Path(self.work.name) / "given"
        subprocess.run(["tar", "xzf", ARCHIVE, "-C", self.work.name], check=True)
        (pathlib.Path(self.work.name) / "wasi-sdk-34.0-x86_64-linux").rename(given)
        empty = pathlib.Path(self.work.name) / "empty"
        empty.mkdir()
        rows = [
            ((f"--wasi-sdk={given}",), {"WASI_SDK_PATH": str(empty)}, 0, ""),
            ((), {"WASI_SDK_PATH": str(given)}, 0, ""),
            ((), {"WASI_SDK_PATH": str(empty)}, 1,
             f"error[VRP0104]: {empty} is not a wasi-sdk (no bin/clang)\n"),
            ((f"--wasi-sdk={empty}",), {}, 1,
             f"error[VRP0104]: {empty} is not a wasi-sdk (no bin/clang)\n"),
            ((), {"WASI_SDK_PATH": ""}, 1, "error[VRP0104]:  is not a wasi-sdk (no bin/clang)\n"),
        ]
        for args, env, status, error in rows:
            run = self.generate(*args, **env)
            self.assertEqual((run.returncode, run.stderr), (status, error), (args, env))
        self.assertEqual(self.server.requests, [])
        self.assertFalse(self.sdk_dir().exists())

    def test_an_archive_with_another_digest_is_discarded(self):
        self.server.body = ARCHIVE_BYTES + b"\0"
        run = self.generate()
        self.assertEqual(run.returncode, 1)
        self.assertIn(f"but this vorpa release lists {ARCHIVE_SHA256}; the download was discarded",
                      run.stderr)
        self.assertFalse(self.sdk_dir().exists())

    def test_a_build_without_a_pinned_release_says_what_to_pass(self):
        run = self.generate(tool=DEVELOPMENT_TOOL)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr,
                         "error[VRP0104]: this vorpa pins no wasi-sdk release to download: pass "
                         "--wasi-sdk DIR or set WASI_SDK_PATH to a wasi-sdk 34.0\n")
        self.assertEqual(self.server.requests, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

#!/usr/bin/env python3
"""`vorpa self update` end to end against a local HTTPS release registry.

Usage: self_update_test.py TOOL DEVELOPMENT_TOOL

TOOL is the tool built with the test runtime manifest, which takes its release line from
VORPA_TEST_RELEASE_LINE; DEVELOPMENT_TOOL the ordinary development build, which has none.
Three root keys, a release key, its certificate (signed by two roots) and the signed manifest
are made here with `openssl`; the registry's TLS certificate too, and the tool trusts only it.
A copy of TOOL in a temporary directory is what gets replaced.
"""

import base64
import hashlib
import io
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "helpers"))
import local_https  # noqa: E402

TOOL, DEVELOPMENT_TOOL = sys.argv[1:3]
HOST = "releases.vorpa.test"
BASE_URL = f"https://{HOST}/registry"
MANIFEST_PATH = "/registry/vorpa-cli/manifest"
ARCHIVE_PATH = "/archives/vorpa-1.109.0.tar.gz"
RUN_SECONDS = 60
SCRIPT = b"#!/bin/sh\necho vorpa 1.109.0\n"


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, check=True, capture_output=True,
                          timeout=RUN_SECONDS).stdout


class Signer:
    """An Ed25519 key made by openssl, with its key text."""

    def __init__(self, directory, name, key_id):
        self.pem = directory / f"{name}.pem"
        openssl("genpkey", "-algorithm", "ed25519", "-out", str(self.pem))
        public = openssl("pkey", "-in", str(self.pem), "-pubout", "-outform", "DER")[-32:]
        self.key_id = key_id.hex()
        self.text = base64.b64encode(b"Ed" + key_id + public).decode()

    def sign(self, message):
        # Ed25519 signs in one pass, so openssl wants a file whose size it knows.
        with tempfile.NamedTemporaryFile() as file:
            file.write(message)
            file.flush()
            return base64.b64encode(openssl("pkeyutl", "-sign", "-rawin", "-inkey",
                                            str(self.pem), "-in", file.name)).decode()


def release_archive():
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
        directory = tarfile.TarInfo("vorpa")
        directory.type, directory.mode = tarfile.DIRTYPE, 0o755
        archive.addfile(directory)
        command = tarfile.TarInfo("vorpa/vorpa")
        command.mode, command.size = 0o755, len(SCRIPT)
        archive.addfile(command, io.BytesIO(SCRIPT))
    return buffer.getvalue()


class Handler(local_https.Handler):
    def do_GET(self):
        self.server.requests.append((self.path, self.headers.get("Cache-Control")))
        body = self.server.files.get(self.path)
        if body is None:
            self.send_error(404)
        else:
            self.send_body(body)


class SelfUpdateTest(local_https.ServerTestCase):
    HOST, HANDLER, TIMEOUT = HOST, Handler, RUN_SECONDS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.roots = [Signer(cls.scratch_dir, f"root{i}", bytes([i] * 8)) for i in range(3)]
        cls.release_key = Signer(cls.scratch_dir, "release", bytes(range(8)))
        cls.archive = release_archive()

    def setUp(self):
        self.install = tempfile.TemporaryDirectory()
        self.directory = pathlib.Path(self.install.name)
        self.executable = self.directory / "vorpa"
        shutil.copy2(TOOL, self.executable)
        self.server.requests.clear()
        self.publish("1.109.0")

    def tearDown(self):
        self.install.cleanup()

    def publish(self, version, archive=None, sha256=None, size=None, signer=None):
        """Serves a manifest naming `version`, signed by the certified release key."""
        archive = self.archive if archive is None else archive
        now = int(time.time())
        certificate = json.dumps({
            "format": "tarnwick-release-key-cert/1", "release_pubkey": self.release_key.text,
            "key_id": self.release_key.key_id, "environment": "prod",
            "issued_at": now - 3600, "not_after": now + 3600})
        manifest = json.dumps({
            "schemaVersion": "5.0", "appId": "vorpa-cli",
            "channels": {"release": {"latestVersion": version, "versions": {version: {
                "platforms": {"linux-x86_64": {"installers": [
                    {"type": "zip", "path": "https://elsewhere.test/x.zip", "sha256": "0" * 64,
                     "size": 1},
                    {"type": "targz", "path": f"https://{HOST}{ARCHIVE_PATH}",
                     "sha256": sha256 or hashlib.sha256(archive).hexdigest().upper(),
                     "size": len(archive) if size is None else size}]}}}}}}}).encode()
        envelope = json.dumps({
            "format": "tarnwick-manifest-sig/1",
            "certificates": [{"certificate": certificate, "root_signatures": [
                {"signature": root.sign(certificate.encode())} for root in self.roots[1:]]}],
            "manifest_signature": {"key_id": self.release_key.key_id,
                                   "signature": (signer or self.release_key).sign(manifest)},
        }).encode()
        self.server.files = {MANIFEST_PATH: manifest, MANIFEST_PATH + ".sig": envelope,
                             ARCHIVE_PATH: archive}

    def run_update(self, executable=None):
        line = f"{BASE_URL} release prod {','.join(root.text for root in self.roots)}"
        env = dict(os.environ, VORPA_TEST_RELEASE_LINE=line,
                   VORPA_TEST_CA_BUNDLE=str(self.certificate),
                   VORPA_TEST_CONNECT_TO=local_https.connect_to(HOST, self.server))
        return subprocess.run([str(executable or self.executable), "self", "update"], env=env,
                              capture_output=True, text=True, timeout=RUN_SECONDS)

    def digest(self):
        return hashlib.sha256(self.executable.read_bytes()).hexdigest()

    def assert_untouched(self, run, before, text):
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertEqual(run.stdout, "")
        self.assertEqual(run.stderr, text + "\n")
        self.assertEqual(self.digest(), before)
        self.assertEqual(sorted(os.listdir(self.directory)), ["vorpa"])

    def test_a_newer_release_replaces_the_command(self):
        before = self.digest()
        run = self.run_update()
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(run.stdout, "vorpa 1.108.38 -> 1.109.0\n")
        self.assertEqual(self.executable.read_bytes(), SCRIPT)
        self.assertEqual(hashlib.sha256((self.directory / "vorpa.old").read_bytes()).hexdigest(),
                         before)
        self.assertFalse((self.directory / ".vorpa-update").exists())
        self.assertEqual(subprocess.run([str(self.executable), "--version"], capture_output=True,
                                        text=True, timeout=RUN_SECONDS).stdout,
                         "vorpa 1.109.0\n")
        self.assertEqual(self.server.requests, [
            (MANIFEST_PATH, "no-cache"), (MANIFEST_PATH + ".sig", "no-cache"),
            (ARCHIVE_PATH, "no-cache")])

    def test_the_same_or_an_older_version_is_the_latest(self):
        for version in ("1.108.38", "1.108.037", "0.200.0"):
            with self.subTest(version=version):
                self.publish(version)
                before = self.digest()
                run = self.run_update()
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertEqual(run.stdout, "vorpa 1.108.38 is the latest release\n")
                self.assertEqual(self.digest(), before)
                self.assertNotIn(ARCHIVE_PATH, [path for path, _ in self.server.requests])

    def test_a_wrong_archive_leaves_the_command_as_it_was(self):
        url = f"https://{HOST}{ARCHIVE_PATH}"
        actual = hashlib.sha256(self.archive).hexdigest()
        cases = [
            ({"sha256": "ab" * 32},
             f"error[VRP0112]: {url} has SHA-256 {actual}, but the release manifest lists "
             f"{'ab' * 32}. The download was discarded"),
            ({"size": len(self.archive) + 1},
             f"error[VRP0112]: {url} is {len(self.archive)} bytes; the release manifest says "
             f"{len(self.archive) + 1}. The download was discarded"),
        ]
        for change, text in cases:
            with self.subTest(change=change):
                self.publish("1.109.0", **change)
                self.assert_untouched(self.run_update(), self.digest(), text)

    def test_a_manifest_signed_by_another_key_is_not_trusted(self):
        self.publish("1.109.0", signer=self.roots[0])
        self.assert_untouched(
            self.run_update(), self.digest(),
            f"error[VRP0112]: {BASE_URL}/vorpa-cli/manifest is not a release manifest this vorpa "
            "trusts: the manifest's signature does not match the manifest: signature error: "
            "Verification equation was not satisfied")

    def test_a_command_that_says_another_version_is_not_installed(self):
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
            script = b"#!/bin/sh\necho vorpa 1.110.0\n"
            command = tarfile.TarInfo("vorpa/vorpa")
            command.mode, command.size = 0o755, len(script)
            archive.addfile(command, io.BytesIO(script))
        self.publish("1.109.0", archive=buffer.getvalue())
        self.assert_untouched(
            self.run_update(), self.digest(),
            f"error[VRP0112]: the vorpa in https://{HOST}{ARCHIVE_PATH} says \"vorpa 1.110.0\", "
            "not \"vorpa 1.109.0\"")

    def test_a_package_managers_install_is_left_alone(self):
        (self.directory / "installed-by").write_text("apt\n")
        before = self.digest()
        run = self.run_update()
        self.assertEqual(run.returncode, 1)
        self.assertEqual(
            run.stderr,
            "error[VRP0111]: this vorpa was installed by apt, which is what updates it: "
            "`sudo apt update && sudo apt install --only-upgrade vorpa`\n")
        self.assertEqual(self.digest(), before)
        self.assertEqual(sorted(os.listdir(self.directory)), ["installed-by", "vorpa"])
        self.assertEqual(self.server.requests, [])

    def test_a_development_build_has_no_release_line(self):
        development = self.directory / "development"
        shutil.copy2(DEVELOPMENT_TOOL, development)
        run = self.run_update(development)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(
            run.stderr,
            "error[VRP0111]: this vorpa is a development build, made from its sources without a "
            "release line, so there is no release to update it from: update its sources "
            "(`git pull` in a checkout) and build it again, or install a release\n")
        self.assertEqual(self.server.requests, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

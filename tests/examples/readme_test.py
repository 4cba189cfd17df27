#!/usr/bin/env python3
"""The README's examples, and those of the pages it leads to, run as a user runs them after the
quick start.

The guide is README.md, then the pages of GUIDE_PAGES in their order. Every ```console
transcript of the guide runs in order in the example's project through the stand-in
(WORKDIR/vorpa, which examples/hello/run leaves): each `$ vorpa ARGS` line is a command, and
the lines after it are what it prints on standard output and error ("..." stands for any
number of lines). Every ```toml block of the guide is a configuration with which `vorpa
generate` succeeds in a copy of the project; the README's first is the example's own
vorpa.toml. Every ```toml block of docs/configuration.md, the reference the README points to,
is a configuration that vorpa reads without an error (some need what the example lacks: a
plug-in, the Rust output). A Swift output among them parses and declares what the example's
Swift host (examples/hello/swift-host) calls, and that host, built by SwiftPM where a swift
command is installed, prints what the guide's Swift block shows; the Swift page's host manifest
of the path form is that host's. The Go block of the Go page runs in the project, where the
quick start copied the example's Go module, when a go command is installed.

Usage: readme_test.py SOURCE_DIR WORKDIR
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

SOURCE = Path(sys.argv[1])
WORK = Path(sys.argv[2])

# The pages whose examples are written for the example's project, beside the README.
GUIDE_PAGES = ["docs/commands.md", "docs/go-binding.md", "docs/swift-binding.md",
               "docs/rust-binding.md"]


def fenced_blocks(text, info):
    """The blocks fenced with ```info, without the indentation of their fence."""
    blocks = []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        fence = re.fullmatch(r"( *)```" + re.escape(info), lines[i])
        i += 1
        if not fence:
            continue
        indent = len(fence.group(1))
        block = []
        while lines[i].strip() != "```":
            block.append(lines[i][indent:])
            i += 1
        i += 1
        blocks.append(block)
    return blocks


def transcript_steps(block):
    """(arguments, expected lines) for each `$ vorpa` line of a transcript."""
    steps = []
    for line in block:
        if line.startswith("$ "):
            words = shlex.split(line[2:])
            assert words[0] == "vorpa", line
            steps.append((words[1:], []))
        else:
            steps[-1][1].append(line)
    return steps


def matches(expected, output):
    # `<dist>` stands for the path of the distribution, which differs on every machine.
    pattern = "".join(r"(?:.*\n)*?" if line == "..." else
                      re.escape(line).replace(re.escape("<dist>"), r"[^\n]*") + r"\n"
                      for line in expected)
    return re.fullmatch(pattern, output) is not None


def vorpa(arguments, cwd):
    return subprocess.run([str(WORK / "vorpa"), *arguments], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


def configured_project(name, configuration):
    """A copy of the example's project, as a user starts it, with `configuration` as vorpa.toml."""
    project = WORK / name
    shutil.copytree(WORK / "project", project,
                    ignore=shutil.ignore_patterns("build", "gen", ".vorpa"))
    (project / "vorpa.toml").write_text("\n".join(configuration) + "\n")
    return project


class Readme(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        subprocess.run([str(SOURCE / "examples/hello/run"), str(WORK)], check=True,
                       stdout=subprocess.DEVNULL)
        cls.readme = (SOURCE / "README.md").read_text()
        cls.guide = "\n".join([cls.readme] + [(SOURCE / page).read_text() for page in GUIDE_PAGES])

    def test_transcripts_print_what_they_show(self):
        transcripts = fenced_blocks(self.guide, "console")
        self.assertTrue(transcripts)
        for block in transcripts:
            for arguments, expected in transcript_steps(block):
                with self.subTest(command=" ".join(arguments)):
                    run = vorpa(arguments, WORK / "project")
                    self.assertTrue(matches(expected, run.stdout),
                                    "printed:\n" + run.stdout + "\nexpected:\n" +
                                    "\n".join(expected))

    def test_configurations_generate(self):
        self.assertEqual("\n".join(fenced_blocks(self.readme, "toml")[0]) + "\n",
                         (SOURCE / "examples/hello/vorpa.toml").read_text())
        for number, block in enumerate(fenced_blocks(self.guide, "toml")):
            with self.subTest(configuration=number):
                project = configured_project(f"configuration-{number}", block)
                run = vorpa(["generate", f"--runtime-dir={WORK / 'dist'}"], project)
                self.assertEqual(run.returncode, 0, run.stdout)
                self.check_swift(project)

    def check_swift(self, project):
        """A Swift output parses, and declares what examples/hello/swift-host calls."""
        api = project / "gen/swift/Sources/Hello/Hello.swift"
        if not api.exists():
            return
        checker = SOURCE / "tests/codegen/swift/check_swift_syntax.py"
        check = subprocess.run([sys.executable, str(checker), str(project / "gen/swift")],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(check.returncode, 0, check.stdout)
        self.assertIn("\npublic func add(_ a: VorpaNat, _ b: VorpaNat) throws -> VorpaNat {\n",
                      api.read_text())
        self.assertIn('.library(name: "Hello", targets: ["Hello"]),',
                      (project / "gen/swift/Package.swift").read_text())

    def test_swift_host_prints_what_the_block_shows(self):
        """examples/hello/swift-host, built by SwiftPM on the Swift output of the guide's
        configuration, prints what the Swift block's comment shows."""
        if shutil.which("swift") is None:
            self.skipTest("no swift command")
        block = fenced_blocks(self.guide, "swift")[0]
        host = (SOURCE / "examples/hello/swift-host/Sources/HelloHost/main.swift").read_text()
        for line in block:
            self.assertIn(line + "\n", host)
        shown = next(line.split("//")[1].strip() for line in block if line.startswith("print("))
        configuration = next(b for b in fenced_blocks(self.guide, "toml") if "[swift]" in b)
        project = configured_project("swift-host", configuration)
        run = vorpa(["generate", f"--runtime-dir={WORK / 'dist'}"], project)
        self.assertEqual(run.returncode, 0, run.stdout)
        shutil.copytree(SOURCE / "examples/hello/swift-host", project / "swift-host")
        # VorpaKit finds the distribution's runtime through pkg-config.
        env = dict(os.environ, PKG_CONFIG_PATH=str(WORK / "dist/runtime/lib/pkgconfig"))
        built = subprocess.run(["swift", "build", "-j", "2", "--package-path",
                                str(project / "swift-host")], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
        self.assertEqual(built.returncode, 0, built.stdout)
        ran = subprocess.run([str(project / "swift-host/.build/debug/HelloHost")],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(ran.stdout, shown + "\n")

    def test_swift_page_gives_the_manifest_of_the_swift_host(self):
        """The Swift page's host manifest of the path form is examples/hello/swift-host's,
        without its comments."""
        block = next(b for b in fenced_blocks(self.guide, "swift")
                     if '        .package(path: "../gen/swift"),' in b)
        manifest = (SOURCE / "examples/hello/swift-host/Package.swift").read_text().splitlines()
        self.assertEqual(block, [line for line in manifest
                                 if not line.startswith("// ") or "swift-tools-version" in line])

    def test_go_block_runs_in_the_project(self):
        """The Go block runs where the Go page says: in the project the quick start left."""
        if shutil.which("go") is None:
            self.skipTest("no go command")
        block = next(b for b in fenced_blocks(self.guide, "sh") if "--go_out=go/hello" in "".join(b))
        module = WORK / "project/go"
        go_mod = (module / "go.mod").read_text()
        try:
            run = subprocess.run(["bash", "-euc", "\n".join(block)], cwd=WORK / "project",
                                 env=dict(os.environ, GOPROXY="off", GOFLAGS=""),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        finally:
            # The project as the quick start left it, for the transcripts.
            shutil.rmtree(module / "hello", ignore_errors=True)
            (module / "go.mod").write_text(go_mod)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertTrue(run.stdout.endswith("add 18446744073709551616 1 = 18446744073709551617\n"),
                        run.stdout)

    def test_reference_configurations_load(self):
        reference = (SOURCE / "docs/configuration.md").read_text()
        configurations = fenced_blocks(reference, "toml")
        self.assertTrue(configurations)
        for number, block in enumerate(configurations):
            with self.subTest(configuration=number):
                # `prepare` reads the whole configuration; names that this example's program
                # lacks are no error until a translation.
                run = vorpa(["prepare"], configured_project(f"reference-{number}", block))
                self.assertEqual(run.returncode, 0, run.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

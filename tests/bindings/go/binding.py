#!/usr/bin/env python3
"""The Go bindings end to end, as a user builds them: `vorpa generate --go_out` on a Lean project
(the stand-in toolchain and worker answering for Lean) into a Go module whose go.mod requires the
support module `vorpa` from the local distribution, and the go command on that module.

    binding.py setup BUILD_DIR WORK
        makes WORK/dist, the local distribution of this build; run once per test run (the
        golden comparison needs no go command)
    binding.py support BUILD_DIR WORK
        runs `go vet`, `go test -race` and `go test` on the support module as the distribution
        holds it (a build without the race detector takes its Writers another way)
    binding.py module BUILD_DIR WORK NAME PROJECT_DIR HOST_DIR
        makes the module WORK/NAME/module (module path NAME) of HOST_DIR's .go files and go.mod
        (written when HOST_DIR has none), with the Go package of PROJECT_DIR (its
        standin/response.py gives the worker's answer) generated into its directory NAME
    binding.py run BUILD_DIR WORK NAME PROJECT_DIR HOST_DIR -- GO_ARGS... [-- GO_ARGS...]
        makes the module as `module` does, then runs `go GO_ARGS` in it, once per group
    binding.py vendor BUILD_DIR WORK NAME PROJECT_DIR HOST_DIR
        makes the module as `module` does (in WORK/vendored-NAME), with the support module
        replaced by a path relative to the module as docs/go-binding.md shows, then vendors it
        (`go mod vendor`) and runs it from the vendor directory alone (`go run -mod=vendor .`)
    binding.py advice BUILD_DIR WORK NAME PROJECT_DIR HOST_DIR
        makes the module as `module` does (in WORK/advice-NAME), with a go.mod that names no
        support module, follows the `go mod edit` line of `vorpa generate`'s report as printed,
        runs the host (`go run .`), and builds it without cgo, which must stop naming cgo
    binding.py golden BUILD_DIR WORK PROJECT_DIR GOLDEN_DIR [--update]
        generates the Go package of PROJECT_DIR and compares its Go file and its file names with
        GOLDEN_DIR's; with --update, writes them over GOLDEN_DIR's instead

The go command works offline (GOPROXY=off): the module needs nothing beyond the standard
library and the support module, which go.mod replaces with the distribution's copy. GOCACHE
and GOPATH come from the caller, so the tests of one run share one build cache. Without a go
command the commands exit with status 77, which CTest shows as a skip.
"""

import os
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from standin_generate import ROOT, generate_in_copy, run  # noqa: E402

SKIP = 77


def version():
    with open(os.path.join(ROOT, "support", "go", "version.go"), encoding="utf-8") as text:
        for line in text:
            if line.startswith("const Version = "):
                return line.split('"')[1]
    raise SystemExit("support/go/version.go has no Version")


def go_environment():
    if shutil.which("go") is None:
        print("no go command on the PATH: the Go binding is not tested")
        raise SystemExit(SKIP)
    return dict(os.environ, GOPROXY="off", GOFLAGS="-mod=readonly -buildvcs=false",
                CGO_ENABLED="1")


def setup(build, work):
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    # The build's own vorpa-dist: scripts/dist-local would run the build again, and two
    # builds of one tree at once (other tests' setups) fail.
    run([os.path.join(build, "bin", "vorpa-dist"), "local", os.path.join(work, "dist")])
    go_environment()


def support(work):
    env = go_environment()
    for args in (["vet", "./..."], ["test", "-race", "-count=1", "./..."],
                 ["test", "-count=1", "./..."]):
        print(run(["go", *args], cwd=os.path.join(work, "dist", "go"), env=env), end="")


def generate(build, work, base, project, out):
    """`vorpa generate --go_out=OUT` on a copy of the project in BASE/project, with the stand-in
    toolchain and worker."""
    report = generate_in_copy(build, os.path.join(work, "dist"), base, project,
                              ["--go_out=" + out], ignored=["go"])
    print(report, end="")
    return report


def module(build, work, name, project, host, base=None):
    """The module BASE/module (default base: WORK/NAME): the host's sources and the generated
    package NAME."""
    env = go_environment()
    base = base or os.path.join(work, name)
    root = os.path.join(base, "module")
    generate(build, work, base, project, os.path.join(root, name))
    for source in os.listdir(host):
        if source.endswith(".go") or source == "go.mod":
            shutil.copy(os.path.join(host, source), os.path.join(root, source))
    mod = os.path.join(root, "go.mod")
    if not os.path.exists(mod):
        with open(mod, "w", encoding="utf-8") as text:
            text.write(f"module {name}\n\ngo 1.22\n\nrequire vorpa v{version()}\n")
    with open(mod, encoding="utf-8") as text:
        if f"\nrequire vorpa v{version()}\n" not in text.read():
            raise SystemExit(f"{host}/go.mod does not require vorpa v{version()}")
    run(["go", "mod", "edit", "-replace=vorpa=" + os.path.join(work, "dist", "go")], cwd=root,
        env=env)
    return root, env


def vendor(build, work, name, project, host):
    root, env = module(build, work, name, project, host, os.path.join(work, "vendored-" + name))
    relative = os.path.relpath(os.path.join(work, "dist", "go"), root)
    run(["go", "mod", "edit", "-replace=vorpa=" + relative], cwd=root, env=env)
    run(["go", "mod", "vendor"], cwd=root, env=env)
    print(run(["go", "run", "-mod=vendor", "."], cwd=root, env=env), end="")


def advice(build, work, name, project, host):
    """A module set up only as vorpa's own messages say: the report's `go mod edit` line, and
    the message of a build without cgo."""
    env = go_environment()
    root = os.path.join(work, "advice-" + name, "module")
    report = generate(build, work, os.path.dirname(root), project, os.path.join(root, name))
    for source in os.listdir(host):
        if source.endswith(".go"):
            shutil.copy(os.path.join(host, source), os.path.join(root, source))
    with open(os.path.join(root, "go.mod"), "w", encoding="utf-8") as text:
        text.write(f"module {name}\n\ngo 1.22\n")
    commands = [line.split(": ", 1)[1] for line in report.splitlines()
                if line.startswith("  ") and ": go mod edit " in line]
    if len(commands) != 1:
        raise SystemExit(f"the report names {len(commands)} `go mod edit` lines:\n{report}")
    run(shlex.split(commands[0]), cwd=root, env=env)
    print(run(["go", "run", "."], cwd=root, env=env), end="")
    # Go's default when cross-compiling.
    without = subprocess.run(["go", "build", "./..."], cwd=root, env=dict(env, CGO_ENABLED="0"),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if without.returncode == 0 or "needs_cgo__build_it_with_CGO_ENABLED_1" not in without.stdout:
        raise SystemExit(f"a build without cgo ({without.returncode}) does not say that cgo is "
                         f"needed:\n{without.stdout}")


def golden(build, work, project, expected, update=False):
    generated = os.path.join(work, "golden", "package")
    generate(build, work, os.path.join(work, "golden"), project, generated)
    files = sorted(os.listdir(generated))
    sources = [source for source in files if source.endswith(".go")]
    names = os.path.join(expected, "files.txt")
    if update:
        if os.path.exists(expected):
            shutil.rmtree(expected)
        os.makedirs(expected)
        with open(names, "w", encoding="utf-8") as text:
            text.write("\n".join(files) + "\n")
        for source in sources:
            shutil.copyfile(os.path.join(generated, source), os.path.join(expected, source))
        return
    differ = []
    with open(names, encoding="utf-8") as text:
        if text.read().split() != files:
            differ.append(f"the package holds {files}, not the names in {names}")
    for source in sources:
        with open(os.path.join(generated, source), encoding="utf-8") as text:
            actual = text.read()
        with open(os.path.join(expected, source), encoding="utf-8") as text:
            if text.read() != actual:
                differ.append(f"{generated}/{source} differs from {expected}/{source}; "
                              "where the change is meant, run tests/bindings/golden --update go")
    if differ:
        raise SystemExit("\n".join(differ))


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "setup" and len(args) == 2:
        setup(*map(os.path.abspath, args))
    elif command == "support" and len(args) == 2:
        support(os.path.abspath(args[1]))
    elif command == "module" and len(args) == 5:
        build, work, name, project, host = args
        module(os.path.abspath(build), os.path.abspath(work), name, os.path.abspath(project),
               os.path.abspath(host))
    elif command == "run" and len(args) > 6 and args[5] == "--":
        build, work, name, project, host = args[:5]
        root, env = module(os.path.abspath(build), os.path.abspath(work), name,
                           os.path.abspath(project), os.path.abspath(host))
        groups = " ".join(args[6:]).split(" -- ")
        for group in groups:
            sys.stdout.flush()
            done = subprocess.run(["go", *group.split()], cwd=root, env=env)
            if done.returncode != 0:
                raise SystemExit(f"`go {group}` failed ({done.returncode})")
    elif command == "vendor" and len(args) == 5:
        vendor(*map(os.path.abspath, args[:2]), args[2], *map(os.path.abspath, args[3:]))
    elif command == "advice" and len(args) == 5:
        advice(*map(os.path.abspath, args[:2]), args[2], *map(os.path.abspath, args[3:]))
    elif command == "golden" and len(args) in (4, 5) and args[4:] in ([], ["--update"]):
        golden(*map(os.path.abspath, args[:4]), update=len(args) == 5)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

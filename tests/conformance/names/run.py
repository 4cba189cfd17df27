#!/usr/bin/env python3
"""Generates the names program's package for one language and builds it with that language's
own tool, then makes a few calls through it, as a user of the package does:

    run.py c BUILD WORK      CMake build of c/names/host.c with -Wall -Wextra -Werror, then its run
    run.py ts BUILD WORK     npm install, `tsc --strict` over ts/names/host.ts, node runs the result
    run.py rust BUILD WORK   cargo build, cargo clippy -D warnings and cargo test of rust/names
    run.py swift BUILD WORK  the Swift package parsed by tree-sitter, built alone with
                             warnings as errors in the Swift 5 and 6 language modes, swift build
                             of swift/names/ beside it in the Swift 6 language mode, also with
                             warnings as errors, and its run;
                             exits 77 (skipped) without swift

The hosts are each language's names/ folder in tests/bindings (c/names is tests/bindings/c/names).

    run.py golden LANGUAGE BUILD WORK [--update]
        generates the package only and compares the binding's own files (below, GOLDEN) with
        tests/bindings/LANGUAGE/golden/names; with --update, writes them there instead

The project is names/project, answered by its stand-in (project/standin/response.py; no Lean
toolchain exists here) and generated against a local distribution of BUILD. WORK is emptied
first. Python and Go run through their bindings' own scripts (tests/bindings/python|go).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
TOOLCHAIN = ROOT / "tests/standin/elan-home/toolchains/leanprover--lean4---v4.34.1"
BINDINGS = ROOT / "tests/bindings"
sys.path.insert(0, str(BINDINGS / "ts"))
import ts_tools  # noqa: E402


def run(args, cwd=None, env=None):
    done = subprocess.run([str(a) for a in args], cwd=cwd, env=env, capture_output=True,
                          text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, args))} failed ({done.returncode}):\n"
                 f"{done.stdout}{done.stderr}")
    return done.stdout


def generate(build, work, *options):
    """The project copied into WORK/project and generated there with the options."""
    if work.exists():
        shutil.rmtree(work)
    project = work / "project"
    shutil.copytree(HERE / "project", project, ignore=shutil.ignore_patterns("standin"))
    shutil.copytree(TOOLCHAIN, work / "elan/toolchains" / TOOLCHAIN.name, symlinks=False)
    (work / "home").mkdir()
    run([sys.executable, HERE / "project/standin/response.py", work / "answer"])
    run([build / "bin/vorpa-dist", "local", work / "dist"])
    env = dict(os.environ, HOME=str(work / "home"), ELAN_HOME=str(work / "elan"),
               VORPA_CACHE_DIR=str(work / "cache"), XDG_CACHE_HOME=str(work / "cache"),
               VORPA_STANDIN_WORKER=str(build / "bin/standin_worker"),
               VORPA_STANDIN_WORKER_ACTIONS=f"respond:{work / 'answer/response.cbor'}")
    run([build / "bin/vorpa", "generate", f"--runtime-dir={work / 'dist'}", *options],
        cwd=project, env=env)
    return project


# Per language: the options that generate its package, the package's directory in WORK, and
# its files that the golden copies hold (the compiled program and the runtime's header follow
# the C back end, whose own tests hold them).
GOLDEN = {
    "c": (["--c_out=gen/c"], "project/gen/c", ["CMakeLists.txt", "include/names.h", "src/names.c"]),
    "ts": (["--ts_out=gen/ts", "--wasi-sdk={build}/wasi-sdk"], "project/gen/ts",
           ["package.json", "index.js", "index.d.ts"]),
    "rust": (["--rust_out=../host/gen"], "host/gen/names",
             ["names.rs", "modules/Names.rs", "externs.json", "manifest.json", "names.json",
              "sources.json"]),
    "swift": (["--swift_out=gen/swift"], "project/gen/swift",
              ["Package.swift", "Sources/Names/Names.swift",
               "Sources/NamesProgram/include/names_entries.h"]),
}


def golden(language, build, work, update):
    options, package, files = GOLDEN[language]
    generate(build, work, *(option.format(build=build) for option in options))
    expected = BINDINGS / language / "golden/names"
    distribution = str((work / "dist").resolve())
    differ = []
    for name in files:
        text = (work / package / name).read_text(encoding="utf-8").replace(distribution, "/DIST")
        # The default version's digest follows the compiled program.
        text = re.sub(r'("version": "0\.1\.0\+)[0-9a-f]{12}"', r'\1DIGEST"', text)
        # So does the program's identity, which index.js passes to the support package.
        text = re.sub(r'(identity: )"[0-9a-f]{64}"', r'\1"IDENTITY"', text)
        copy = expected / name
        if update:
            copy.parent.mkdir(parents=True, exist_ok=True)
            copy.write_text(text, encoding="utf-8")
        elif not copy.exists() or copy.read_text(encoding="utf-8") != text:
            differ.append(f"{work / package / name} differs from {copy}")
    if differ:
        sys.exit("\n".join(differ) + "\nwhere the change is meant, run "
                 f"tests/bindings/golden --update {language}")
    print(f"golden: {', '.join(files)} {'written' if update else 'as'} in {expected}")


def c(build, work):
    project = generate(build, work, "--c_out=gen/c")
    host = work / "host"
    run(["cmake", "-S", BINDINGS / "c/names", "-B", host, f"-DNAMES_C_PACKAGE={project / 'gen/c'}"])
    run(["cmake", "--build", host])
    print(run([host / "names_host"]), end="")


def ts(build, work):
    project = generate(build, work, "--ts_out=gen/ts", f"--wasi-sdk={build / 'wasi-sdk'}")
    host = work / "host"
    host.mkdir()
    (host / "package.json").write_text(
        '{ "name": "names-host", "private": true, "type": "module" }\n')
    for name in ("host.ts", "tsconfig.json"):
        shutil.copy(BINDINGS / "ts/names" / name, host / name)
    run(["npm", "install", "--install-links", "--no-audit", "--no-fund", "--prefer-offline",
         project / "gen/ts"], cwd=host)
    tsc = ts_tools.tsc()
    if tsc is None:
        print(ts_tools.TOOLS["tsc"][2])
        sys.exit(ts_tools.SKIP)
    run([*tsc, "-p", "tsconfig.json"], cwd=host)
    print(run(["node", "host.js"], cwd=host), end="")


def rust(build, work):
    generate(build, work, "--rust_out=../host/gen")
    host = work / "host"
    for item in (BINDINGS / "rust/names").iterdir():
        if item.is_dir():
            shutil.copytree(item, host / item.name)
    (host / "Cargo.toml").write_text(f"""[package]
name = "names-host"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
vorpa = {{ path = "{work / 'dist/rust/vorpa'}" }}
""")
    manifest = ["--offline", "--quiet", "-j", "4", "--manifest-path", host / "Cargo.toml"]
    print(run(["cargo", "test", *manifest, "--", "--nocapture"]), end="")
    if subprocess.run(["cargo", "clippy", "--version"], capture_output=True).returncode == 0:
        run(["cargo", "clippy", *manifest, "--all-targets", "--", "-D", "warnings"])
        print("clippy: no warning")


def swift(build, work):
    if shutil.which("swift") is None:
        print("skipped: no swift on the PATH to build the names package and its host")
        sys.exit(77)
    project = generate(build, work, "--swift_out=gen/swift")
    print(run([sys.executable, ROOT / "tests/codegen/swift/check_swift_syntax.py",
               project / "gen/swift"]), end="")
    host = work / "host"
    shutil.copytree(BINDINGS / "swift/names", host)
    # VorpaKit finds the distribution's runtime through pkg-config.
    env = dict(os.environ, PKG_CONFIG_PATH=str(work / "dist/runtime/lib/pkgconfig"))
    # The package alone, with VorpaKit, in both language modes with warnings as errors; the
    # host builds beside the Swift 6 build, with the same settings, and reuses it.
    def strict(mode):
        return ["-Xswiftc", "-swift-version", "-Xswiftc", mode, "-Xswiftc", "-warnings-as-errors"]
    for mode in ("5", "6"):
        run(["swift", "build", "-j", "2", "--package-path", project / "gen/swift",
             "--scratch-path", work / f"strict{mode}", *strict(mode)], env=env)
        print(f"the package builds without warnings in the Swift {mode} language mode")
    run(["swift", "build", "-j", "2", "--package-path", host, "--scratch-path", work / "strict6",
         *strict("6")], env=env)
    print(run([work / "strict6/debug/NamesHost"]), end="")


def main():
    args = sys.argv[1:]
    checking = args[:1] == ["golden"]
    update = checking and args[-1:] == ["--update"]
    if checking:
        args = args[1:len(args) - update]
    if len(args) != 3 or args[0] not in GOLDEN:
        sys.exit(__doc__)
    language, build, work = args[0], *map(lambda p: pathlib.Path(p).resolve(), args[1:])
    for program in ("vorpa", "vorpa-dist", "standin_worker"):
        if not (build / "bin" / program).exists():
            sys.exit(f"{build / 'bin' / program} is missing: build first")
    if checking:
        golden(language, build, work, update)
    else:
        globals()[language](build, work)


if __name__ == "__main__":
    main()

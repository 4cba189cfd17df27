#!/usr/bin/env python3
"""The recipes of docs/shipping.md, tried as two people would: Alice generates a package of
examples/hello against a local distribution of this build and hands it over; her colleague
Bob, in another folder, uses it without Alice's distribution (moved away, or never seen).
The Lean side is the stand-in toolchain and worker (tests/standin), as in examples/hello/run.

    recipes.py RECIPE BUILD_DIR WORK

RECIPE is one of
    c       a C package in its embedded form, checked in with the host's project: Bob's
            `vorpa generate --verify` passes with his own distribution, and his CMake build finds
            the runtime with find_package
    python  the package's wheel and the support package's wheel, installed into a fresh
            virtual environment
    npm     the package's tarball and the support package's tarball, installed into a fresh
            npm project
    go      the Go host built into a binary, run from another folder
    rust    the Rust host built into a binary, run from another folder
    swift   a Swift app of the page's embedded form over the release of vorpa-swift: a tagged
            Git repository (file://) that stands in for the public one through a SwiftPM mirror,
            the app's manifest taken from the page; the binary, built with the Swift standard
            library inside, run from another folder

Each recipe works in WORK alone (emptied first), so recipes run side by side. The package
tools work offline: pip builds with the scikit-build-core of the system's site packages, npm
installs from the tarballs, go and cargo find the support code in the distribution, SwiftPM
takes vorpa-swift from a local repository.
A binary's dynamic needs (readelf's NEEDED entries) beside the C library's must be those the
page lists.

Each recipe then walks the page's update road: the Lean side changes (`add a b := a + a`),
Alice generates again and hands over what changed, and Bob's program must run the new program.
"""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
HELLO = ROOT / "examples/hello"
TOOLCHAIN = ROOT / "tests/standin/elan-home/toolchains/leanprover--lean4---v4.34.1"
EXPECTED = "add 18446744073709551616 1 = 18446744073709551617\n"
# What the hosts print once `add` doubles its first argument.
UPDATED = "add 18446744073709551616 1 = 36893488147419103232\n"
VERSION = "1.108.38"
SKIP = 77
# What docs/shipping.md says a C, Go or Rust host binary needs at run time, beside the C
# library's own (libc, libm, the loader, libgcc_s).
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "libgcc_s.so.1", "ld-linux-x86-64.so.2"}
RUNTIME_NEEDS = {"libgmp.so.10", "libstdc++.so.6"}
# A Swift app's: the runtime's, and ICU, which the Swift linker keeps though the app does not
# call it.
SWIFT_NEEDS = RUNTIME_NEEDS | {"libicui18n.so.72", "libicuuc.so.72"}
# What examples/hello/swift-host prints: add(2^64 - 1, 1), and once `add` doubles its first
# argument.
SWIFT_EXPECTED = "18446744073709551616\n"
SWIFT_UPDATED = "36893488147419103230\n"
# The public repository of vorpa-swift, as a manifest quotes it.
SWIFT_RELEASE_URL = '"https://github.com/vorpa-lang/vorpa-swift.git"'


def run(args, cwd=None, env=None):
    done = subprocess.run([str(a) for a in args], cwd=cwd, env=env, capture_output=True,
                          text=True)
    if done.returncode != 0:
        sys.exit(f"`{' '.join(map(str, args))}` in {cwd or os.getcwd()} failed "
                 f"({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


def need(tool):
    if shutil.which(tool) is None:
        print(f"no {tool} on the PATH: the recipe is not tried")
        raise SystemExit(SKIP)


class Machine:
    """One person's side: a local distribution of this build in HOME/dist, the stand-in Lean
    toolchain, and a copy of examples/hello in HOME/project (without its generated code)."""

    def __init__(self, build, home, project_from=HELLO, leave_out=("standin", "run", "gen")):
        self.build = build
        self.home = home
        self.dist = home / "dist"
        self.project = home / "project"
        home.mkdir(parents=True)
        run([build / "bin/vorpa-dist", "local", self.dist])
        shutil.copytree(TOOLCHAIN, home / "elan/toolchains" / TOOLCHAIN.name, symlinks=False)
        run([sys.executable, HELLO / "standin/response.py", home / "answer"])
        # What a checkout holds: no build products.
        shutil.copytree(project_from, self.project, symlinks=True, ignore=shutil.ignore_patterns(
            *leave_out, ".lake", ".vorpa", "build", "target"))
        (home / "home").mkdir()

    def env(self):
        return dict(os.environ, HOME=str(self.home / "home"), ELAN_HOME=str(self.home / "elan"),
                    VORPA_CACHE_DIR=str(self.home / "cache"),
                    XDG_CACHE_HOME=str(self.home / "cache"),
                    VORPA_STANDIN_WORKER=str(self.build / "bin/standin_worker"),
                    VORPA_STANDIN_WORKER_ACTIONS=f"respond:{self.home / 'answer/response.cbor'}")

    def vorpa(self, *args):
        return run([self.build / "bin/vorpa", "generate", f"--runtime-dir={self.dist}", *args],
                   cwd=self.project, env=self.env())

    def move_distribution_away(self):
        self.dist.rename(self.home / "dist-moved-away")

    def bring_distribution_back(self):
        (self.home / "dist-moved-away").rename(self.dist)

    def change_program(self):
        """`add a b := a + a`: Hello.lean edited, and the stand-in answers for it."""
        hello = self.project / "Hello.lean"
        hello.write_text(hello.read_text().replace("a + b", "a + a"))
        answer = self.home / "answer/response.json"
        response = json.loads(answer.read_text())
        add = next(d for d in response["outcome"]["success"]["bir"]["declarations"]
                   if d["name"] == "add")
        add["body"]["function"]["block"]["stmts"][0]["let"]["expr"]["fap"]["args"] = [
            {"var": 1}, {"var": 1}]
        answer.write_text(json.dumps(response))
        run([sys.executable, ROOT / "scripts/cbor-fixture", answer,
             self.home / "answer/response.cbor"])


def check_output(output, what, expected=EXPECTED):
    if output != expected:
        sys.exit(f"{what} printed {output!r}, not {expected!r}")
    print(f"{what}: {output}", end="")


def check_needs(binary, listed=RUNTIME_NEEDS, runpath=None):
    """The binary's NEEDED entries are those the page lists for it and the C library's, and it
    names no folder to load them from but the `runpath` the page gives it."""
    dynamic = run(["readelf", "-d", binary])
    needed = {line.split("[", 1)[1].split("]", 1)[0]
              for line in dynamic.splitlines() if "(NEEDED)" in line}
    if needed - SYSTEM_LIBRARIES != listed:
        sys.exit(f"{binary.name} needs {sorted(needed - SYSTEM_LIBRARIES)} beside the C library, "
                 f"where docs/shipping.md lists {sorted(listed)}")
    paths = [line.split("[", 1)[1].split("]", 1)[0]
             for line in dynamic.splitlines() if "(RPATH)" in line or "(RUNPATH)" in line]
    if paths != ([runpath] if runpath else []):
        sys.exit(f"{binary.name} loads from {paths}, where docs/shipping.md says {runpath}:\n"
                 f"{dynamic}")
    print(f"{binary.name} needs {', '.join(sorted(needed))}")


def run_binary_elsewhere(work, binary, expected=EXPECTED, shipped="shipped",
                         listed=RUNTIME_NEEDS, runpath=None):
    """Copies the binary into a folder of its own (`shipped` in WORK) and runs it from
    another one."""
    shipped = work / shipped
    shipped.mkdir()
    shutil.copy2(binary, shipped / binary.name)
    elsewhere = work / "elsewhere"
    elsewhere.mkdir(exist_ok=True)
    check_needs(shipped / binary.name, listed, runpath)
    check_output(run([shipped / binary.name], cwd=elsewhere), f"{binary.name} from {elsewhere}",
                 expected)


# The host project of the C recipe: the runtime found by the host, the package added as one of
# its directories.
C_HOST = f"""cmake_minimum_required(VERSION 3.20)
project(hello_host LANGUAGES C)
find_package(vorpa {VERSION} EXACT CONFIG REQUIRED)
add_subdirectory(gen/c hello)
add_executable(hello_host host.c)
target_link_libraries(hello_host PRIVATE hello::hello)
"""


def recipe_c(build, work):
    alice = Machine(build, work / "alice")
    (alice.project / "CMakeLists.txt").write_text(C_HOST)
    alice.vorpa("--c_out=gen/c", "--c_opt=embed=true")
    if str(alice.dist) in (alice.project / "gen/c/CMakeLists.txt").read_text():
        sys.exit("the embedded C package names Alice's distribution")
    # Bob's clone of the repository, in another place, with his own distribution.
    bob = Machine(build, work / "bob", project_from=alice.project, leave_out=())
    alice.move_distribution_away()
    verified = bob.vorpa("--c_out=gen/c", "--c_opt=embed=true", "--verify")
    if verified != "verified: c gen/c\n":
        sys.exit(f"--verify on Bob's clone said {verified!r}")
    print(f"Bob's clone: {verified}", end="")
    built = bob.home / "build"
    run(["cmake", "-S", bob.project, "-B", built, f"-DCMAKE_PREFIX_PATH={bob.dist / 'runtime'}"])
    run(["cmake", "--build", built])
    check_needs(built / "hello_host")
    check_output(run([built / "hello_host"], cwd=bob.home), "Bob's C host")
    # The update: Alice commits the regenerated package, Bob pulls the change and builds.
    alice.bring_distribution_back()
    alice.change_program()
    alice.vorpa("--c_out=gen/c", "--c_opt=embed=true")
    bob.change_program()
    shutil.rmtree(bob.project / "gen/c")
    shutil.copytree(alice.project / "gen/c", bob.project / "gen/c")
    verified = bob.vorpa("--c_out=gen/c", "--c_opt=embed=true", "--verify")
    if verified != "verified: c gen/c\n":
        sys.exit(f"--verify on Bob's updated clone said {verified!r}")
    run(["cmake", "--build", built])
    check_output(run([built / "hello_host"], cwd=bob.home), "Bob's C host, updated", UPDATED)


def recipe_python(build, work):
    alice = Machine(build, work / "alice")
    alice.vorpa("--python_out=gen/python")
    # Alice's wheels: the package's and, through its dependency, the support package's. Offline,
    # pip builds without isolation, with the build backend of the system's site packages and
    # vorpa_py installed where an isolated build would install it.
    run([sys.executable, "-m", "venv", "--system-site-packages", alice.home / "venv"])
    pip = [alice.home / "venv/bin/python", "-m", "pip", "--disable-pip-version-check",
           "--no-input"]
    run([*pip, "install", "--no-index", "--no-build-isolation", alice.dist / "python"])
    wheels = work / "wheels"
    run([*pip, "wheel", "--no-index", "--no-build-isolation", "--wheel-dir", wheels,
         alice.project / "gen/python"])
    names = sorted(path.name for path in wheels.iterdir())
    if len(names) != 2 or not names[1].startswith(f"vorpa_py-{VERSION}-"):
        sys.exit(f"pip wheel made {names}, not the package's wheel and vorpa_py's")
    alice.move_distribution_away()
    # Bob's fresh virtual environment, with nothing but the two wheels.
    bob = work / "bob"
    bob.mkdir()
    run([sys.executable, "-m", "venv", bob / "venv"])
    pip = [bob / "venv/bin/python", "-m", "pip", "--disable-pip-version-check"]
    run([*pip, "install", "--no-index", "--no-deps", *(wheels / name for name in names)])
    run([*pip, "check"])
    check_output(run([bob / "venv/bin/python", HELLO / "python/host.py"], cwd=bob),
                 "Bob's Python host")
    # The update: the package's wheel of the changed program, installed over the old one.
    alice.bring_distribution_back()
    alice.change_program()
    alice.vorpa("--python_out=gen/python")
    updates = work / "updates"
    run([alice.home / "venv/bin/python", "-m", "pip", "--disable-pip-version-check", "--no-input",
         "wheel", "--no-index", "--no-build-isolation", "--no-deps", "--wheel-dir", updates,
         alice.project / "gen/python"])
    (update,) = updates.iterdir()
    if update.name == names[0]:
        sys.exit(f"the changed program's wheel has the old one's name {update.name}")
    run([*pip, "install", "--no-index", "--no-deps", update])
    check_output(run([bob / "venv/bin/python", HELLO / "python/host.py"], cwd=bob),
                 f"Bob's Python host after installing {update.name}", UPDATED)


def recipe_npm(build, work):
    need("npm")
    alice = Machine(build, work / "alice")
    alice.vorpa("--ts_out=gen/ts", f"--wasi-sdk={build / 'wasi-sdk'}")
    tarballs = work / "tarballs"
    tarballs.mkdir()
    npm = ["npm", "--no-audit", "--no-fund", "--offline"]
    run([*npm, "pack", "--pack-destination", tarballs, alice.dist / "ts"])
    run([*npm, "pack", "--pack-destination", tarballs, "./gen/ts"], cwd=alice.project)
    support = tarballs / f"vorpa-ts-{VERSION}.tgz"
    (package,) = [path for path in tarballs.iterdir() if path != support]
    alice.move_distribution_away()
    # Bob's fresh project: every vorpa-ts, the package's dependency too, is his tarball.
    bob = work / "bob"
    bob.mkdir()
    (bob / "package.json").write_text(json.dumps({
        "name": "bob", "private": True, "type": "module",
        "dependencies": {"vorpa-ts": f"file:{support}", "hello": f"file:{package}"},
        "overrides": {"vorpa-ts": "$vorpa-ts"}}, indent=2))
    run([*npm, "install"], cwd=bob)
    installed = bob / "node_modules/vorpa-ts"
    if installed.is_symlink() or not (installed / "package.json").is_file():
        sys.exit(f"{installed} is not an installed copy of the support package")
    for path in (bob / "node_modules").rglob("*"):
        if path.is_symlink() and not path.exists():
            sys.exit(f"npm left a dangling link: {path} -> {os.readlink(path)}")
    shutil.copy(HELLO / "ts/host.mjs", bob / "host.mjs")
    check_output(run(["node", "host.mjs"], cwd=bob), "Bob's Node.js host")
    # The update: a tarball of another name, which Bob's dependency is pointed at.
    alice.bring_distribution_back()
    alice.change_program()
    alice.vorpa("--ts_out=gen/ts", f"--wasi-sdk={build / 'wasi-sdk'}")
    updates = work / "updates"
    updates.mkdir()
    run([*npm, "pack", "--pack-destination", updates, "./gen/ts"], cwd=alice.project)
    (update,) = updates.iterdir()
    if update.name == package.name:
        sys.exit(f"the changed program's tarball has the old one's name {update.name}")
    run([*npm, "install", update], cwd=bob)
    check_output(run(["node", "host.mjs"], cwd=bob), f"Bob's Node.js host after installing "
                 f"{update.name}", UPDATED)


def recipe_go(build, work):
    need("go")
    alice = Machine(build, work / "alice")
    module = alice.project / "go"
    alice.vorpa("--go_out=go/hello")
    env = dict(os.environ, GOPROXY="off", GOFLAGS="-mod=readonly -buildvcs=false",
               CGO_ENABLED="1")
    run(["go", "mod", "edit", f"-replace=vorpa={alice.dist / 'go'}"], cwd=module, env=env)
    run(["go", "build", "-o", alice.home / "hello-go", "."], cwd=module, env=env)
    alice.move_distribution_away()
    run_binary_elsewhere(work, alice.home / "hello-go")
    # The update: the package generated again, the binary built again.
    alice.bring_distribution_back()
    alice.change_program()
    alice.vorpa("--go_out=go/hello")
    run(["go", "build", "-o", alice.home / "hello-go", "."], cwd=module, env=env)
    run_binary_elsewhere(work, alice.home / "hello-go", UPDATED, "shipped-update")


def recipe_rust(build, work):
    need("cargo")
    alice = Machine(build, work / "alice")
    crate = alice.project / "rust"
    alice.vorpa("--rust_out=gen/rust")
    # The example's crate takes the runtime crate from the distribution beside the project.
    run(["cargo", "build", "--offline", "--quiet", "-j", "4", "--manifest-path",
         crate / "Cargo.toml"])
    target = pathlib.Path(os.environ.get("CARGO_TARGET_DIR", crate / "target"))
    alice.move_distribution_away()
    run_binary_elsewhere(work, target / "debug/hello-host")
    # The update: the crate generated again, the binary built again.
    alice.bring_distribution_back()
    alice.change_program()
    alice.vorpa("--rust_out=gen/rust")
    run(["cargo", "build", "--offline", "--quiet", "-j", "4", "--manifest-path",
         crate / "Cargo.toml"])
    run_binary_elsewhere(work, target / "debug/hello-host", UPDATED, "shipped-update")


def swift_app_manifest():
    """The app's Package.swift over the release of vorpa-swift, which docs/shipping.md and the
    Swift page give alike."""
    manifests = []
    for page in ("docs/shipping.md", "docs/swift-binding.md"):
        blocks = re.findall(r"^```swift\n(.*?)^```$", (ROOT / page).read_text(),
                            re.MULTILINE | re.DOTALL)
        found = [block for block in blocks if f"package(url: {SWIFT_RELEASE_URL}" in block]
        if len(found) != 1:
            sys.exit(f"{page} gives {len(found)} app manifests over the release of vorpa-swift")
        manifests += found
    if manifests[0] != manifests[1]:
        sys.exit("docs/shipping.md and docs/swift-binding.md give different app manifests")
    return manifests[0]


def tagged_repository(source, repository):
    """A Git repository of `source`'s files, tagged with the version, as a release is."""
    shutil.copytree(source, repository)
    git = ["git", "-C", repository, "-c", "user.name=vorpa", "-c", "user.email=vorpa@localhost"]
    run([*git, "init", "-q"])
    run([*git, "add", "-A"])
    run([*git, "commit", "-q", "-m", f"vorpa-swift {VERSION}"])
    run([*git, "tag", VERSION])


def recipe_swift(build, work):
    need("swift")
    need("git")
    alice = Machine(build, work / "alice")
    # The release of the support package, published from the distribution's copy; SwiftPM
    # treats a file:// repository by the rules of a remote one.
    repository = work / "vorpa-swift.git"
    tagged_repository(alice.dist / "vorpa-swift", repository)
    app = alice.project / "app"
    (app / "Sources/HelloApp").mkdir(parents=True)
    (app / "Package.swift").write_text(swift_app_manifest())
    shutil.copy(HELLO / "swift-host/Sources/HelloHost/main.swift", app / "Sources/HelloApp")
    generate = ["--swift_out=app/gen/swift", "--swift_opt=embed=true"]
    alice.vorpa(*generate)
    env = dict(alice.env(), PKG_CONFIG_PATH=str(alice.dist / "runtime/lib/pkgconfig"))
    run(["swift", "package", "--package-path", app, "config", "set-mirror",
         "--original", SWIFT_RELEASE_URL.strip('"'), "--mirror", f"file://{repository}"], env=env)
    # SwiftPM keeps its caches and the fingerprints of the versions it saw in the user's home
    # unless told otherwise, whatever HOME says: here they stay in WORK.
    build_app = ["swift", "build", "-j", "2", "-c", "release", "--static-swift-stdlib",
                 "--package-path", app, "--scratch-path", alice.home / "swift-build",
                 "--cache-path", alice.home / "swift-cache",
                 "--security-path", alice.home / "swift-security"]
    run(build_app, env=env)
    binary = alice.home / "swift-build/release/HelloApp"
    alice.move_distribution_away()
    repository.rename(work / "vorpa-swift-moved-away.git")
    run_binary_elsewhere(work, binary, SWIFT_EXPECTED, listed=SWIFT_NEEDS, runpath="$ORIGIN")
    # The update: the targets generated again, the app built again.
    alice.bring_distribution_back()
    (work / "vorpa-swift-moved-away.git").rename(repository)
    alice.change_program()
    alice.vorpa(*generate)
    run(build_app, env=env)
    run_binary_elsewhere(work, binary, SWIFT_UPDATED, "shipped-update", SWIFT_NEEDS, "$ORIGIN")


RECIPES = {"c": recipe_c, "python": recipe_python, "npm": recipe_npm, "go": recipe_go,
           "rust": recipe_rust, "swift": recipe_swift}


def main(argv):
    if len(argv) != 4 or argv[1] not in RECIPES:
        raise SystemExit(__doc__)
    build = pathlib.Path(argv[2]).resolve()
    work = pathlib.Path(argv[3]).resolve()
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    RECIPES[argv[1]](build, work)


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/env python3
"""The Python bindings end to end, as a user builds them: `vorpa generate --python_out` on a Lean
project (the stand-in toolchain and worker answering for Lean), pip building the generated
package into a wheel, and a fresh virtual environment where it is installed beside vorpa_py
from the local distribution.

    binding.py setup BUILD_DIR WORK
        makes WORK/dist (the local distribution of this build) and WORK/venv with vorpa_py
        built from WORK/dist/python and installed; run once per test run
    binding.py install BUILD_DIR WORK NAME PROJECT_DIR
        generates the Python package of PROJECT_DIR (its standin/response.py gives the worker's
        answer) into WORK/NAME/project/gen/py, builds its wheel and installs it into WORK/venv
    binding.py golden BUILD_DIR WORK PROJECT_DIR GOLDEN_DIR [--update]
        generates the standalone and the embedded package of PROJECT_DIR (the embedded one as
        module app._native), compares their pyproject.toml, CMakeLists.txt and __init__.py
        with the files in GOLDEN_DIR, and builds the embedded form in a host's CMake project;
        with --update, writes the generated files over the golden ones instead of comparing
        (run it after `binding.py setup`)
    binding.py run BUILD_DIR WORK NAME PROJECT_DIR ARGS...
        installs as `install` does, then runs the virtual environment's Python with ARGS

pip works offline: the build backend (scikit-build-core) is the one scripts/setup --tests installs,
which the virtual environment sees through the system's site packages, so nothing is
downloaded, and the packages of one run share one virtual environment.
"""

import os
import re
import shutil
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from standin_generate import generate_in_copy, run  # noqa: E402



def venv_python(work):
    return os.path.join(work, "venv", "bin", "python")


def pip(work, *args):
    run([venv_python(work), "-m", "pip", "--disable-pip-version-check", "--no-input", *args,
         "--no-build-isolation", "--no-index", "--no-deps"])


def setup(build, work):
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    # The build's own vorpa-dist: scripts/dist-local would run the build again, and two
    # builds of one tree at once (other tests' setups) fail.
    run([os.path.join(build, "bin", "vorpa-dist"), "local", os.path.join(work, "dist")])
    run([sys.executable, "-m", "venv", "--system-site-packages", os.path.join(work, "venv")])
    pip(work, "wheel", "--wheel-dir", os.path.join(work, "wheels"),
        os.path.join(work, "dist", "python"))
    pip(work, "install", "--find-links", os.path.join(work, "wheels"), "vorpa-py")


def generate(build, work, name, project, *options):
    """`vorpa generate` with the options on a copy of the project in WORK/NAME/project, with the
    stand-in toolchain and worker; the copy's directory."""
    base = os.path.join(work, name)
    print(generate_in_copy(build, os.path.join(work, "dist"), base, project, options), end="")
    return os.path.join(base, "project")


def install(build, work, name, project):
    base = os.path.join(work, name)
    generated = generate(build, work, name, project, "--python_out=gen/py")
    wheels = os.path.join(base, "wheel")
    pip(work, "wheel", "--wheel-dir", wheels, os.path.join(generated, "gen", "py"))
    (wheel,) = os.listdir(wheels)
    pip(work, "install", "--force-reinstall", os.path.join(wheels, wheel))
    run([venv_python(work), "-m", "pip", "--disable-pip-version-check", "check"])


# The two forms of a package: their options, and their files with the golden file of each
# (PACKAGE is the standalone package's directory of the program's module).
GOLDEN = {
    "py": ([], {"pyproject.toml": "py/pyproject.toml", "CMakeLists.txt": "py/CMakeLists.txt",
                "src/PACKAGE/__init__.py": "py/__init__.py"}),
    "embedded": (["--python_opt=embed=app._native"],
                 {"CMakeLists.txt": "embedded/CMakeLists.txt", "__init__.py": "py/__init__.py"}),
}

# A host package's CMake project that adds the embedded form as a directory of its own.
EMBEDDING_HOST = """cmake_minimum_required(VERSION 3.20)
project(app LANGUAGES C)
add_subdirectory(gen/py native)
"""


def golden(build, work, project, expected, update=False):
    """Compares the standalone and the embedded package of the project with the golden files
    below EXPECTED (the local distribution's address reads file:///DIST), then builds the
    embedded form in a host's CMake project and installs it into the module's directory."""
    address = "file://" + urllib.parse.quote(os.path.realpath(os.path.join(work, "dist")), "/:")
    differ = []
    for form, (options, files) in GOLDEN.items():
        generated = generate(build, work, "golden-" + form, project, "--python_out=gen/py",
                             *options)
        package = os.path.join(generated, "gen", "py")
        for file, golden_file in files.items():
            if "PACKAGE" in file:
                (module,) = os.listdir(os.path.join(package, "src"))
                file = file.replace("PACKAGE", module)
            with open(os.path.join(package, file), encoding="utf-8") as text:
                actual = text.read().replace(address, "file:///DIST")
            # The default version's local label and the identity follow the compiled program,
            # which the golden files do not hold.
            actual = re.sub(r'(version = "0\.1\.0\+)[0-9a-f]{12}"', r'\1DIGEST"', actual)
            actual = re.sub(r'(_lean_identity", )"[0-9a-f]{64}"', r'\1"IDENTITY"', actual)
            if update:
                os.makedirs(os.path.dirname(os.path.join(expected, golden_file)), exist_ok=True)
                with open(os.path.join(expected, golden_file), "w", encoding="utf-8") as text:
                    text.write(actual)
                continue
            with open(os.path.join(expected, golden_file), encoding="utf-8") as text:
                if text.read() != actual:
                    differ.append(f"{form}: {file} differs from {expected}/{golden_file}")
    if differ:
        raise SystemExit("\n".join(differ) + "\nwhere the change is meant, run "
                         "tests/bindings/golden --update python")
    with open(os.path.join(generated, "CMakeLists.txt"), "w", encoding="utf-8") as host:
        host.write(EMBEDDING_HOST)
    built = os.path.join(generated, "build")
    run(["cmake", "-S", generated, "-B", built, "-G", "Ninja",
         "-DPython_EXECUTABLE=" + venv_python(work)])
    run(["cmake", "--build", built])
    run(["cmake", "--install", built, "--prefix", os.path.join(generated, "installed")])
    native = os.path.join(generated, "installed", "app", "_native")
    if not any(name.endswith("_lean.so") for name in os.listdir(native)):
        raise SystemExit(f"the embedded form did not install its library in {native}")


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "setup" and len(args) == 2:
        setup(*map(os.path.abspath, args))
    elif command == "install" and len(args) == 4:
        build, work, name, project = args
        install(os.path.abspath(build), os.path.abspath(work), name, os.path.abspath(project))
    elif command == "golden" and len(args) in (4, 5) and args[4:] in ([], ["--update"]):
        build, work, project, expected = map(os.path.abspath, args[:4])
        golden(build, work, project, expected, update=len(args) == 5)
    elif command == "run" and len(args) > 4:
        build, work, name, project = args[:4]
        install(os.path.abspath(build), os.path.abspath(work), name, os.path.abspath(project))
        sys.stdout.flush()
        python = venv_python(os.path.abspath(work))
        os.execv(python, [python, *args[4:]])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

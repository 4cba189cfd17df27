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
    binding.py run BUILD_DIR WORK NAME PROJECT_DIR ARGS...
        installs as `install` does, then runs the virtual environment's Python with ARGS

pip works offline: the build backend (scikit-build-core) is the one scripts/setup installs,
which the virtual environment sees through the system's site packages, so nothing is
downloaded, and the packages of one run share one virtual environment.
"""

import os
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
TOOLCHAIN = os.path.join(ROOT, "tests", "standin", "elan-home", "toolchains",
                         "leanprover--lean4---v4.34.1")


def run(args, **kwargs):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)
    if done.returncode != 0:
        sys.stderr.write(done.stdout)
        raise SystemExit(f"`{' '.join(map(str, args))}` failed ({done.returncode})")
    return done.stdout


def venv_python(work):
    return os.path.join(work, "venv", "bin", "python")


def pip(work, *args):
    run([venv_python(work), "-m", "pip", "--disable-pip-version-check", "--no-input", *args,
         "--no-build-isolation", "--no-index", "--no-deps"])


def setup(build, work):
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    run([os.path.join(ROOT, "scripts", "dist-local"), os.path.join(work, "dist")],
        env=dict(os.environ, VORPA_BUILD_DIR=build))
    run([sys.executable, "-m", "venv", "--system-site-packages", os.path.join(work, "venv")])
    pip(work, "wheel", "--wheel-dir", os.path.join(work, "wheels"),
        os.path.join(work, "dist", "python"))
    pip(work, "install", "--find-links", os.path.join(work, "wheels"), "vorpa-py")


def install(build, work, name, project):
    base = os.path.join(work, name)
    if os.path.exists(base):
        shutil.rmtree(base)
    shutil.copytree(project, os.path.join(base, "project"),
                    ignore=shutil.ignore_patterns("standin", "gen", ".vorpa", ".lake"))
    elan = os.path.join(base, "elan", "toolchains", os.path.basename(TOOLCHAIN))
    shutil.copytree(TOOLCHAIN, elan, symlinks=False)
    answer = os.path.join(base, "answer")
    run([sys.executable, os.path.join(project, "standin", "response.py"), answer])
    env = dict(os.environ, HOME=os.path.join(base, "home"), ELAN_HOME=os.path.dirname(
        os.path.dirname(elan)), VORPA_CACHE_DIR=os.path.join(base, "cache"),
        XDG_CACHE_HOME=os.path.join(base, "cache"),
        VORPA_STANDIN_WORKER=os.path.join(build, "bin", "standin_worker"),
        VORPA_STANDIN_WORKER_ACTIONS="respond:" + os.path.join(answer, "response.cbor"))
    os.makedirs(env["HOME"])
    print(run([os.path.join(build, "bin", "vorpa"), "generate",
               "--runtime-dir=" + os.path.join(work, "dist"), "--python_out=gen/py"],
              cwd=os.path.join(base, "project"), env=env), end="")
    wheels = os.path.join(base, "wheel")
    pip(work, "wheel", "--wheel-dir", wheels, os.path.join(base, "project", "gen", "py"))
    (wheel,) = os.listdir(wheels)
    pip(work, "install", "--force-reinstall", os.path.join(wheels, wheel))
    run([venv_python(work), "-m", "pip", "--disable-pip-version-check", "check"])


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "setup" and len(args) == 2:
        setup(*map(os.path.abspath, args))
    elif command == "install" and len(args) == 4:
        build, work, name, project = args
        install(os.path.abspath(build), os.path.abspath(work), name, os.path.abspath(project))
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

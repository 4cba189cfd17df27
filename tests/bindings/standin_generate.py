"""What the binding harnesses share: running a command with its output kept for a failure, and
`vorpa generate` on a copy of a project with the stand-in Lean toolchain and worker."""

import os
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLCHAIN = os.path.join(ROOT, "tests", "standin", "elan-home", "toolchains",
                         "leanprover--lean4---v4.34.1")


def run(args, **kwargs):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)
    if done.returncode != 0:
        sys.stderr.write(done.stdout)
        raise SystemExit(f"`{' '.join(map(str, args))}` failed ({done.returncode})")
    return done.stdout


def generate_in_copy(build, dist, base, project, options, ignored=()):
    """`vorpa generate --runtime-dir=DIST OPTIONS` on a fresh copy of PROJECT in BASE/project
    (leaving out the stand-in's files, earlier outputs and IGNORED), with the stand-in toolchain
    and worker; what it printed."""
    if os.path.exists(base):
        shutil.rmtree(base)
    shutil.copytree(project, os.path.join(base, "project"),
                    ignore=shutil.ignore_patterns("standin", "gen", ".vorpa", ".lake", *ignored))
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
    return run([os.path.join(build, "bin", "vorpa"), "generate", "--runtime-dir=" + dist,
                *options], cwd=os.path.join(base, "project"), env=env)

#!/usr/bin/env python3
"""The TypeScript bindings end to end, as a user makes them: `vorpa generate --ts_out` on the
conformance program and on examples/hello with the stand-in toolchain and worker
(tests/standin: no Lean toolchain exists here), against a local distribution of this build and
the wasi-sdk the build assembled from Debian's packages; both packages installed with npm into
one host directory, which the tests of one run share.

Usage:
  binding.py setup BUILD WORK          generates both packages and installs them into WORK/host
  binding.py golden BUILD WORK DIR     compares the conformance package's files with DIR
                                       (--update replaces DIR's copies)
  binding.py modes BUILD WORK          `--verify` and `--link` on the conformance output
  binding.py update BUILD WORK         the hello package installed and updated as its docs say,
                                       then an old program.wasm left under the new sources
"""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
PROJECTS = {
    "conformance": (ROOT / "tests/conformance/project", ROOT / "tests/conformance/project/standin"),
    "hello": (ROOT / "examples/hello", ROOT / "examples/hello/standin"),
}
# The files of conformance/ and the example that run inside the host directory, where the
# packages resolve as a user's code finds them.
HOST_FILES = ["conformance_host.mjs", "replay.test.mjs", "bad_input.test.mjs",
              "fixed_calls.test.mjs", "lifecycle.test.mjs", "typed_host.ts", "tsconfig.json", "browser.mjs", "page.html",
              "chromium_page.mjs", "bundlers.mjs"]
GOLDEN = ["package.json", "index.js", "index.d.ts"]


def run(args, cwd=None, env=None):
    done = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, args))} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


def standin_env(build, work, name):
    return dict(os.environ, HOME=str(work / "home"), ELAN_HOME=str(work / "elan"),
                VORPA_CACHE_DIR=str(work / "cache"), XDG_CACHE_HOME=str(work / "cache"),
                VORPA_STANDIN_WORKER=str(build / "bin/standin_worker"),
                VORPA_STANDIN_WORKER_ACTIONS=f"respond:{work / name / 'answer/response.cbor'}")


def project_dir(work, name):
    return work / name / "project"


def generate(build, work, name, *mode):
    return run([build / "bin/vorpa", "generate", f"--runtime-dir={work / 'dist'}",
                "--ts_out=gen/ts", f"--wasi-sdk={build / 'wasi-sdk'}", *mode],
               cwd=project_dir(work, name), env=standin_env(build, work, name))


def setup(build, work):
    for program in ("vorpa", "vorpa-dist", "standin_worker"):
        if not (build / "bin" / program).exists():
            sys.exit(f"{build / 'bin' / program} is missing: build first")
    if not (build / "wasi-sdk/bin/clang").exists():
        sys.exit(f"{build / 'wasi-sdk'} is missing: the build assembles it (scripts/setup)")
    if work.exists():
        shutil.rmtree(work)
    (work / "elan/toolchains").mkdir(parents=True)
    (work / "home").mkdir()
    shutil.copytree(ROOT / "tests/standin/elan-home/toolchains/leanprover--lean4---v4.34.1",
                    work / "elan/toolchains/leanprover--lean4---v4.34.1", symlinks=False)
    run([build / "bin/vorpa-dist", "local", work / "dist"])
    for name, (project, standin) in PROJECTS.items():
        shutil.copytree(project, project_dir(work, name),
                        ignore=shutil.ignore_patterns("standin", "gen", "python", "ts", "run"))
        run([sys.executable, standin / "response.py", work / name / "answer"])
        print(generate(build, work, name), end="")
    host = work / "host"
    host.mkdir()
    (host / "package.json").write_text(
        '{ "name": "ts-binding-tests", "private": true, "type": "module" }\n')
    for name in HOST_FILES:
        shutil.copy(HERE / "conformance" / name, host / name)
    shutil.copy(ROOT / "examples/hello/ts/host.mjs", host / "hello_host.mjs")
    # As a user installs a generated package: copied with its dependency vorpa-ts, which
    # comes from the distribution's ts/.
    run(["npm", "install", "--install-links", "--no-audit", "--no-fund", "--prefer-offline",
         *(str(project_dir(work, name) / "gen/ts") for name in PROJECTS)], cwd=host)
    print(f"installed {', '.join(PROJECTS)} into {host}")


def golden(build, work, fixtures, update):
    generated = project_dir(work, "conformance") / "gen/ts"
    distribution = str(work / "dist")
    differ = []
    for name in GOLDEN:
        text = (generated / name).read_text(encoding="utf-8").replace(distribution, "DIST")
        # The default version's digest and the program's identity follow the compiled
        # program, which the golden files do not hold.
        text = re.sub(r'("version": "0\.1\.0\+)[0-9a-f]{12}"', r'\1DIGEST"', text)
        text = re.sub(r'(identity: )"[0-9a-f]{64}"', r'\1"IDENTITY"', text)
        if update:
            fixtures.mkdir(parents=True, exist_ok=True)
            (fixtures / name).write_text(text, encoding="utf-8")
        elif text != (fixtures / name).read_text(encoding="utf-8"):
            differ.append(name)
    if differ:
        sys.exit(f"{', '.join(differ)} differ from {fixtures}: if the change is meant, run "
                 "`tests/bindings/golden --update ts`")
    print(f"{', '.join(GOLDEN)} are as in {fixtures}")


def modes(build, work):
    out = project_dir(work, "conformance") / "gen/ts"
    # program.wasm is this machine's: --verify ignores it, even when it is gone.
    module = (out / "program.wasm").read_bytes()
    (out / "program.wasm").unlink()
    verified = generate(build, work, "conformance", "--verify")
    if verified != "verified: ts gen/ts\n":
        sys.exit(f"--verify said {verified!r}")
    linked = generate(build, work, "conformance", "--link")
    if linked != "linked: ts gen/ts for this machine\n":
        sys.exit(f"--link said {linked!r}")
    if (out / "program.wasm").read_bytes() != module:
        sys.exit("--link linked another program.wasm than generate did")
    if any(path.name.startswith(".vorpa-work-") for path in out.parent.iterdir()):
        sys.exit("--link left its work directory behind")
    # A changed source is drift: nothing is linked.
    index = (out / "index.js").read_bytes()
    (out / "index.js").write_text("// edited\n")
    drift = subprocess.run([build / "bin/vorpa", "generate", f"--runtime-dir={work / 'dist'}",
                            "--ts_out=gen/ts", f"--wasi-sdk={build / 'wasi-sdk'}", "--link"],
                           cwd=project_dir(work, "conformance"),
                           env=standin_env(build, work, "conformance"), capture_output=True,
                           text=True)
    (out / "index.js").write_bytes(index)
    if drift.returncode != 1 or "  changed: index.js" not in drift.stderr:
        sys.exit(f"--link on a changed output: {drift.returncode} {drift.stderr}")
    print("--verify ignores program.wasm; --link relinks it, and refuses a changed output")


def update(build, work):
    """The way with npm of docs/typescript-binding.md, in a host of its own: `install-links` in
    the host's .npmrc, the package installed, a later plain `npm install`, then the program
    changed, generated again and `npm update`, after which the host calls the new program."""
    up = work / "update"
    if up.exists():
        shutil.rmtree(up)
    project = project_dir(work, "update")
    shutil.copytree(project_dir(work, "hello"), project, ignore=shutil.ignore_patterns("gen", ".vorpa"))
    shutil.copytree(work / "hello/answer", up / "answer")
    generate(build, work, "update")
    host = up / "host"
    host.mkdir()
    (host / "package.json").write_text('{ "name": "update-host", "private": true, "type": "module" }\n')
    npm = ["npm", "--no-audit", "--no-fund", "--prefer-offline"]
    run(["npm", "config", "set", "install-links=true", "--location=project"], cwd=host)
    run([*npm, "install", "../project/gen/ts"], cwd=host)
    call = ["node", "--input-type=module", "-e",
            'import { load } from "hello"; console.log((await load()).add(2n ** 64n, 1n))']
    if run(call, cwd=host) != "18446744073709551617n\n":
        sys.exit("the installed package does not add")
    # An ordinary later install, as after adding another dependency, keeps the package a copy
    # with its dependency vorpa-ts.
    run([*npm, "install"], cwd=host)
    if run(call, cwd=host) != "18446744073709551617n\n":
        sys.exit("a plain `npm install` broke the installed package")
    # `add a b := a + a`: Hello.lean edited, and the stand-in answers for it.
    hello = project / "Hello.lean"
    hello.write_text(hello.read_text().replace("a + b", "a + a"))
    answer = json.loads((up / "answer/response.json").read_text())
    add = next(d for d in answer["outcome"]["success"]["bir"]["declarations"] if d["name"] == "add")
    add["body"]["function"]["block"]["stmts"][0]["let"]["expr"]["fap"]["args"] = [{"var": 1}, {"var": 1}]
    (up / "answer/response.json").write_text(json.dumps(answer))
    run([sys.executable, ROOT / "scripts/cbor-fixture", up / "answer/response.json",
         up / "answer/response.cbor"])
    out = project / "gen/ts"
    old_module = (out / "program.wasm").read_bytes()
    generate(build, work, "update")
    run([*npm, "update"], cwd=host)
    if (got := run(call, cwd=host)) != f"{2 ** 65}n\n":
        sys.exit(f"after the program changed, `npm update` left the old package: {got!r}")
    print("install-links in .npmrc survives `npm install`; `npm update` takes a regenerated package")
    stale_module(build, work, host, call, out, old_module)


def stale_module(build, work, host, call, out, old_module):
    """A program.wasm of the program before the change under the new sources, as one left
    where the sources are checked in and each machine links: the package refuses it at load,
    `--verify` reports it and `generate` links it anew instead of calling the output up to date."""
    installed = host / "node_modules/hello/program.wasm"
    new_module = installed.read_bytes()
    installed.write_bytes(old_module)
    refused = subprocess.run(call, cwd=host, capture_output=True, text=True)
    installed.write_bytes(new_module)
    if refused.returncode == 0 or "program.wasm is not the program this package was generated " \
            "for" not in refused.stderr or "`vorpa generate --link`" not in refused.stderr:
        sys.exit(f"the old program.wasm under the new package: {refused.returncode} "
                 f"{refused.stdout}{refused.stderr}")
    fresh = (out / "program.wasm").read_bytes()
    (out / "program.wasm").write_bytes(old_module)
    verify = subprocess.run([build / "bin/vorpa", "generate", f"--runtime-dir={work / 'dist'}",
                             "--ts_out=gen/ts", "--verify"], cwd=project_dir(work, "update"),
                            env=standin_env(build, work, "update"), capture_output=True, text=True)
    if verify.returncode != 1 or "  stale:   program.wasm" not in verify.stderr:
        sys.exit(f"--verify on a stale program.wasm: {verify.returncode} {verify.stdout}"
                 f"{verify.stderr}")
    if (again := generate(build, work, "update")) != "generated ts into gen/ts\n":
        sys.exit(f"generate on a stale program.wasm said {again!r}")
    if (out / "program.wasm").read_bytes() != fresh:
        sys.exit("generate did not link the program of the sources again")
    print("an old program.wasm under new sources: refused at load, stale to --verify, linked "
          "again by generate")


def main():
    command, build, work, *rest = sys.argv[1:]
    build, work = pathlib.Path(build).resolve(), pathlib.Path(work).resolve()
    if command == "setup":
        setup(build, work)
    elif command == "golden":
        golden(build, work, pathlib.Path(rest[0]), rest[1:] == ["--update"])
    elif command == "modes":
        modes(build, work)
    elif command == "update":
        update(build, work)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

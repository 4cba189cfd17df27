"""Where the TypeScript tests find their tools. The npm packages pinned in tests/ts-tools come
first (`scripts/setup --tests` installs them where the npm registry is reached); without them,
Debian's tsc and esbuild and the Playwright driver inside PyPI's `playwright` wheel stand in.
Vite comes from npm only.

    ts_tools.py run TOOL[,TOOL...] -- COMMAND...

runs COMMAND with each tool's location in the environment (VORPA_ESBUILD, VORPA_VITE,
VORPA_PLAYWRIGHT_CORE), or prints which tool is missing and why and exits with 77,
which CTest shows as a skip. `tsc` as the COMMAND's first word runs the tsc found."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

SKIP = 77
NPM_TOOLS = Path(__file__).resolve().parents[2] / "tests/ts-tools/node_modules"
NO_NPM = "tests/ts-tools has no npm packages (the npm registry was out of reach for scripts/setup)"


def tsc():
    """The command that runs tsc: npm's pinned TypeScript, else Debian's node-typescript."""
    npm = NPM_TOOLS / "typescript/bin/tsc"
    if npm.is_file():
        return ["node", str(npm)]
    debian = shutil.which("tsc")
    return [debian] if debian else None


def esbuild():
    """An esbuild executable: npm's pinned one, else Debian's."""
    npm = NPM_TOOLS / ".bin/esbuild"
    if npm.is_file():
        return str(npm)
    return shutil.which("esbuild")


def vite():
    """Vite's node entry: npm's only."""
    npm = NPM_TOOLS / "vite/dist/node/index.js"
    return str(npm) if npm.is_file() else None


def playwright_core():
    """playwright-core's ES module entry: npm's, else the driver package that PyPI's playwright
    wheel carries (playwright-core itself, run here by the system's node)."""
    npm = NPM_TOOLS / "playwright-core/index.mjs"
    if npm.is_file():
        return str(npm)
    found = subprocess.run(
        [sys.executable, "-c", "import os, playwright; print(os.path.dirname(playwright.__file__))"],
        capture_output=True, text=True)
    if found.returncode != 0:
        return None
    driver = Path(found.stdout.strip()) / "driver/package/index.mjs"
    return str(driver) if driver.is_file() else None


TOOLS = {
    "tsc": (tsc, None, f"no tsc: {NO_NPM}, and Debian's node-typescript is not installed"),
    "esbuild": (esbuild, "VORPA_ESBUILD",
                f"no esbuild: {NO_NPM}, and Debian's esbuild is not installed"),
    "vite": (vite, "VORPA_VITE", f"no Vite: {NO_NPM}; Vite comes from npm only"),
    "playwright-core": (playwright_core, "VORPA_PLAYWRIGHT_CORE",
                        f"no Playwright: {NO_NPM}, and PyPI's playwright is not installed"),
}


def run(names, command):
    env = dict(os.environ)
    found = {}
    for name in names:
        locate, variable, missing = TOOLS[name]
        where = locate()
        if where is None:
            print(missing)
            sys.exit(SKIP)
        found[name] = where
        if variable:
            env[variable] = where
    if command[0] == "tsc":
        command = [*found["tsc"], *command[1:]]
    sys.exit(subprocess.run(command, env=env).returncode)


def main(argv):
    if len(argv) < 4 or argv[0] != "run" or argv[2] != "--":
        sys.exit("usage: ts_tools.py run TOOL[,TOOL...] -- COMMAND...")
    names = argv[1].split(",")
    unknown = [name for name in names if name not in TOOLS]
    if unknown:
        sys.exit(f"ts_tools.py: no tool named {', '.join(unknown)}")
    run(names, argv[3:])


if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/env python3
"""Checks that the runtime's includes point down the layers of runtime/README.md.

The README's table lists the folders from the bottom up. A file under runtime/X/ may include
headers of X and of the folders before it, and wire/'s constant tables from anywhere (they
include nothing but each other); include/vorpa.h includes no runtime header at all.

usage: check_runtime_layers.py <source root>"""

import pathlib
import re
import sys

# wire/'s constant data, which the tool links as well (headers and sources, without suffix).
SHARED_TABLES = {f"wire/{name}" for name in
                 ("primitive_list", "primitive_header", "primitive_tables", "runtime_exports")}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]runtime/([^">]+)[">]', re.MULTILINE)
FOLDER_ROW = re.compile(r"^\|\s*`([a-z_]+)/`\s*\|", re.MULTILINE)


def layer_order(readme):
    folders = FOLDER_ROW.findall(readme.read_text(encoding="utf-8"))
    if not folders:
        sys.exit(f"{readme}: no table of folders (rows starting with | `name/` |)")
    return folders


def is_shared_table(relative):
    return relative.rsplit(".", 1)[0] in SHARED_TABLES


def runtime_includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8"))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = pathlib.Path(sys.argv[1])
    runtime = root / "runtime"
    order = layer_order(runtime / "README.md")
    rank = {folder: index for index, folder in enumerate(order)}
    problems = []

    for path in sorted(runtime.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c"):
            continue
        relative = path.relative_to(runtime).as_posix()
        folder = relative.split("/")[0] if "/" in relative else None
        if folder not in rank:
            problems.append(f"runtime/{relative}: not in a folder of runtime/README.md")
            continue
        for header in runtime_includes(path):
            target = header.split("/")[0] if "/" in header else None
            if target not in rank:
                problems.append(f"runtime/{relative} includes runtime/{header}, "
                                "which is not in a folder of runtime/README.md")
            elif is_shared_table(relative) and not is_shared_table(header):
                problems.append(f"runtime/{relative} is a shared table but includes "
                                f"runtime/{header}")
            elif rank[target] > rank[folder] and not is_shared_table(header):
                problems.append(f"runtime/{relative} includes runtime/{header}: {target}/ is "
                                f"above {folder}/ in runtime/README.md")

    for header in sorted((root / "include").glob("*.h")):
        for included in runtime_includes(header):
            problems.append(f"{header.relative_to(root)} includes runtime/{included}: the C "
                            "header stands below the whole runtime")

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"runtime layers hold: {' < '.join(f'{f}/' for f in order)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

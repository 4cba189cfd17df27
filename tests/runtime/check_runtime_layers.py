#!/usr/bin/env python3
"""Checks that the runtime's includes point down the layers of runtime/README.md.

The README's table lists the folders from the bottom up. A file under runtime/X/ may include
headers of X and of the folders before it, and wire/'s constant tables from anywhere (they
include nothing but each other); include/vorpa.h includes no runtime header at all.

usage: check_runtime_layers.py <source root>"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from layers import Layers, includes, report, sources  # noqa: E402

# wire/'s constant data, which the tool links as well (headers and sources, without suffix).
SHARED_TABLES = {f"runtime/wire/{name}" for name in
                 ("primitive_list", "primitive_header", "primitive_tables", "runtime_exports")}


def is_shared_table(relative):
    return relative.rsplit(".", 1)[0] in SHARED_TABLES


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = pathlib.Path(sys.argv[1])
    layers = Layers(root, root / "runtime" / "README.md", prefix="runtime/")
    problems = []

    for path in sources(root / "runtime"):
        relative = path.relative_to(root).as_posix()
        problems += layers.problems(path, lambda source, header: is_shared_table(header))
        if is_shared_table(relative):
            problems += [f"{relative} is a shared table but includes {header}"
                         for header in includes(path)
                         if header.startswith("runtime/") and not is_shared_table(header)]

    for header in sorted((root / "include").glob("*.h")):
        for included in includes(header):
            if included.startswith("runtime/"):
                problems.append(f"{header.relative_to(root)} includes {included}: the C "
                                "header stands below the whole runtime")

    return report(problems, f"runtime layers hold: {layers.order()}")


if __name__ == "__main__":
    sys.exit(main())

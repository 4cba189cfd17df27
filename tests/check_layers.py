#!/usr/bin/env python3
"""Checks that the tool's includes point down the layers of docs/architecture.md.

Its table lists the folders from the bottom up; the folders of one row make one layer. A file
of a listed folder may include headers of its own folder and of the layers before its own,
never one of a later layer or of another folder of its own layer (runtime/README.md orders
the runtime's own folders, check_runtime_layers.py keeps that order).

usage: check_layers.py <source root>"""

import pathlib
import sys

from layers import Layers, report, sources


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = pathlib.Path(sys.argv[1])
    layers = Layers(root, root / "docs" / "architecture.md")
    paths = sorted({path for folder in layers.rank for path in sources(root / folder)})
    problems = [problem for path in paths for problem in layers.problems(path)]
    return report(problems, f"layers hold: {layers.order()}")


if __name__ == "__main__":
    sys.exit(main())

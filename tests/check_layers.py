#!/usr/bin/env python3
"""Checks that the tool's includes point down the layers of docs/architecture.md.

Its table lists the folders from the bottom up; the folders of one row make one layer. A file
of a listed folder may include headers of its own folder and of the layers before its own,
never one of a later layer or of another folder of its own layer (runtime/README.md orders
the runtime's own folders, check_runtime_layers.py keeps that order). Outside the runtime, a
file declares only namespaces of its own folder (namespaces.py).

usage: check_layers.py <source root>"""

import pathlib
import sys

from layers import Layers, report, sources
from namespaces import namespace_problems

# The runtime's C++ names its namespaces after the wire and the runtime, not after folders.
NAMESPACES_UNCHECKED = ("include/", "runtime/")

# Namespaces a file of another folder must reopen: a specialization of the CBOR schema, the
# tool's definitions of what the shared wire code declares, and the panic and visitor helper
# every layer names as `vorpa::`.
REOPENED = {
    ("bir/text.cpp", "vorpa::platform::cbor"),
    ("platform/wire_side.cpp", "vorpa::wire"),
    ("platform/panic.h", "vorpa"),
    ("platform/panic.cpp", "vorpa"),
    ("platform/overloaded.h", "vorpa"),
}


def reopened(source, namespace):
    return (source, namespace) in REOPENED


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = pathlib.Path(sys.argv[1])
    layers = Layers(root, root / "docs" / "architecture.md")
    paths = sorted({path for folder in layers.rank for path in sources(root / folder)})
    problems = [problem for path in paths for problem in layers.problems(path)]
    problems += [problem for path in paths
                 if not path.relative_to(root).as_posix().startswith(NAMESPACES_UNCHECKED)
                 for problem in namespace_problems(root, path, reopened)]
    return report(problems, f"layers hold: {layers.order()}; namespaces follow folders")


if __name__ == "__main__":
    sys.exit(main())

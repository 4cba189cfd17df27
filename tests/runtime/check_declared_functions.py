#!/usr/bin/env python3
"""Checks that every function vorpa.h declares with external linkage is defined by the shared
runtime library, except those named in the list of functions not defined yet; and that the
list names nothing the library already defines or the header no longer declares. With NM (an
llvm-nm that reads the library's objects), LIBRARY is a static archive: the runtime for
wasm32-wasip1 is checked so.

Usage: check_declared_functions.py CLANG HEADER LIBRARY LIST [NM]
"""

import json
import subprocess
import sys


def declared_functions(clang, header):
    dump = subprocess.run(
        [clang, "-x", "c", "-std=c11", "-fsyntax-only", "-Xclang", "-ast-dump=json",
         "-Xclang", "-ast-dump-filter=vorpa_", header],
        check=True, capture_output=True, text=True).stdout
    decoder = json.JSONDecoder()
    names = set()
    position = 0
    while True:
        while position < len(dump) and dump[position].isspace():
            position += 1
        if position == len(dump):
            return names
        node, position = decoder.raw_decode(dump, position)
        if node.get("kind") == "FunctionDecl" and node.get("storageClass") != "static":
            names.add(node["name"])


def defined_functions(library, nm):
    listing = [nm, "--defined-only", library] if nm else ["nm", "-D", "--defined-only", library]
    symbols = subprocess.run(listing, check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in symbols.splitlines() if line.split()[1:2] in (["T"], ["W"])}


def listed_functions(path):
    with open(path, encoding="utf-8") as file:
        return {line.strip() for line in file if line.strip() and not line.startswith("#")}


def main():
    clang, header, library, list_path, *nm = sys.argv[1:]
    declared = declared_functions(clang, header)
    defined = defined_functions(library, nm[0] if nm else None)
    listed = listed_functions(list_path)
    problems = [
        ("declared in vorpa.h but neither defined by the runtime nor listed", declared - defined - listed),
        ("listed as not defined yet but defined by the runtime (remove from the list)", listed & defined),
        ("listed but not declared in vorpa.h", listed - declared),
    ]
    failed = False
    for title, names in problems:
        if names:
            failed = True
            print(f"{title}:")
            for name in sorted(names):
                print(f"  {name}")
    if failed:
        sys.exit(1)
    print(f"{len(declared)} functions declared, {len(declared & defined)} defined, "
          f"{len(listed)} listed as not defined yet")


main()

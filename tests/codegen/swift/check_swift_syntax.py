#!/usr/bin/env python3
"""Parses Swift sources with tree-sitter's Swift grammar and reports every syntax error: each
ERROR or MISSING node, with its file, line and column. No Swift compiler exists where vorpa is
built, so this is the check that every Swift file the project writes or ships is Swift.

    check_swift_syntax.py PATH...

Each PATH is a .swift file or a directory searched for them. Exits 1 when a file has an error
or no file was found.

The grammar reads a few keywords (await, false, nil, self, super, true, try) as no argument
label, where Swift reads every keyword but `inout` as one, and warns of backquotes around it:
such labels are put in backquotes before the grammar reads the file.
"""

import os
import re
import sys

import tree_sitter
import tree_sitter_swift

PARSER = tree_sitter.Parser(tree_sitter.Language(tree_sitter_swift.language()))


def swift_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, dirs, names in os.walk(path):
                dirs.sort()
                for name in sorted(names):
                    if name.endswith(".swift"):
                        yield os.path.join(root, name)
        else:
            yield path


KEYWORD_LABEL = re.compile(rb"([(,][ \t]*)(await|false|nil|self|super|true|try)([ \t]*:)")


def syntax_errors(source):
    """(line, column, what) of each ERROR and MISSING node, 1-based."""
    tree = PARSER.parse(KEYWORD_LABEL.sub(rb"\1`\2`\3", source))
    errors = []
    stack = [tree.root_node]
    while stack:
        node = stack.pop()
        if node.is_error or node.is_missing:
            line, column = node.start_point
            what = f"missing {node.type}" if node.is_missing else "syntax error"
            errors.append((line + 1, column + 1, what))
            continue
        if node.has_error:
            stack.extend(reversed(node.children))
    return sorted(errors)


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    checked = 0
    failed = 0
    for path in swift_files(argv[1:]):
        with open(path, "rb") as file:
            source = file.read()
        checked += 1
        errors = syntax_errors(source)
        lines = source.decode("utf-8", "replace").split("\n")
        for line, column, what in errors:
            text = lines[line - 1] if line - 1 < len(lines) else ""
            print(f"{path}:{line}:{column}: {what}\n    {text.strip()}")
        failed += bool(errors)
    if checked == 0:
        print("no Swift file found in " + " ".join(argv[1:]))
        return 1
    print(f"{checked - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

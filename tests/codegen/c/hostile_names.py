#!/usr/bin/env python3
"""Writes a copy of a response fixture in which every "Demo" of every text (module, declaration,
facility and type names, Lean types, paths) becomes a name holding the characters that C text
must escape: a comment's end and start, a quote, a backslash, a question mark, a line feed and
a non-ASCII letter.

Usage: hostile_names.py IN.json OUT.json
"""

import json
import sys

HOSTILE = 'D*/e/*m"o\\?\né'


def rename(value):
    if isinstance(value, str):
        return value.replace("Demo", HOSTILE)
    if isinstance(value, list):
        return [rename(item) for item in value]
    if isinstance(value, dict):
        return {rename(key): rename(item) for key, item in value.items()}
    return value


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        document = json.load(source)
    with open(sys.argv[2], "w", encoding="utf-8") as target:
        json.dump(rename(document), target, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()

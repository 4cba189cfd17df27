#!/usr/bin/env python3
"""Checks that Swift packages use nothing newer than the `swift-tools-version` their manifest
declares, by the text of their sources: a package that says 5.9 must build with a Swift 5.9
compiler, and this machine's newer Swift accepts, even in `-swift-version 5`, every library API
it has.

Usage: check_tools_version.py PACKAGE...

PACKAGE is a folder with a Package.swift; every .swift file below it is read, with comments
and string literals taken out. What is covered is the list below: library APIs, attributes and
syntax that came after Swift 5.9, each with the version that brought it. A use that the list
does not name passes unseen; when a newer API is found in a package, it goes into the list.
"""

import pathlib
import re
import sys

# (version, what, pattern) for what came after 5.9.
NEWER = [
    ((5, 10), "nonisolated(unsafe)", r"\bnonisolated\s*\(\s*unsafe\s*\)"),
    ((6, 0), "Optional.take()", r"\.take\(\s*\)"),
    ((6, 0), "the Synchronization module", r"\bimport\s+Synchronization\b"),
    ((6, 0), "Mutex", r"\bMutex\s*<"),
    ((6, 0), "Atomic", r"\bAtomic\s*<"),
    ((6, 0), "Int128 and UInt128", r"\bU?Int128\b"),
    ((6, 0), "typed throws", r"\bthrows\s*\("),
    ((6, 0), "`sending` parameters and results", r"(:|->)\s*sending\b"),
    ((6, 0), "Sequence.count(where:)", r"\.count\(\s*where\s*:"),
    ((6, 0), "RangeSet and indices(where:)", r"\bRangeSet\b|\.indices\(\s*where\s*:"),
    ((6, 0), "String(validating:)", r"\bString\(\s*validating\s*:"),
    ((6, 0), "#isolation", r"#isolation\b"),
    ((6, 0), "isolated(any)", r"\bisolated\s*\(\s*any\s*\)"),
    ((6, 0), "@retroactive", r"@retroactive\b"),
    ((6, 0), "noncopyable generics", r"[<,]\s*\w+\s*:\s*~Copyable"),
    ((6, 0), "pack iteration", r"\bin\s+repeat\s+each\b"),
    ((6, 0), "swiftLanguageModes in a manifest", r"\bswiftLanguageModes\b|\.swiftLanguageMode\("),
    ((6, 2), "InlineArray", r"\bInlineArray\b"),
    ((6, 2), "Span and its kin", r"\b(Raw|Mutable|MutableRaw|Output|UTF8)?Span\s*[<.(]"),
    ((6, 2), "~Escapable", r"~Escapable\b"),
    ((6, 2), "@concurrent", r"@concurrent\b"),
    ((6, 2), "nonisolated(nonsending)", r"\bnonisolated\s*\(\s*nonsending\s*\)"),
    ((6, 2), "Task.immediate", r"\bTask\.immediate\b"),
    ((6, 2), "Task(name:)", r"\bTask\s*\(\s*name\s*:"),
    ((6, 2), "SendableMetatype", r"\bSendableMetatype\b"),
]

TOOLS_VERSION = re.compile(r"^//\s*swift-tools-version\s*:\s*(\d+)\.(\d+)")
# Comments and string literals (single-line and multi-line), which may name anything.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"""(?:\\.|[^\\])*?"""|"(?:\\.|[^"\\\n])*"', re.S)


def tools_version(manifest):
    first = manifest.read_text(encoding="utf-8").splitlines()[0]
    found = TOOLS_VERSION.match(first)
    if not found:
        sys.exit(f"{manifest}: the first line declares no swift-tools-version")
    return int(found.group(1)), int(found.group(2))


def code_lines(path):
    """The file's lines with comments and string literals blanked, line numbers kept."""
    text = path.read_text(encoding="utf-8")
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text).splitlines()


def check(package):
    manifest = package / "Package.swift"
    declared = tools_version(manifest)
    problems = []
    files = sorted(package.rglob("*.swift"))
    for path in files:
        if ".build" in path.parts:
            continue
        for number, line in enumerate(code_lines(path), 1):
            for version, what, pattern in NEWER:
                if version > declared and re.search(pattern, line):
                    problems.append(
                        f"{path}:{number}: {what} needs Swift {version[0]}.{version[1]}, but "
                        f"{manifest} declares swift-tools-version {declared[0]}.{declared[1]}")
    return len(files), problems


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    problems = []
    for folder in sys.argv[1:]:
        count, found = check(pathlib.Path(folder))
        problems += found
        print(f"{folder}: {count} Swift files against their declared tools version")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()

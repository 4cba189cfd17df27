"""Checks that includes point down a table of layers.

The first Markdown table of a file lists folders in its first column, from the bottom up; the
folders named in one row make one layer. A C or C++ file may include headers of its own folder
and of the layers listed before its own, never one of a later layer or of another folder of its
own layer. A file belongs to the longest folder of the table that holds it, so a folder and one
of its subfolders can be different layers."""

import pathlib
import re

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)
FOLDER = re.compile(r"`([a-z0-9_./-]+/)`")
SOURCE_SUFFIXES = (".h", ".cpp", ".c")


def table_rows(markdown):
    """The first cells of the first table of `markdown` (a path) that name folders, in order:
    each the list of folders that cell names."""
    rows = []
    for line in markdown.read_text(encoding="utf-8").splitlines():
        if not line.startswith("|"):
            if rows:
                break
            continue
        folders = FOLDER.findall(line.split("|")[1])
        if folders:
            rows.append(folders)
    return rows


def includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8"))


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


class Layers:
    """The layers of `table` (a Markdown file under `root`) for the includes that start with
    `prefix`, which also goes before every folder the table names."""

    def __init__(self, root, table, prefix=""):
        self.root = root
        self.table = table.relative_to(root).as_posix()
        self.prefix = prefix
        self.rows = table_rows(table)
        if not self.rows:
            raise SystemExit(f"{self.table}: no table of folders (rows starting with | `name/` |)")
        self.rank = {prefix + folder: index
                     for index, row in enumerate(self.rows) for folder in row}

    def folder_of(self, relative):
        """The longest folder of the table that holds `relative`, or None."""
        holders = [folder for folder in self.rank if relative.startswith(folder)]
        return max(holders, key=len) if holders else None

    def problems(self, path, may_include=lambda source, header: False):
        """What is wrong with the includes of `path`: the headers of the tree under `prefix`
        that it includes from above its layer or beside it, unless `may_include(source,
        header)` (both relative to the root) allows one. Headers that are not files of the tree
        (the system's, libraries', generated ones) are no layer's."""
        relative = path.relative_to(self.root).as_posix()
        folder = self.folder_of(relative)
        if folder is None:
            return [f"{relative}: not in a folder of {self.table}"]
        found = []
        for header in includes(path):
            if (not header.startswith(self.prefix) or not (self.root / header).is_file()
                    or may_include(relative, header)):
                continue
            target = self.folder_of(header)
            if target is None:
                found.append(f"{relative} includes {header}, which is not in a folder of "
                             f"{self.table}")
            elif self.rank[target] > self.rank[folder]:
                found.append(f"{relative} includes {header}: {target} is above {folder} in "
                             f"{self.table}")
            elif self.rank[target] == self.rank[folder] and target != folder:
                found.append(f"{relative} includes {header}: {target} and {folder} are one "
                             f"layer of {self.table}, beside each other")
        return found

    def order(self):
        return " < ".join(", ".join(row) for row in self.rows)


def report(problems, holding):
    """Prints every problem, or `holding` when there is none; returns the exit status."""
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(holding)
    return 0

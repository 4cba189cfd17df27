#!/usr/bin/env python3
"""docs/commands.md lists what `vorpa-dist local DIR` writes, in the table whose first column is
"entry of `DIR`": a fresh distribution holds exactly the entries of that table, each a
directory where the table writes it with a trailing `/`, and every path the row names (a span
with `/` or a file suffix) inside it. `VERSION` holds the version its row names.

Usage: distribution_entries_test.py SOURCE_DIR VORPA_DIST HAS_WASM_RUNTIME

HAS_WASM_RUNTIME (1 or 0) says whether the build has the runtime for wasm32-wasip1,
without which the distribution has no `wasm/`.
"""
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HEADER = "entry of `DIR`"
SPAN = re.compile(r"`([^`]+)`")
# A span that names a path rather than a package or a module: it has a folder or a suffix.
PATH = re.compile(r"/|\.[A-Za-z]+$")


def documented_entries(page):
    """{entry: the row's second cell} of the table headed HEADER in `page` (a path)."""
    rows, inside = {}, False
    for line in page.read_text(encoding="utf-8").splitlines():
        if not line.startswith("|"):
            if inside:
                break
            continue
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if cells[0] == HEADER:
            inside = True
        elif inside and not set(cells[0]) <= set("-: "):
            (entry,) = SPAN.findall(cells[0])
            rows[entry] = cells[1]
    if not rows:
        raise SystemExit(f"{page} has no table headed `{HEADER}`")
    return rows


class DistributionEntries(unittest.TestCase):
    source = vorpa_dist = None
    has_wasm = True

    @classmethod
    def setUpClass(cls):
        cls.rows = documented_entries(cls.source / "docs/commands.md")
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dist = Path(cls.scratch.name) / "dist"
        subprocess.run([cls.vorpa_dist, "local", cls.dist], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_the_table_lists_every_entry_and_no_other(self):
        written = {path.name + ("/" if path.is_dir() else "") for path in self.dist.iterdir()}
        documented = set(self.rows)
        if not self.has_wasm:
            documented.discard("wasm/")
        self.assertEqual(written, documented)

    def test_the_paths_a_row_names_are_there(self):
        for entry, holds in self.rows.items():
            if not (self.dist / entry).is_dir():
                continue
            for span in SPAN.findall(holds):
                if PATH.search(span):
                    with self.subTest(entry=entry, path=span):
                        self.assertTrue((self.dist / entry / span).exists(),
                                        f"{entry}{span} is not in the distribution")

    def test_version_holds_the_version_its_row_names(self):
        version = (self.dist / "VERSION").read_text().strip()
        self.assertIn(version, SPAN.findall(self.rows["VERSION"]))


class TableReading(unittest.TestCase):
    def test_reads_the_table_under_its_header_and_no_other(self):
        with tempfile.TemporaryDirectory() as scratch:
            page = Path(scratch) / "page.md"
            page.write_text("| a | b |\n|---|---|\n| `x` | y |\n\ntext\n\n"
                            f"| {HEADER} | what |\n|---|---|\n| `VERSION` | `1.0` |\n"
                            "| `go/` | `go.mod` |\n\n| `later` | z |\n")
            self.assertEqual(documented_entries(page), {"VERSION": "`1.0`", "go/": "`go.mod`"})

    def test_a_page_without_the_table_is_an_error(self):
        with tempfile.TemporaryDirectory() as scratch:
            page = Path(scratch) / "page.md"
            page.write_text("no table\n")
            with self.assertRaises(SystemExit):
                documented_entries(page)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    DistributionEntries.source = Path(sys.argv[1])
    DistributionEntries.vorpa_dist = sys.argv[2]
    DistributionEntries.has_wasm = sys.argv[3] == "1"
    unittest.main(argv=sys.argv[:1])

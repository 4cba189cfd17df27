#!/usr/bin/env python3
"""Every relative link of README.md and docs/*.md leads somewhere: the file or directory it
names exists, and its #anchor is a heading of the page as GitHub names headings (lower case,
punctuation dropped, spaces as hyphens, a repeated heading's anchor suffixed -1, -2, ...).
Links inside code (fenced blocks, `spans`) are text, not links.

Usage: links_test.py SOURCE_DIR
"""
import re
import sys
import tempfile
import unittest
from pathlib import Path

LINK = re.compile(r"(?<!!)\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def prose_lines(text, keep_code_spans=False):
    """(number, line) of the lines outside fenced code blocks, code spans blanked unless kept."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        marker = re.match(r"\s*(```+|~~~+)", line)
        if marker:
            if fence is None:
                fence = marker.group(1)
            elif marker.group(1).startswith(fence):
                fence = None
            continue
        if fence is None:
            yield number, line if keep_code_spans else re.sub(r"(`+)(?:(?!\1).)+?\1", "", line)


def slug(heading):
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).strip().lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(page):
    found, seen = set(), {}
    for _, line in prose_lines(page.read_text(), keep_code_spans=True):
        heading = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if heading:
            name = slug(heading.group(1))
            count = seen.get(name, 0)
            seen[name] = count + 1
            found.add(name if count == 0 else f"{name}-{count}")
    return found


def paragraphs(text):
    """(first line number, text) of each run of prose lines, since a link may wrap."""
    start, lines = None, []
    for number, line in [*prose_lines(text), (None, "")]:
        if line.strip() and (start is None or number == start + len(lines)):
            start = number if start is None else start
            lines.append(line)
            continue
        if lines:
            yield start, " ".join(lines)
        start, lines = (number, [line]) if line.strip() else (None, [])


def broken_links(page):
    """(line number, target, reason) for each relative link of `page` that leads nowhere."""
    broken = []
    for number, paragraph in paragraphs(page.read_text()):
        for target in LINK.findall(paragraph):
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue
            path, _, anchor = target.partition("#")
            destination = (page.parent / path).resolve() if path else page
            if not destination.exists():
                broken.append((number, target, "no such file"))
            elif anchor and destination.suffix == ".md" and anchor not in anchors(destination):
                broken.append((number, target, f"no heading #{anchor} in {destination.name}"))
    return broken


class Links(unittest.TestCase):
    def test_every_link_of_the_docs_resolves(self):
        source = Path(sys.argv[1]).resolve()
        pages = [source / "README.md", *sorted((source / "docs").glob("*.md"))]
        for page in pages:
            with self.subTest(page=str(page.relative_to(source))):
                self.assertEqual(broken_links(page), [])

    def test_anchors_are_named_as_github_names_them(self):
        for heading, expected in [
            ("Quick start", "quick-start"),
            ("`vorpa setup`, `prepare`, `ir` and `inspect`", "vorpa-setup-prepare-ir-and-inspect"),
            ("`vorpa runtime` and `vorpa-dist local`", "vorpa-runtime-and-vorpa-dist-local"),
            ("Threads (`Send`, `Sync`)", "threads-send-sync"),
            ("The [Vorpa](x.md) library", "the-vorpa-library"),
            ("snake_case names", "snake_case-names"),
        ]:
            with self.subTest(heading=heading):
                self.assertEqual(slug(heading), expected)

    def test_a_link_that_leads_nowhere_is_found(self):
        with tempfile.TemporaryDirectory() as folder:
            page = Path(folder) / "page.md"
            (Path(folder) / "other.md").write_text("# Other\n## Part\n## Part\n")
            page.write_text("# Page\n"
                            "[fine](other.md#part-1) [fine](#page) [web](https://x.invalid/a#b)\n"
                            "`[in code](missing.md)`\n"
                            "```\n[in a block](missing.md)\n```\n"
                            "[gone](missing.md) [bad anchor](other.md#part-2) [a\n"
                            "wrapped one](#nowhere)\n")
            self.assertEqual([(target, reason) for _, target, reason in broken_links(page)],
                             [("missing.md", "no such file"),
                              ("other.md#part-2", "no heading #part-2 in other.md"),
                              ("#nowhere", "no heading #nowhere in page.md")])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

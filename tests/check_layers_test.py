#!/usr/bin/env python3
"""Runs check_layers.py on small trees: a namespace of another folder fails it."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name("check_layers.py")

TABLE = """| folder | what it holds |
|---|---|
| `config/` | records |
| `codegen/core/` | shared |
| `codegen/c/` | C |
| `cli/` | entry |
"""

# (file, namespace it declares, the problem check_layers.py reports or None)
CASES = [
    ("config/a.h", "vorpa::config", None),
    ("config/a.h", "vorpa::config::toml_reading", None),
    ("codegen/core/a.h", "vorpa::codegen", None),
    ("codegen/c/a.cpp", "vorpa::codegen::c::detail", None),
    ("config/a.h", "vorpa::cli",
     "config/a.h declares namespace vorpa::cli, which is cli/'s, not config/'s"),
    ("codegen/core/a.h", "vorpa::codegen::c",
     "codegen/core/a.h declares namespace vorpa::codegen::c, which is codegen/c/'s, not "
     "codegen/core/'s"),
    ("cli/a.cpp", "vorpa::elsewhere",
     "cli/a.cpp declares namespace vorpa::elsewhere, which names no folder"),
]


def check(file, namespace):
    with tempfile.TemporaryDirectory() as directory:
        root = pathlib.Path(directory)
        (root / "docs").mkdir()
        (root / "docs" / "architecture.md").write_text(TABLE, encoding="utf-8")
        for folder in ("config", "codegen/core", "codegen/c", "cli"):
            (root / folder).mkdir(parents=True)
        (root / file).write_text(f"namespace {namespace} {{\nint x;\n}}\n", encoding="utf-8")
        return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True,
                              check=False)


class NamespaceTest(unittest.TestCase):
    def test_namespaces_follow_folders(self):
        for file, namespace, problem in CASES:
            with self.subTest(file=file, namespace=namespace):
                result = check(file, namespace)
                if problem is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, problem + "\n")


if __name__ == "__main__":
    unittest.main()

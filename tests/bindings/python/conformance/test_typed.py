"""Both packages a host imports carry the marker of a typed package, so that a type checker
(`mypy --strict`, pyright) reads their annotations instead of refusing the import; and the
annotations take what the functions take: buffers where a ByteArray or a FloatArray is passed."""

import importlib.resources
import subprocess
import sys

import pytest

# What the docs promise a ByteArray and a FloatArray argument may be.
ACCEPTED = """import array
import typing

import conformance


def main() -> None:
    data: bytes = conformance.push_byte(b"ab", 1)
    conformance.push_byte(bytearray(b"ab"), 1)
    conformance.push_byte(memoryview(b"ab"), 1)
    conformance.push_byte(array.array("B", b"ab"), 1)
    floats: typing.List[float] = conformance.push_float([0.5, 1], 1.0)
    conformance.push_float((0.5,), 1.0)
    conformance.push_float(array.array("d", [0.5]), 1.0)
    print(data, floats)
"""

# numpy's annotations give its arrays the buffer protocol from Python 3.12 on.
NUMPY = """
import numpy


def arrays() -> None:
    conformance.push_byte(numpy.zeros(2, dtype=numpy.uint8), 1)
    conformance.push_float(numpy.array([0.5]), 1.0)
"""

# And what they refuse.
REFUSED = """import conformance

conformance.push_byte("ab", 1)
"""


@pytest.mark.parametrize("package", ["vorpa_py", "conformance"])
def test_the_installed_package_is_typed(package):
    assert importlib.resources.files(package).joinpath("py.typed").is_file()


def mypy(version):
    return [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--python-version",
            version]


def pyright(version):
    # basedpyright's wheel carries pyright's own checker; pyright's wheel fetches it from npm.
    return [sys.executable, "-m", "basedpyright", "--pythonpath", sys.executable,
            "--pythonversion", version]


# Each checker for the oldest Python it checks (mypy's is 3.10, the packages' 3.9) and 3.12.
CHECKERS = {
    "mypy 3.10": mypy("3.10"),
    "mypy 3.12": mypy("3.12"),
    "pyright 3.9": pyright("3.9"),
    "pyright 3.12": pyright("3.12"),
}


def check(checker, tmp_path, name, text):
    source = tmp_path / name
    source.write_text(text)
    # pyright's own rules, not the stricter ones basedpyright adds by default.
    (tmp_path / "pyrightconfig.json").write_text('{ "typeCheckingMode": "standard" }\n')
    return subprocess.run([*CHECKERS[checker], str(source)], cwd=tmp_path, capture_output=True,
                          text=True, timeout=300)


@pytest.mark.parametrize("checker", CHECKERS)
def test_type_checkers_take_the_arguments_the_functions_take(checker, tmp_path):
    text = ACCEPTED + (NUMPY if checker.endswith("3.12") else "")
    run = check(checker, tmp_path, "accepted.py", text)
    assert run.returncode == 0, run.stdout + run.stderr
    run = check(checker, tmp_path, "refused.py", REFUSED)
    assert run.returncode != 0 and "push_byte" in run.stdout, run.stdout + run.stderr

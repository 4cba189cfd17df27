"""A module and the compiled program it loads are one build of one program. A module regenerated
over a library left from an earlier build (an editable install), or reloaded after its package
was reinstalled while the process keeps the library it loaded first (a notebook's
`importlib.reload`), says so and what to do, instead of running the other program."""

import os
import re
import shutil
import subprocess
import sys

import conformance

IDENTITY = re.compile(r'vorpa_py\.Program\(_library\(\), "[^"]*", "[^"]*", "([0-9a-f]{64})"\)')
NEW = "0123456789abcdef" * 4  # the identity of the program as regenerated


def installed_copy(directory):
    """A copy of the installed package in DIRECTORY, first on the path of a Python run there:
    the module's file, its library's file and the program's identity."""
    copy = directory / "conformance"
    shutil.copytree(os.path.dirname(conformance.__file__), copy,
                    ignore=shutil.ignore_patterns("__pycache__"))
    module = copy / "__init__.py"
    (library,) = [name for name in os.listdir(copy) if name.startswith("libconformance_lean")]
    return module, copy / library, IDENTITY.search(module.read_text()).group(1)


def regenerate(module, identity):
    module.write_text(module.read_text().replace(identity, NEW))


def reinstall(library, identity):
    # pip puts a new file in place of the old one.
    data = library.read_bytes()
    assert data.count(identity.encode()) == 1
    replacement = library.with_suffix(".new")
    replacement.write_bytes(data.replace(identity.encode(), NEW.encode()))
    os.replace(replacement, library)


def python(directory, code):
    env = dict(os.environ, PYTHONPATH=str(directory), PYTHONDONTWRITEBYTECODE="1")
    run = subprocess.run([sys.executable, "-c", code], cwd=directory, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return run.stdout


def test_a_module_reloaded_after_a_reinstall_asks_for_a_restart(tmp_path):
    module, library, identity = installed_copy(tmp_path)
    out = python(tmp_path, f"""
import importlib, pathlib, sys
sys.path.append({os.path.dirname(os.path.abspath(__file__))!r})
import conformance
import test_stale_program as stale
import conformance_host
assert conformance.__file__ == {str(module)!r}
conformance.set_store(conformance_host.Store())
assert conformance.add_nat(1, 2) == 3
stale.regenerate(pathlib.Path({str(module)!r}), {identity!r})
stale.reinstall(pathlib.Path({str(library)!r}), {identity!r})
try:
    importlib.reload(conformance)
except ImportError as error:
    print(error)
""")
    assert out == (
        f"{library} holds another program than this module was generated for (program {NEW}, "
        f"loaded: program {identity}): the library this process loaded before stays loaded, "
        f"restart the interpreter to run the new one\n")
    # A new interpreter runs the new build.
    assert python(tmp_path, "import conformance\n"
                            "print(conformance._program)\n") == f"<vorpa_py.Program {library}>\n"


def test_a_module_regenerated_over_an_old_library_asks_for_a_rebuild(tmp_path):
    module, library, identity = installed_copy(tmp_path)
    regenerate(module, identity)
    out = python(tmp_path, """
try:
    import conformance
except ImportError as error:
    print(error)
""")
    assert out == (
        f"{library} holds another program than this module was generated for (program {NEW}, "
        f"library: program {identity}): rebuild the package (install it again with pip)\n")

"""The host side of vorpa_py against the runtime library it carries: the dispatch entry point
that runs Python functions for Lean, and the handles that Python objects own."""

import copy
import ctypes
import os
import pickle
import shutil
import subprocess

import pytest

import vorpa_py as v
from deep_types import TREE, Leaf, Node, left_tree, tree_depth
from vorpa_py import callbacks, library

# A copy without its library cannot test the host side: that is a failure, never a skip that a
# test run would count as passed.
_library_path = os.path.join(library.RUNTIME_DIR, "lib", library.LIBRARY_NAME)
if not os.path.isfile(_library_path):
    pytest.fail(f"vorpa_py is not assembled with its runtime library: {_library_path} is missing",
                pytrace=False)


def dispatch(callback, *args):
    """Calls the installed dispatch entry point as the runtime does: the status and the bytes."""
    data = b"".join(args)
    out = library.Buffer()
    dispatch_entry = callbacks._entry_points[0]
    status = dispatch_entry(callback, data or None, len(data), ctypes.byref(out))
    return status, library.take_bytes(out)


def argument(descriptor, value):
    w = v.Writer()
    descriptor.encode(w, value)
    return bytes(w.buf)


@pytest.fixture
def registered():
    ids = []

    def register(function, params, returns, where=None):
        callback = callbacks.register(function, params, returns, None, where)
        ids.append(callback)
        return callback

    yield register
    for callback in ids:
        callbacks.release(callback)


def test_a_value_operation_answers_its_encoded_result(registered):
    callback = registered(lambda n, s: s * n, [v.NAT, v.STRING], v.value(v.STRING))
    status, answer = dispatch(callback, argument(v.NAT, 3), argument(v.STRING, "ab"))
    assert status == library.OK
    assert answer == argument(v.STRING, "ababab")


def test_an_io_operation_that_raises_fails_with_the_exceptions_text(registered):
    def fail():
        raise ValueError("the disk is full")

    callback = registered(fail, [], v.io(v.UNIT))
    assert dispatch(callback) == (library.FAILED, b"the disk is full")
    callback = registered(lambda: 1 / 0, [], v.value(v.UNIT))
    assert dispatch(callback) == (library.FAILED, b"ZeroDivisionError: division by zero")
    callback = registered(lambda: (_ for _ in ()).throw(v.LeanIOError("gone")), [], v.io(v.UNIT))
    assert dispatch(callback) == (library.FAILED, b"gone")
    callback = registered(lambda: 5, [], v.io(v.UINT8))
    assert dispatch(callback) == (library.OK, b"\x01\x05")


def test_an_eio_operation_fails_with_a_value_of_its_error_type(registered):
    def fail(code):
        raise v.LeanEIOError(code + 1)

    callback = registered(fail, [v.UINT8], v.eio(v.UINT8, v.STRING))
    assert dispatch(callback, b"\x07") == (library.OK, b"\x00\x08")


def test_arguments_that_do_not_read_fail_the_call(registered):
    callback = registered(lambda n: n, [v.UINT32], v.value(v.UINT32))
    status, message = dispatch(callback, b"\x01\x02")
    assert status == library.FAILED
    assert message == b"MalformedError: wire data ends after 2 bytes; 4 more expected"
    assert dispatch(callback, b"\x01\x02\x03\x04\x05")[0] == library.FAILED
    assert dispatch(2**63)[0] == library.FAILED


def test_a_python_function_takes_and_answers_values_of_any_depth(registered):
    callback = registered(lambda tree: Node(tree, 2, Leaf()), [TREE], v.io(TREE))
    status, answer = dispatch(callback, argument(TREE, left_tree(100_000)))
    assert status == library.OK
    r = v.Reader(answer)
    assert r.u8() == 1
    assert tree_depth(TREE.decode(r)) == 100_001
    r.finish()


def test_the_runtime_counts_references_to_callbacks(registered):
    callback = registered(lambda: None, [], v.value(v.UNIT))
    before = v.live_callbacks()
    retain, release = callbacks._entry_points[1], callbacks._entry_points[2]
    retain(callback)
    release(callback)
    assert v.live_callbacks() == before
    release(callback)
    assert v.live_callbacks() == before - 1
    assert dispatch(callback)[0] == library.FAILED


def test_handles_that_are_not_live_are_refused_and_released_objects_are_dead():
    callbacks.install()
    callbacks.install()  # once per process, whatever the number of calls
    before = v.live_handles()
    held = v.Opaque(2**62)
    assert v.live_handles() == before + 1
    with pytest.raises(v.MalformedError, match=f"^{2**62} is not a live handle$"):
        copy.copy(held)
    with pytest.raises(TypeError, match="cannot be pickled"):
        pickle.dumps(held)
    held.release()
    held.release()
    assert v.live_handles() == before
    with pytest.raises(v.MalformedError, match="was released: its handle is dead"):
        v.OPAQUE.encode(v.Writer(), held)
    assert "released" in repr(held)
    with pytest.raises(v.MalformedError, match="0 is never a handle"):
        v.Opaque(0)
    assert v.live_handles() == before


def test_cmake_dir_holds_the_runtimes_cmake_package():
    directory = v.cmake_dir()
    assert os.path.isfile(os.path.join(directory, "vorpaConfig.cmake"))
    with open(os.path.join(directory, "vorpaConfigVersion.cmake")) as config:
        assert f'"{v.__version__}"' in config.read()


MAIN = r"""
#include <stddef.h>
#include <stdint.h>
#include <string.h>
const void *demo_types(void) { return NULL; }
const char *demo_identity(void) { return "one"; }
/* The exit code tells what arrived: the count, then each argument's byte length. */
int32_t demo_run_main(size_t argc, const char *const *argv) {
    int32_t code = (int32_t)argc;
    for (size_t i = 0; i < argc; ++i) code = code * 10 + (int32_t)strlen(argv[i]);
    return code;
}
"""


@pytest.mark.skipif(shutil.which("cc") is None, reason="no C compiler")
def test_run_main_passes_its_arguments_as_utf8(tmp_path):
    source = tmp_path / "main.c"
    source.write_text(MAIN)
    library_path = tmp_path / "libdemo.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(library_path), str(source)], check=True)
    program = v.Program(str(library_path), "demo_types", "demo_identity", "one")
    assert program.run_main("demo_run_main", []) == 0
    assert program.run_main("demo_run_main", ["é", "", "abc"]) == 3 * 1000 + 2 * 100 + 0 + 3
    with pytest.raises(v.MalformedError, match="cannot hold a NUL character"):
        program.run_main("demo_run_main", ["a\0b"])
    with pytest.raises(v.MalformedError, match="lone surrogate"):
        program.run_main("demo_run_main", ["\udc80"])
    with pytest.raises(TypeError, match="main takes a list of str"):
        program.run_main("demo_run_main", [b"x"])
    with pytest.raises(ImportError, match="has no symbol absent"):
        program.run_main("absent", [])


def build_library(directory, name, identity):
    """A program library at DIRECTORY/NAME whose identity is `identity` (None: without one),
    put in place as pip does, as a new file over the old."""
    source = directory / "identity.c"
    source.write_text('const void *demo_types(void) { return 0; }\n' + (
        f'const char *demo_identity(void) {{ return "{identity}"; }}\n' if identity else ""))
    built = directory / "built.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(built), str(source)], check=True)
    os.replace(built, directory / name)
    return str(directory / name)


@pytest.mark.skipif(shutil.which("cc") is None, reason="no C compiler")
def test_a_module_runs_only_the_program_it_was_generated_for(tmp_path):
    # A module regenerated over a library left from another build, or without an identity.
    for identity, found in (("one", "program one"), (None, "a library without an identity")):
        path = build_library(tmp_path, f"libstale{identity}.so", identity)
        with pytest.raises(ImportError) as refused:
            v.Program(path, "demo_types", "demo_identity", "two")
        assert str(refused.value) == (
            f"{path} holds another program than this module was generated for (program two, "
            f"library: {found}): rebuild the package (install it again with pip)")
    # Reinstalled and reloaded: the process keeps the library it loaded first.
    path = build_library(tmp_path, "libreloaded.so", "one")
    v.Program(path, "demo_types", "demo_identity", "one")
    build_library(tmp_path, "libreloaded.so", "two")
    with pytest.raises(ImportError) as refused:
        v.Program(path, "demo_types", "demo_identity", "two")
    assert str(refused.value) == (
        f"{path} holds another program than this module was generated for (program two, "
        f"loaded: program one): the library this process loaded before stays loaded, restart "
        f"the interpreter to run the new one")
    # The module of the program that stays loaded still loads.
    v.Program(path, "demo_types", "demo_identity", "one")


def test_a_wrong_answer_names_the_facility_and_the_operation(registered):
    where = "the facility demo.store's operation get"
    callback = registered(lambda: "x", [], v.value(v.NAT), where)
    assert dispatch(callback) == (
        library.FAILED,
        b"TypeError: the facility demo.store's operation get: the answer: 'x' is not a Nat: "
        b"expected an int, got str")
    callback = registered(lambda: [1, -1], [], v.io(v.list_of(v.NAT)), where)
    assert dispatch(callback) == (
        library.FAILED,
        b"the facility demo.store's operation get: the answer at [1]: -1 is out of range for Nat")

    def fail():
        raise v.LeanEIOError(-3)

    callback = registered(fail, [], v.eio(v.NAT, v.UNIT), where)
    assert dispatch(callback) == (
        library.FAILED,
        b"MalformedError: the facility demo.store's operation get: the answer: -3 is out of range "
        b"for Nat")
    # A Python function passed to Lean as a value names its own refusal.
    callback = registered(lambda: "x", [], v.value(v.NAT), None)
    assert dispatch(callback) == (
        library.FAILED, b"TypeError: 'x' is not a Nat: expected an int, got str")


def test_an_implementation_without_a_method_is_refused_naming_it():
    class Half:
        def get(self, key):
            return None

        put = 5

    with pytest.raises(v.MissingFacilityError) as refused:
        v.check_facility(Half(), "demo.store", ("get", "put"))
    assert str(refused.value) == (
        "the facility demo.store has no implementation of its operation put: "
        "test_an_implementation_without_a_method_is_refused_naming_it.<locals>.Half.put is a int, "
        "not a method")
    with pytest.raises(v.MissingFacilityError) as refused:
        v.check_facility(object(), "demo.store", ("get", "put"))
    assert str(refused.value) == (
        "the facility demo.store has no implementation of its operation get: object has no "
        "method get")
    assert (refused.value.facility, refused.value.operation) == ("demo.store", "get")


def test_replacing_a_callbacks_function_keeps_its_id_and_drops_the_old_one(registered):
    import gc
    import weakref

    class Implementation:
        def __init__(self, answer):
            self.answer = answer

        def get(self):
            return self.answer

    first = Implementation(1)
    dropped = weakref.ref(first)
    callback = registered(first.get, [], v.value(v.NAT), None)
    live = v.live_callbacks()
    for answer in range(2, 1002):
        callbacks.replace(callback, Implementation(answer).get)
    del first
    gc.collect()
    assert dropped() is None
    assert v.live_callbacks() == live
    assert dispatch(callback) == (library.OK, argument(v.NAT, 1001))

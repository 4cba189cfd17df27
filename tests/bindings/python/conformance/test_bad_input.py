"""What the Python binding does with input it cannot pass, handles that are gone, facilities
that fail or are missing, and async handlers that fail: errors that name the argument and the
Lean type, raised before any Lean code runs."""

import asyncio
import re
import subprocess
import sys

import numpy
import pytest

import conformance
import conformance_host as host
import vorpa_py


class RecordingStore(host.Store):
    def __init__(self):
        super().__init__()
        self.calls = 0

    def get(self, key):
        self.calls += 1
        return super().get(key)

    def put(self, key, value):
        self.calls += 1
        super().put(key, value)


class Claims(list):
    """A list whose len() says another count than iterating it gives."""

    def __init__(self, items, claimed):
        super().__init__(items)
        self.claimed = claimed

    def __len__(self):
        return self.claimed


@pytest.fixture
def store():
    installed = RecordingStore()
    conformance.set_store(installed)
    return installed


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: conformance.add_nat("12", 1), TypeError,
         "conformance.add_nat: argument `a`: '12' is not a Nat: expected an int, got str"),
        (lambda: conformance.add_nat(1, -1), vorpa_py.MalformedError,
         "conformance.add_nat: argument `b`: -1 is out of range for Nat"),
        (lambda: conformance.add_uint8(256, 0), vorpa_py.MalformedError,
         "conformance.add_uint8: argument `a`: 256 is out of range for UInt8"),
        (lambda: conformance.add_int64(1, 2**63), vorpa_py.MalformedError,
         "argument `b`: 9223372036854775808 is out of range for Int64"),
        (lambda: conformance.negate(1), TypeError,
         "conformance.negate: argument `b`: 1 is not a Bool: expected a bool (or a numpy.bool), got "
         "int"),
        (lambda: conformance.greet(b"ada"), TypeError,
         "argument `name`: b'ada' is not a String: expected a str, got bytes"),
        (lambda: conformance.greet("\ud800"), vorpa_py.MalformedError,
         "argument `name`: '\\ud800' is not a String: it holds a lone surrogate"),
        (lambda: conformance.char_code("ab"), TypeError,
         "argument `c`: 'ab' is not a Char: expected a str of one character"),
        (lambda: conformance.bump("3", 1), TypeError, "argument `o`: '3' is not a Nat"),
        (lambda: conformance.swap((1, 2)), TypeError, "argument `p[1]`: 2 is not a String"),
        (lambda: conformance.double_all([1, None]), TypeError,
         "argument `xs[1]`: None is not a Nat"),
        (lambda: conformance.push_float([1.0, "x"], 1.0), TypeError,
         "conformance.push_float: argument `floats[1]`: 'x' is not a Float: expected a real "
         "number"),
        (lambda: conformance.push_float([1.0, 2.0, True], 1.0), TypeError,
         "conformance.push_float: argument `floats[2]`: True is not a Float"),
        (lambda: conformance.push_float([10**400], 1.0), vorpa_py.MalformedError,
         "conformance.push_float: argument `floats[0]`: 1000"),
        (lambda: conformance.push_float(bytearray(16), 1.0), TypeError,
         "conformance.push_float: argument `floats`: bytearray(b'\\x00\\x00"),
        (lambda: conformance.push_float(numpy.arange(3), 1.0), TypeError,
         "argument `floats`: array([0, 1, 2]) is not a FloatArray: expected a list of real "
         "numbers, or a one-dimensional C-contiguous buffer of float64 or float32, got "
         "numpy.ndarray of format 'l'"),
        (lambda: conformance.mul_float(numpy.True_, 1.0), TypeError,
         "conformance.mul_float: argument `a`: np.True_ is not a Float: expected a real number "
         "(float, int, numpy.float32, ...; not a bool), got numpy.bool"),
        (lambda: conformance.add_nat(numpy.True_, 1), TypeError,
         "argument `a`: np.True_ is not a Nat: expected an int, got numpy.bool"),
        (lambda: conformance.push_byte(numpy.zeros(8, dtype=numpy.uint8)[::2], 1),
         vorpa_py.MalformedError, "conformance.push_byte: argument `bytes`: array([0, 0, 0, 0], "
         "dtype=uint8) is not a ByteArray: expected bytes or another C-contiguous buffer"),
        # One unit claimed as a million would reach Lean as a million units.
        (lambda: conformance.first_unit(Claims([None], 10**6)), vorpa_py.MalformedError,
         "conformance.first_unit: argument `xs`: a List whose len() is 1000000 held 1 elements "
         "when iterated"),
        (lambda: conformance.double_all(Claims([1, 2, 3], 2)), vorpa_py.MalformedError,
         "conformance.double_all: argument `xs`: a List whose len() is 2 held 3 elements"),
        # Units take no bytes on the wire but cost Lean an object each: one input holds at most
        # 2^20 of them, in all its lists and arrays together.
        (lambda: conformance.first_unit([None] * (2**20 + 1)), vorpa_py.MalformedError,
         "conformance.first_unit: argument `xs`: a count of 1048577 elements that take no bytes "
         "exceeds the 1048576 such elements that one input may hold"),
        (lambda: conformance.push_unit([None] * (2**20 + 1)), vorpa_py.MalformedError,
         "conformance.push_unit: argument `xs`: a count of 1048577 elements that take no bytes"),
        (lambda: conformance.rebox(vorpa_py.list_of(vorpa_py.pair(vorpa_py.UNIT, vorpa_py.UNIT)),
                                   [(None, None)] * 2**19,
                                   conformance.Box([(None, None)] * (2**19 + 1), 1)),
         vorpa_py.MalformedError,
         "conformance.rebox: argument `b.value`: a count of 524289 elements that take no bytes "
         "exceeds the 1048576 such elements that one input may hold"),
        (lambda: conformance.mirror(5), vorpa_py.MalformedError,
         "conformance.mirror: argument `t`: 5 is not a Conformance.Tree"),
        (lambda: conformance.translate(conformance.Point(1.0, 2.0, 3), 1.0), TypeError,
         "argument `p.tag`: 3 is not a String"),
        (lambda: conformance.counter_value(object()), vorpa_py.MalformedError,
         "argument `c`: <object object at"),
        (lambda: conformance.rebox(int, 1, conformance.Box(1, 1)), TypeError,
         "conformance.rebox: argument `type_a`: <class 'int'> is not a vorpa_py.Type"),
        (lambda: conformance.rebox(vorpa_py.NAT, "x", conformance.Box(1, 1)), TypeError,
         "conformance.rebox: argument `x`: 'x' is not a Nat"),
        (lambda: conformance.apply_twice(5, 1), TypeError,
         "argument `f`: 5 is not a function: expected a callable"),
        (lambda: conformance.remember(5, 1), TypeError,
         "conformance.remember: argument `key`: 5 is not a String"),
    ],
)
def test_a_value_lean_cannot_take_is_refused_before_lean_runs(store, call, error, message):
    live = vorpa_py.live_callbacks()
    with pytest.raises(error) as refused:
        call()
    assert message in str(refused.value)
    assert store.calls == 0
    assert vorpa_py.live_callbacks() == live
    # The program works on.
    assert conformance.double_all([1, 2]) == [2, 4]


class UnitsClaimed(vorpa_py.Type):
    """A List Unit descriptor that writes a count of 2^32 - 1 without counting it: what only
    the runtime then refuses."""

    def expr(self):
        return vorpa_py.list_of(vorpa_py.UNIT).expr()

    def encode(self, w, v):
        w.u32(2**32 - 1)


def test_a_count_that_only_the_runtime_refuses_names_the_function(store):
    with pytest.raises(vorpa_py.MalformedError) as refused:
        conformance.rebox(UnitsClaimed(), None, conformance.Box(None, 1))
    assert str(refused.value) == (
        "conformance.rebox: a count of 4294967295 elements that take no bytes exceeds the "
        "1048576 such elements that one input may hold")
    assert conformance.first_unit([None] * 2**20) is not None
    assert conformance.double_all([1, 2]) == [2, 4]


def test_buffers_and_numpy_values_cross_as_the_python_values_they_stand_for(store):
    for data in (bytearray(b"ab"), memoryview(b"ab"), numpy.frombuffer(b"ab", dtype=numpy.uint8),
                 memoryview(b"xab")[1:]):
        assert conformance.push_byte(data, 3) == b"ab\x03"
    # Large enough to be lent to the program in place rather than copied.
    big = numpy.full(1 << 17, 7, dtype=numpy.uint8)
    assert conformance.push_byte(big, 1) == bytes(big) + b"\x01"
    for floats in (numpy.array([0.5, 1.5]), numpy.array([0.5, 1.5], dtype=numpy.float32),
                   (0.5, numpy.float64(1.5)), [numpy.float32(0.5), 1.5]):
        assert conformance.push_float(floats, 2.0) == [0.5, 1.5, 2.0]
    assert conformance.mul_float(numpy.float32(1.5), numpy.int64(2)) == 3.0
    assert conformance.mul_float32(numpy.float64(0.5), 3) == 1.5
    assert conformance.negate(numpy.True_) is False
    assert conformance.negate((numpy.array([1, 2]) > 1)[0]) is True


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: conformance.double_all([0, 1, 2, -3]), vorpa_py.MalformedError,
         "conformance.double_all: argument `xs[3]`: -3 is out of range for Nat"),
        (lambda: conformance.mirror(conformance.TreeNode(
            conformance.TreeLeaf(), 1,
            conformance.TreeNode(conformance.TreeLeaf(), -1, conformance.TreeLeaf()))),
         vorpa_py.MalformedError,
         "conformance.mirror: argument `t.right.value`: -1 is out of range for Nat"),
        (lambda: conformance.rebox(
            vorpa_py.list_of(conformance.point_type()), [],
            conformance.Box([conformance.Point(1.0, 2.0, "a"), conformance.Point(1.0, "y", "b")],
                            1)),
         TypeError,
         "conformance.rebox: argument `b.value[1].y`: 'y' is not a Float: expected a real number "
         "(float, int, numpy.float32, ...; not a bool), got str"),
    ],
)
def test_a_refused_value_inside_an_argument_names_its_place(store, call, error, message):
    with pytest.raises(error) as refused:
        call()
    assert str(refused.value) == message


def test_a_released_handle_is_dead(store):
    counter = conformance.counter_new(3)
    assert conformance.counter_value(counter) == 3
    counter.release()
    with pytest.raises(vorpa_py.MalformedError, match="argument `c`: .* was released"):
        conformance.counter_value(counter)
    add = conformance.adder(1)
    add.release()
    with pytest.raises(vorpa_py.MalformedError, match="was released: its handle is dead"):
        add(1)


def test_handles_survive_copies_and_are_not_pickled(store):
    import copy
    import pickle

    counter = conformance.counter_new(7)
    twin = copy.copy(counter)
    counter.release()
    assert conformance.counter_value(twin) == 7
    with pytest.raises(TypeError, match="cannot be pickled"):
        pickle.dumps(twin)


class BrokenStore(host.Store):
    def get(self, key):
        raise RuntimeError(f"no disk for {key}")


def test_a_facility_method_that_raises_fails_the_io_operation():
    conformance.set_store(BrokenStore())
    with pytest.raises(vorpa_py.LeanIOError) as failed:
        conformance.remember("k", 1)
    assert failed.value.message == "no disk for k"
    # The program goes on: a failure is Lean's IO.userError, not the host's end.
    conformance.set_store(host.Store())
    assert conformance.remember("k", 1) is None


def test_an_eio_failure_carries_its_value():
    with pytest.raises(vorpa_py.LeanEIOError) as failed:
        conformance.predecessor(0)
    assert failed.value.value == "zero has no predecessor"


def test_a_lean_function_takes_only_its_arity(store):
    add = conformance.adder(2)
    with pytest.raises(TypeError, match="the Lean function takes 1 arguments, not 2"):
        add(1, 2)
    with pytest.raises(TypeError, match="argument 1: 'x' is not a Nat"):
        add("x")


class Failing:
    def double(self, n):
        raise LookupError("cannot double")

    def shout(self, text):
        return text


class WrongAnswer:
    def double(self, n):
        return "not a number"

    def shout(self, text):
        return text


class Slow:
    def double(self, n):
        return asyncio.sleep(3600, result=n)

    def shout(self, text):
        return text


def test_an_async_handler_that_fails_abandons_the_program(store):
    program = conformance._program
    with pytest.raises(LookupError, match="cannot double"):
        asyncio.run(conformance.ask_twice(1, "a", Failing()))
    with pytest.raises(TypeError) as refused:
        asyncio.run(conformance.ask_twice(1, "a", WrongAnswer()))
    assert str(refused.value) == ("the async facility conformance.ask's operation double: the "
                                  "answer: 'not a number' is not a Nat: expected an int, got str")

    async def cancelled():
        task = asyncio.ensure_future(conformance.ask_twice(1, "a", Slow()))
        await asyncio.sleep(0.01)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task

    asyncio.run(cancelled())
    assert program.async_outstanding() == 0


def run_python(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=60)


def test_a_call_before_the_facility_is_installed_raises():
    run = run_python("import conformance\n"
                     "try:\n"
                     "    conformance.add_nat(1, 2)\n"
                     "except conformance.vorpa_py.MissingFacilityError as e:\n"
                     "    print(e.facility, e.operation)\n")
    assert run.returncode == 0, run.stderr
    assert run.stdout == "conformance.store get\n"


class NoPut:
    def get(self, key):
        return None


class AnswersText(host.Store):
    def get(self, key):
        return "x"


class AnswersNegative(host.Store):
    def get(self, key):
        return -1


def test_a_facility_without_a_method_is_refused_naming_the_method(store):
    with pytest.raises(vorpa_py.MissingFacilityError) as refused:
        conformance.set_store(NoPut())
    assert str(refused.value) == ("the facility conformance.store has no implementation of its "
                                  "operation put: NoPut has no method put")
    # Nothing of it was installed: the store installed before still answers.
    conformance.remember("kept", 4)
    assert conformance.recall("kept") == 4


@pytest.mark.parametrize("answers, message", [
    (AnswersText, "the facility conformance.store's operation get: the answer: 'x' is not a Nat: "
                  "expected an int, got str"),
    (AnswersNegative, "the facility conformance.store's operation get: the answer: -1 is out of "
                      "range for Nat"),
])
def test_a_wrong_answer_of_a_facility_names_the_facility_and_the_operation(answers, message):
    conformance.set_store(answers())
    with pytest.raises(vorpa_py.LeanIOError) as failed:
        conformance.recall("k")
    assert failed.value.message == message
    # The program goes on.
    conformance.set_store(host.Store())
    conformance.remember("k", 2)
    assert conformance.recall("k") == 2


def test_a_host_function_that_raises_where_lean_cannot_fail_ends_the_program():
    run = run_python("import conformance\n"
                     "class Store:\n"
                     "    def get(self, key): return None\n"
                     "    def put(self, key, value): pass\n"
                     "conformance.set_store(Store())\n"
                     "conformance.apply_twice(lambda n: n // 0, 1)\n")
    assert run.returncode != 0
    assert "ZeroDivisionError: integer division or modulo by zero" in run.stderr



def test_a_handle_of_another_lean_type_is_refused_naming_both(store):
    # A handle holds what it was made for: a closure of another function type, a value of a
    # declared opaque type or a closure where an opaque value of another type is expected.
    closure = conformance.adder(1)
    wrong = vorpa_py.LeanFunction(vorpa_py.handles._clone(closure.handle(False)), conformance._program,
                                  vorpa_py.function([vorpa_py.STRING], vorpa_py.NAT))
    with pytest.raises(vorpa_py.MalformedError) as refused:
        conformance.apply_twice(wrong, 1)
    assert str(refused.value).startswith("conformance.apply_twice: argument `f`: <LeanFunction")
    assert str(refused.value).endswith("is a Lean function of type (String → Nat), not (Nat → Nat)")
    counter = conformance.counter_new(3)
    for held, kind in ((counter, "a Counter"), (closure, "a Lean function")):
        with pytest.raises(vorpa_py.MalformedError, match=f"holds {kind}, not a value of this opaque type"):
            vorpa_py.OPAQUE.encode(vorpa_py.Writer(), held)
    with pytest.raises(vorpa_py.MalformedError, match="argument `c`: <LeanFunction .* is not a Conformance.Counter"):
        conformance.counter_value(closure)
    # Another package's opaque type (Thunk) has a class of its own too.
    thunk = conformance.delay(41)
    with pytest.raises(vorpa_py.MalformedError, match="conformance.force: argument `t`: <Counter .* is not a Thunk"):
        conformance.force(counter)
    with pytest.raises(vorpa_py.MalformedError, match="argument `c`: <Thunk .* is not a Conformance.Counter"):
        conformance.counter_value(thunk)
    assert conformance.force(thunk) == 41
    # The program works on, and so do the handles.
    assert conformance.apply_twice(closure, 1) == 3
    assert conformance.counter_value(counter) == 3


def test_a_handle_of_another_lean_type_of_one_wire_type_is_refused_naming_both(store):
    # Thunk Nat and Thunk String are one declaration on the wire, IO Nat and IO String one
    # opaque type: their handles hold the Lean type they were returned as.
    nat_thunk = conformance.delay(41)
    text_thunk = conformance.delay_text("later")
    assert (nat_thunk.lean_type, text_thunk.lean_type) == ("Thunk Nat", "Thunk String")
    with pytest.raises(vorpa_py.MalformedError) as refused:
        conformance.force(text_thunk)
    assert str(refused.value) == (f"conformance.force: argument `t`: {text_thunk!r} is a handle "
                                  "of type Thunk String, not Thunk Nat")
    with pytest.raises(vorpa_py.MalformedError, match="argument `t`: .* Thunk Nat, not Thunk String"):
        conformance.force_text(nat_thunk)
    action = vorpa_py.Opaque(vorpa_py.handles._clone(nat_thunk.handle(False)), "IO Nat")
    with pytest.raises(vorpa_py.MalformedError, match="is a handle of type IO Nat, not IO String$"):
        vorpa_py.list_of(vorpa_py.opaque("IO String")).encode(vorpa_py.Writer(), [action])
    vorpa_py.list_of(vorpa_py.opaque("IO Nat")).encode(vorpa_py.Writer(), [action])
    action.release()
    # The program works on, and so do the handles.
    assert conformance.force(nat_thunk) == 41
    assert conformance.force_text(text_thunk) == "later"


def test_a_handle_read_through_a_polymorphic_function_keeps_its_lean_type_or_is_refused(store):
    # A handle that a polymorphic function returns holds the Lean type of the descriptor it was
    # read with: without one it is not known, and no parameter of one Lean type takes it.
    text_thunk = conformance.delay_text("text")
    typed = conformance.rebox(conformance.thunk_type("Thunk String"), text_thunk,
                              conformance.Box(text_thunk, 0))
    with pytest.raises(vorpa_py.MalformedError,
                       match="conformance.force: argument `t`: .* Thunk String, not Thunk Nat$"):
        conformance.force(typed.value)
    assert conformance.force_text(typed.value) == "text"
    untyped = conformance.rebox(conformance.thunk_type(), text_thunk, conformance.Box(text_thunk, 0))
    assert untyped.value.lean_type is None
    for call in (conformance.force, conformance.force_text):
        with pytest.raises(vorpa_py.MalformedError,
                           match="argument `t`: .* is a handle of a Lean type that is not known, not "):
            call(untyped.value)
    with pytest.raises(vorpa_py.MalformedError,
                       match="conformance.rebox: argument `b.value`: .* Thunk String, not Thunk Nat$"):
        conformance.rebox(conformance.thunk_type("Thunk Nat"), conformance.delay(1),
                          conformance.Box(text_thunk, 0))
    assert conformance.force_text(text_thunk) == "text"


def _deep_tree(depth):
    leaf = conformance.TreeLeaf()
    tree = leaf
    for _ in range(depth):
        tree = conformance.TreeNode(tree, 1, leaf)
    return tree


def _depth(tree):
    # By a loop: comparing or printing a tree this deep would recurse.
    depth = 0
    while isinstance(tree, conformance.TreeNode):
        depth, tree = depth + 1, tree.left
    return depth


TOO_DEEP = "a value nested more than 1048576 levels deep, or a cyclic one"


def test_a_value_a_million_levels_deep_crosses_both_ways_and_a_cyclic_one_is_refused(store):
    # rebox hands its first argument back inside a Box without recursing in Lean.
    boxed = conformance.rebox(conformance.tree_type(), _deep_tree(1_000_000),
                              conformance.Box(conformance.TreeLeaf(), 4))
    assert boxed.count == 5 and _depth(boxed.value) == 1_000_000
    del boxed
    cyclic = conformance.TreeNode(conformance.TreeLeaf(), 1, conformance.TreeLeaf())
    object.__setattr__(cyclic, "left", cyclic)
    with pytest.raises(vorpa_py.MalformedError) as refused:
        conformance.mirror(cyclic)
    assert str(refused.value) == f"conformance.mirror: argument `t`: {TOO_DEEP}"
    # The program works on.
    assert conformance.mirror(_deep_tree(300)) == _mirrored(300)
    assert conformance.add_nat(2, 3) == 5


def test_values_nest_up_to_the_limit_both_ways(store, monkeypatch):
    monkeypatch.setattr(vorpa_py.nesting, "MAX_DEPTH", 1000)
    too_deep = "a value nested more than 1000 levels deep, or a cyclic one"
    tree = conformance.tree_type()
    box = conformance.Box(conformance.TreeLeaf(), 0)
    # A node per level and the leaf below the last one.
    assert _depth(conformance.rebox(tree, _deep_tree(999), box).value) == 999
    with pytest.raises(vorpa_py.MalformedError) as refused:
        conformance.rebox(tree, _deep_tree(1000), box)
    assert str(refused.value) == f"conformance.rebox: argument `x`: {too_deep}"
    monkeypatch.setattr(vorpa_py.nesting, "MAX_DEPTH", 2000)
    w = vorpa_py.Writer()
    tree.encode(w, _deep_tree(1000))
    monkeypatch.setattr(vorpa_py.nesting, "MAX_DEPTH", 1000)
    with pytest.raises(vorpa_py.MalformedError, match=f"^{too_deep}$"):
        tree.decode(vorpa_py.Reader(bytes(w.buf)))
    assert conformance.add_nat(2, 3) == 5


def _mirrored(depth):
    tree = conformance.TreeLeaf()
    for _ in range(depth):
        tree = conformance.TreeNode(conformance.TreeLeaf(), 1, tree)
    return tree


def test_an_argument_whose_conversion_raises_is_named(store):
    class Raising:
        def __index__(self):
            raise RuntimeError("no index today")

        def __repr__(self):
            return "Raising()"

    with pytest.raises(vorpa_py.MalformedError, match=re.escape(
            "conformance.add_nat: argument `b`: Raising() is not a Nat: its __index__ raised "
            "RuntimeError: no index today")):
        conformance.add_nat(1, Raising())


def test_an_argument_whose_conversion_calls_the_program_makes_a_call_of_its_own(store):
    class Reentrant:
        def __index__(self):
            assert conformance.greet("inner") == "héllo, inner"
            return conformance.add_nat(2**70, 1) - 2**70

    assert conformance.add_nat(Reentrant(), 2**65) == 2**65 + 1
    assert conformance.swap((Reentrant(), "x")) == ("x", 1)

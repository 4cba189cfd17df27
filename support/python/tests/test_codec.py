"""The value wire format as vorpa_py writes and reads it: the byte forms and refusals that the
runtime's codec documents, and the Python values each Lean type maps to."""

import array
import fractions
import math
import re
import struct

import numpy
import pytest

import vorpa_py as v
from whole_values import decoded, encoded


@pytest.mark.parametrize(
    "descriptor, value, hex_bytes",
    [
        (v.NAT, 0, "00000000"),
        (v.NAT, 256, "020000000001"),
        (v.NAT, 2**64, "09000000" + "00" * 8 + "01"),
        (v.INT, -1, "01" "01000000" "01"),
        (v.INT, 0, "00" "00000000"),
        (v.INT, -(2**70), "01" "09000000" + "00" * 8 + "40"),
        (v.BOOL, True, "01"),
        (v.UINT8, 255, "ff"),
        (v.UINT16, 0x1234, "3412"),
        (v.UINT32, 0xDEADBEEF, "efbeadde"),
        (v.UINT64, 2**64 - 1, "ff" * 8),
        (v.USIZE, 1, "01" + "00" * 7),
        (v.INT8, -128, "80"),
        (v.INT16, -2, "feff"),
        (v.INT32, -(2**31), "00000080"),
        (v.INT64, -1, "ff" * 8),
        (v.ISIZE, 2**63 - 1, "ff" * 7 + "7f"),
        (v.FLOAT, 1.5, struct.pack("<d", 1.5).hex()),
        (v.FLOAT32, 0.25, struct.pack("<f", 0.25).hex()),
        (v.CHAR, "é", "e9000000"),
        (v.CHAR, "\U0010ffff", "ffff1000"),
        (v.STRING, "héllo", "06000000" + "héllo".encode().hex()),
        (v.UNIT, None, ""),
        (v.BYTE_ARRAY, b"\x00\xff", "02000000" "00ff"),
        (v.FLOAT_ARRAY, [1.0, -2.5], "02000000" + struct.pack("<2d", 1.0, -2.5).hex()),
        (v.option(v.NAT), None, "00"),
        (v.option(v.NAT), 5, "01" "01000000" "05"),
        (v.option(v.UNIT), v.Some(None), "01"),
        (v.option(v.option(v.BOOL)), v.Some(None), "01" "00"),
        (v.list_of(v.UINT8), [1, 2], "02000000" "0102"),
        (v.array_of(v.STRING), ["a"], "01000000" "01000000" "61"),
        (v.pair(v.UINT8, v.BOOL), (7, False), "07" "00"),
        (v.except_(v.STRING, v.UINT8), v.Ok(3), "01" "03"),
        (v.except_(v.STRING, v.UINT8), v.Err("no"), "00" "02000000" "6e6f"),
        # Elements of no bytes: the count alone says how many there are.
        (v.list_of(v.UNIT), [None] * 3, "03000000"),
        (v.array_of(v.UNIT), [None] * 70000, "70110100"),
        (v.list_of(v.pair(v.UNIT, v.UNIT)), [(None, None)] * 2, "02000000"),
        (v.list_of(v.list_of(v.UNIT)), [[None], []], "02000000" "01000000" "00000000"),
        (v.list_of(v.option(v.UNIT)), [v.Some(None), None], "02000000" "01" "00"),
    ],
)
def test_values_have_the_documented_bytes_and_read_back(descriptor, value, hex_bytes):
    assert encoded(descriptor, value).hex() == hex_bytes
    assert decoded(descriptor, bytes.fromhex(hex_bytes)) == value


@pytest.mark.parametrize(
    "descriptor, hex_bytes, message",
    [
        (v.NAT, "0100000000", "a number's magnitude has a leading zero byte"),
        (v.NAT, "05000000" "01", "a length of 5 exceeds the remaining wire data"),
        (v.INT, "01" "00000000", "negative zero is not a canonical Int"),
        (v.INT, "02" "01000000" "01", "invalid Int sign 2"),
        # The magnitude is judged before the sign.
        (v.INT, "07" "01000000", "a length of 1 exceeds the remaining wire data"),
        (v.INT, "07" "0100", "wire data ends after 3 bytes; 4 more expected"),
        (v.BOOL, "02", "invalid Bool 2"),
        (v.CHAR, "00d80000", "0xd800 is not a Unicode scalar value"),
        (v.CHAR, "00001100", "0x110000 is not a Unicode scalar value"),
        (v.STRING, "01000000" "ff", "a string is not valid UTF-8"),
        (v.UINT32, "010203", "wire data ends after 3 bytes; 4 more expected"),
        (v.list_of(v.BOOL), "03000000", "a length of 3 exceeds the remaining wire data"),
        (v.list_of(v.option(v.UNIT)), "03000000" "0101", "a length of 3 exceeds the remaining wire data"),
        (v.FLOAT_ARRAY, "02000000" + "00" * 15, "a length of 2 exceeds the remaining wire data"),
        (v.option(v.NAT), "02", "invalid Option tag 2"),
        (v.except_(v.NAT, v.NAT), "05", "invalid Except tag 5"),
        (v.function([v.NAT], v.NAT), "02", "invalid function kind 2"),
        (v.UINT8, "0102", "1 unexpected bytes after the wire data"),
    ],
)
def test_malformed_bytes_are_refused_with_the_runtimes_message(descriptor, hex_bytes, message):
    with pytest.raises(v.MalformedError) as refused:
        decoded(descriptor, bytes.fromhex(hex_bytes))
    assert str(refused.value) == message


def test_a_list_of_units_reads_only_its_count():
    r = v.Reader(bytes.fromhex("03000000" "aabbcc"))
    assert v.list_of(v.UNIT).decode(r) == [None, None, None]
    with pytest.raises(v.MalformedError, match="^3 unexpected bytes after the wire data$"):
        r.finish()


@pytest.mark.parametrize(
    "descriptor, value, error, message",
    [
        (v.NAT, -1, v.MalformedError, "-1 is out of range for Nat"),
        (v.NAT, "1", TypeError, "'1' is not a Nat: expected an int, got str"),
        (v.NAT, True, TypeError, "True is not a Nat: expected an int, got bool"),
        (v.UINT8, 256, v.MalformedError, "256 is out of range for UInt8"),
        (v.INT8, -129, v.MalformedError, "-129 is out of range for Int8"),
        (v.UINT64, 2**64, v.MalformedError, "18446744073709551616 is out of range for UInt64"),
        (v.INT, 1.0, TypeError, "1.0 is not an Int: expected an int, got float"),
        (v.BOOL, 1, TypeError, "1 is not a Bool: expected a bool (or a numpy.bool), got int"),
        (v.FLOAT, "x", TypeError,
         "'x' is not a Float: expected a real number (float, int, numpy.float32, ...; not a "
         "bool), got str"),
        (v.FLOAT, True, TypeError, "True is not a Float: expected a real number"),
        (v.FLOAT32, False, TypeError, "False is not a Float32: expected a real number"),
        (v.FLOAT, 1j, TypeError, "1j is not a Float: expected a real number"),
        (v.FLOAT, 10**400, v.MalformedError, "is out of range for Float"),
        (v.CHAR, "ab", TypeError, "'ab' is not a Char: expected a str of one character, got str"),
        (v.CHAR, "\ud800", v.MalformedError, "0xd800 is not a Unicode scalar value"),
        (v.STRING, "\udc80", v.MalformedError, "it holds a lone surrogate"),
        (v.STRING, b"x", TypeError, "b'x' is not a String: expected a str, got bytes"),
        (v.UNIT, 0, TypeError, "0 is not a Unit: expected None, got int"),
        (v.BYTE_ARRAY, "x", TypeError,
         "'x' is not a ByteArray: expected bytes or another C-contiguous buffer (bytearray, "
         "memoryview, array.array, a numpy array), got str"),
        (v.BYTE_ARRAY, memoryview(bytes(range(8)))[::2], v.MalformedError,
         "got a buffer that is not C-contiguous"),
        (v.FLOAT_ARRAY, "x", TypeError, "'x' is not a FloatArray: expected a list of real numbers"),
        (v.FLOAT_ARRAY, bytearray(8), TypeError,
         "is not a FloatArray: expected a list of real numbers, or a one-dimensional "
         "C-contiguous buffer of float64 or float32, got bytearray of format 'B'"),
        (v.FLOAT_ARRAY, array.array("i", [1]), TypeError, "got array.array of format 'i'"),
        (v.FLOAT_ARRAY, memoryview(array.array("d", [1.0, 2.0, 3.0]))[::2], v.MalformedError,
         "got a buffer of 1 dimension(s) that is not C-contiguous"),
        (v.option(v.UNIT), None, None, None),
        (v.option(v.UNIT), (), TypeError, "() is not an Option: expected None or a vorpa_py.Some"),
        (v.list_of(v.NAT), {1}, TypeError, "{1} is not a List: expected a list, got set"),
        (v.pair(v.NAT, v.NAT), (1, 2, 3), TypeError, "is not a Prod: expected a tuple of two"),
        (v.except_(v.NAT, v.NAT), 1, TypeError, "1 is not an Except: expected a vorpa_py.Ok"),
        (v.function([v.NAT], v.NAT), 3, TypeError, "3 is not a function: expected a callable"),
        (v.OPAQUE, 3, TypeError, "3 is not an opaque value: expected a vorpa_py.Opaque"),
    ],
)
def test_python_values_of_the_wrong_kind_are_refused_before_writing(descriptor, value, error, message):
    w = v.Writer()
    if error is None:
        descriptor.encode(w, value)
        return
    with pytest.raises(error) as refused:
        descriptor.encode(w, value)
    assert message in str(refused.value)


@pytest.mark.parametrize(
    "descriptor, value, error, where, message",
    [
        (v.list_of(v.NAT), [0, 1, 2, -3], v.MalformedError, "[3]", "-3 is out of range for Nat"),
        (v.array_of(v.list_of(v.UINT8)), ([1], [2, 256]), v.MalformedError, "[1][1]",
         "256 is out of range for UInt8"),
        (v.pair(v.NAT, v.list_of(v.STRING)), (1, ["a", 2]), TypeError, "[1][1]",
         "2 is not a String"),
        (v.option(v.option(v.NAT)), v.Some("x"), TypeError, ".value",
         "'x' is not a Nat"),
        (v.option(v.list_of(v.NAT)), [1, None], TypeError, "[1]", "None is not a Nat"),
        (v.except_(v.STRING, v.NAT), v.Err(5), TypeError, ".error", "5 is not a String"),
        (v.except_(v.STRING, v.list_of(v.NAT)), v.Ok([-1]), v.MalformedError, ".value[0]",
         "-1 is out of range for Nat"),
        # A FloatArray's elements are checked as a Float is.
        (v.FLOAT_ARRAY, [1.0, "x"], TypeError, "[1]", "'x' is not a Float"),
        (v.FLOAT_ARRAY, (1.0, 2.0, True), TypeError, "[2]", "True is not a Float"),
        (v.FLOAT_ARRAY, [0.5, 10**400], v.MalformedError, "[1]", "1000"),
        (v.list_of(v.FLOAT_ARRAY), [[1.0], [None]], TypeError, "[1][0]", "None is not a Float"),
    ],
)
def test_a_refused_value_inside_another_carries_its_place(descriptor, value, error, where, message):
    from vorpa_py.errors import place

    with pytest.raises(error) as refused:
        descriptor.encode(v.Writer(), value)
    # The value's own text stays as it is: the call that catches the error puts the place first.
    assert str(refused.value).startswith(message)
    assert place(refused.value) == where


class Claims(list):
    """A list that says it holds more or fewer elements than iterating it gives."""

    def __init__(self, items, claimed):
        super().__init__(items)
        self.claimed = claimed

    def __len__(self):
        return self.claimed


@pytest.mark.parametrize(
    "descriptor, value, message",
    [
        # One unit claimed as a million would reach Lean as a million units.
        (v.list_of(v.UNIT), Claims([None], 10**6),
         "a List whose len() is 1000000 held 1 elements when iterated"),
        (v.array_of(v.NAT), Claims([1, 2, 3], 2),
         "an Array whose len() is 2 held 3 elements when iterated"),
        (v.FLOAT_ARRAY, Claims([1.0], 3),
         "a FloatArray whose len() is 3 held 1 elements when iterated"),
        (v.list_of(v.list_of(v.UNIT)), [[None], Claims([], 5)],
         "a List whose len() is 5 held 0 elements when iterated"),
    ],
)
def test_a_count_is_what_iterating_gave(descriptor, value, message):
    with pytest.raises(v.MalformedError, match=re.escape(message)):
        descriptor.encode(v.Writer(), value)


def test_a_list_changed_while_it_is_written_is_written_as_it_was():
    items = [1, 2]

    class Grows:
        def __index__(self):
            items.append(3)
            return 0

    items.insert(0, Grows())
    assert decoded(v.list_of(v.NAT), encoded(v.list_of(v.NAT), items)) == [0, 1, 2]


def test_byte_strings_are_their_buffers_bytes():
    class Short(bytes):
        def __len__(self):
            return 1

    class Odd(str):
        def encode(self, *args):
            return b"other"

    assert decoded(v.BYTE_ARRAY, encoded(v.BYTE_ARRAY, Short(b"abc"))) == b"abc"
    assert decoded(v.STRING, encoded(v.STRING, Odd("text"))) == "text"
    for buffer in (bytearray(b"ab"), memoryview(b"ab"), array.array("B", b"ab")):
        assert decoded(v.BYTE_ARRAY, encoded(v.BYTE_ARRAY, buffer)) == b"ab"
    # Another buffer gives its bytes, as bytes() would.
    wide = array.array("H", [0x0201])
    assert decoded(v.BYTE_ARRAY, encoded(v.BYTE_ARRAY, wide)) == bytes(wide)


def test_float_arrays_take_float_buffers_and_real_numbers():
    doubles = array.array("d", [1.5, -2.0])
    assert decoded(v.FLOAT_ARRAY, encoded(v.FLOAT_ARRAY, doubles)) == [1.5, -2.0]
    assert decoded(v.FLOAT_ARRAY, encoded(v.FLOAT_ARRAY, memoryview(doubles))) == [1.5, -2.0]
    assert decoded(v.FLOAT_ARRAY, encoded(v.FLOAT_ARRAY, array.array("f", [0.5]))) == [0.5]
    assert decoded(v.FLOAT_ARRAY, encoded(v.FLOAT_ARRAY, [1, 2.5])) == [1.0, 2.5]
    assert decoded(v.FLOAT, encoded(v.FLOAT, fractions.Fraction(1, 4))) == 0.25


def test_numpy_values_are_taken_as_python_numbers_are():
    assert decoded(v.BYTE_ARRAY, encoded(v.BYTE_ARRAY, numpy.arange(4, dtype=numpy.uint8))) == \
        bytes([0, 1, 2, 3])
    assert decoded(v.FLOAT_ARRAY, encoded(v.FLOAT_ARRAY, numpy.array([0.5, 2.0]))) == [0.5, 2.0]
    assert decoded(v.FLOAT_ARRAY,
                   encoded(v.FLOAT_ARRAY, numpy.array([0.5], dtype=numpy.float32))) == [0.5]
    assert decoded(v.FLOAT, encoded(v.FLOAT, numpy.float32(0.25))) == 0.25
    assert decoded(v.FLOAT32, encoded(v.FLOAT32, numpy.float64(0.5))) == 0.5
    assert decoded(v.FLOAT, encoded(v.FLOAT, numpy.int64(3))) == 3.0
    assert decoded(v.NAT, encoded(v.NAT, numpy.uint64(7))) == 7
    # numpy's Bool is a Bool, and neither a number nor a Float.
    assert decoded(v.BOOL, encoded(v.BOOL, numpy.bool_(True))) is True
    assert decoded(v.BOOL, encoded(v.BOOL, (numpy.array([1, 0]) > 0)[0])) is True
    for descriptor, lean in ((v.NAT, "Nat"), (v.FLOAT, "Float")):
        with pytest.raises(TypeError, match=f"np.True_ is not a {lean}: .* got numpy.bool$"):
            descriptor.encode(v.Writer(), numpy.bool_(True))
    with pytest.raises(TypeError, match="got numpy.ndarray of format 'l'"):
        v.FLOAT_ARRAY.encode(v.Writer(), numpy.array([1, 2]))
    with pytest.raises(v.MalformedError, match="got a buffer of 2 dimension"):
        v.FLOAT_ARRAY.encode(v.Writer(), numpy.zeros((2, 2)))
    with pytest.raises(v.MalformedError, match="not C-contiguous"):
        v.BYTE_ARRAY.encode(v.Writer(), numpy.zeros(8, dtype=numpy.uint8)[::2])


def test_integers_accept_index_types_but_not_bools():
    class Index:
        def __index__(self):
            return 7

    assert encoded(v.UINT8, Index()) == b"\x07"
    assert encoded(v.NAT, Index()) == bytes.fromhex("0100000007")


def test_an_index_that_raises_is_a_refused_value():
    class Raising:
        def __index__(self):
            raise RuntimeError("no index today")

        def __repr__(self):
            return "Raising()"

    for descriptor, lean in ((v.NAT, "a Nat"), (v.UINT8, "a UInt8"), (v.INT, "an Int")):
        with pytest.raises(v.MalformedError, match=re.escape(
                f"Raising() is not {lean}: its __index__ raised RuntimeError: no index today")):
            descriptor.encode(v.Writer(), Raising())


def test_float32_beyond_its_range_rounds_to_infinity():
    assert struct.unpack("<f", encoded(v.FLOAT32, 1e300))[0] == math.inf
    assert struct.unpack("<f", encoded(v.FLOAT32, -1e300))[0] == -math.inf
    assert math.isnan(decoded(v.FLOAT, encoded(v.FLOAT, math.nan)))


def test_counts_beyond_the_wire_formats_limit_are_refused():
    with pytest.raises(v.MalformedError, match="2\\^32 length limit"):
        v.Writer().length(2**32)


def test_type_expressions():
    assert v.NAT.expr() == b"\x00"
    assert v.option(v.list_of(v.STRING)).expr() == bytes([20, 21, 16])
    assert v.pair(v.BOOL, v.except_(v.UNIT, v.CHAR)).expr() == bytes([23, 2, 24, 17, 15])
    assert v.function([v.NAT, v.INT], v.BOOL).expr() == bytes([25, 2, 0, 0, 0, 0, 1, 2])
    assert v.inductive_expr(3, v.NAT.expr(), v.STRING.expr()) == bytes(
        [27, 3, 0, 0, 0, 2, 0, 0, 0, 0, 16]
    )
    assert v.OPAQUE.expr() == bytes([28])


def test_hint_classes_are_values():
    assert v.Some(1) == v.Some(1) and v.Some(1) != v.Some(2)
    assert v.Ok(1) != v.Err(1)
    with pytest.raises(AttributeError):
        v.Ok(1).value = 2
    # Subscriptable for annotations.
    assert v.Some[int] is not None and v.Type[int] is not None


def test_a_python_function_passed_to_lean_gets_a_callback_that_the_call_gives_back():
    before = v.live_callbacks()
    lent = v.Writer()
    v.function([v.NAT], v.NAT).encode(lent, lambda n: n)
    assert lent.buf[0] == 1 and len(lent.lent) == 1
    assert v.live_callbacks() == before + 1
    from vorpa_py import callbacks

    callbacks.release(lent.lent[0])
    assert v.live_callbacks() == before
    # An answer hands its reference to the runtime.
    taken = v.Writer(taken=True)
    v.function([v.NAT], v.NAT).encode(taken, lambda n: n)
    assert taken.lent == [] and v.live_callbacks() == before + 1
    callbacks.release(struct.unpack_from("<Q", taken.buf, 1)[0])

"""The value wire format as vorpa_py writes and reads it: the byte forms and refusals that the
runtime's codec documents, and the Python values each Lean type maps to."""

import math
import struct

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
        (v.BOOL, 1, TypeError, "1 is not a Bool: expected a bool, got int"),
        (v.FLOAT, "x", TypeError, "'x' is not a Float: expected a float, got str"),
        (v.FLOAT, 10**400, v.MalformedError, "is out of range for Float"),
        (v.CHAR, "ab", TypeError, "'ab' is not a Char: expected a str of one character, got str"),
        (v.CHAR, "\ud800", v.MalformedError, "0xd800 is not a Unicode scalar value"),
        (v.STRING, "\udc80", v.MalformedError, "it holds a lone surrogate"),
        (v.STRING, b"x", TypeError, "b'x' is not a String: expected a str, got bytes"),
        (v.UNIT, 0, TypeError, "0 is not a Unit: expected None, got int"),
        (v.BYTE_ARRAY, "x", TypeError, "'x' is not a ByteArray: expected bytes, got str"),
        (v.FLOAT_ARRAY, ["x"], TypeError, "is not a FloatArray: expected a list of floats"),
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
    ],
)
def test_a_refused_value_inside_another_carries_its_place(descriptor, value, error, where, message):
    from vorpa_py.errors import place

    with pytest.raises(error) as refused:
        descriptor.encode(v.Writer(), value)
    # The value's own text stays as it is: the call that catches the error puts the place first.
    assert str(refused.value).startswith(message)
    assert place(refused.value) == where


def test_integers_accept_index_types_but_not_bools():
    class Index:
        def __index__(self):
            return 7

    assert encoded(v.UINT8, Index()) == b"\x07"
    assert encoded(v.NAT, Index()) == bytes.fromhex("0100000007")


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

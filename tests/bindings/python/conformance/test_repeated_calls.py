"""Calls made again and again: an export whose arguments and result are fixed-width numbers
takes a shorter way from its second call on, and large byte strings are gathered into an input
area that a thread keeps. Both must answer and refuse exactly as the first call does."""

import pytest

import conformance
import conformance_host as host
import vorpa_py


@pytest.fixture(autouse=True)
def store():
    conformance.set_store(host.Store())


class Index:
    """An integer-like value that is not an int."""

    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


class Count(int):
    pass


@pytest.mark.parametrize(
    "function, args, expected",
    [
        (conformance.add_uint8, (255, 1), 0),
        (conformance.add_uint16, (65535, 2), 1),
        (conformance.add_uint32, (2**32 - 1, 3), 2),
        (conformance.add_uint64, (2**64 - 1, 1), 0),
        (conformance.add_usize, (2**63, 5), 2**63 + 5),
        (conformance.add_int8, (-128, -1), 127),
        (conformance.add_int16, (-3, 1), -2),
        (conformance.add_int32, (2**31 - 1, 1), -(2**31)),
        (conformance.add_int64, (2**63 - 1, 1), -(2**63)),
        (conformance.add_isize, (-5, 2), -3),
        (conformance.mul_float, (1.5, -2.0), -3.0),
        (conformance.mul_float32, (0.1, 3.0), 0.30000001192092896),
        (conformance.add_uint32, (Count(4), Index(5)), 9),
        (conformance.mul_float, (3, 2.0), 6.0),
    ],
)
def test_every_call_of_a_fixed_width_export_answers_alike(function, args, expected):
    assert [function(*args) for _ in range(4)] == [expected] * 4


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: conformance.add_uint32(True, 1), TypeError,
         "conformance.add_uint32: argument `a`: True is not a UInt32: expected an int, got bool"),
        (lambda: conformance.add_uint32(1, 2**32), vorpa_py.MalformedError,
         "conformance.add_uint32: argument `b`: 4294967296 is out of range for UInt32"),
        (lambda: conformance.add_int8(1, -129), vorpa_py.MalformedError,
         "conformance.add_int8: argument `b`: -129 is out of range for Int8"),
        (lambda: conformance.add_uint32(1.0, 1), TypeError,
         "conformance.add_uint32: argument `a`: 1.0 is not a UInt32: expected an int, got float"),
        (lambda: conformance.mul_float("2", 1.0), TypeError,
         "conformance.mul_float: argument `a`: '2' is not a Float: expected a real number (float, "
         "int, numpy.float32, ...; not a bool), got str"),
    ],
)
def test_a_refusal_after_calls_that_passed_reads_as_the_first(call, error, message):
    conformance.add_uint32(1, 2)
    conformance.add_int8(1, 2)
    conformance.mul_float(1.0, 2.0)
    for _ in range(2):
        with pytest.raises(error) as refused:
            call()
        assert str(refused.value) == message


def test_a_float32_out_of_range_rounds_to_infinity_on_every_call():
    assert [conformance.mul_float32(1e300, -1.0) for _ in range(3)] == [float("-inf")] * 3


def test_large_byte_strings_of_every_size_go_whole():
    for size in [2**16 - 1, 2**16, 3 * 2**16 + 5, 2**20, 2**16]:
        data = bytes(range(256)) * (size // 256) + bytes(size % 256)
        for argument in (data, bytearray(data), memoryview(data)):
            assert conformance.push_byte(argument, 7) == data + b"\x07"

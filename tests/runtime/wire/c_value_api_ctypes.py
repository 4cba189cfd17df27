"""Python's ctypes as a host of the C value API: a Nat beyond 64 bits made from its digits
crosses an echo entry point through vorpa_invoke and comes back equal.

usage: c_value_api_ctypes.py <shared runtime> <shared library of the demo entry points>"""

import ctypes
import sys
from ctypes import POINTER, c_bool, c_char_p, c_int32, c_size_t, c_uint8, c_uint64, c_void_p

# echo : Nat → Nat, without type parameters.
SIG_ECHO_NAT = bytes([0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0])
TWO_TO_THE_64 = "18446744073709551616"


def main():
    runtime = ctypes.CDLL(sys.argv[1], mode=ctypes.RTLD_GLOBAL)
    entries = ctypes.CDLL(sys.argv[2])
    entries.demo_types.restype = c_void_p

    runtime.vorpa_value_nat_parse.argtypes = [c_char_p]
    runtime.vorpa_value_nat_parse.restype = c_void_p
    runtime.vorpa_value_get_nat.argtypes = [c_void_p, POINTER(c_uint64)]
    runtime.vorpa_value_get_nat.restype = c_bool
    runtime.vorpa_value_number_string.argtypes = [c_void_p]
    runtime.vorpa_value_number_string.restype = c_void_p
    runtime.vorpa_string_free.argtypes = [c_void_p]
    runtime.vorpa_value_equal.argtypes = [c_void_p, c_void_p]
    runtime.vorpa_value_equal.restype = c_bool
    runtime.vorpa_value_free.argtypes = [c_void_p]
    runtime.vorpa_error_message.argtypes = [c_void_p]
    runtime.vorpa_error_message.restype = c_char_p
    runtime.vorpa_invoke.argtypes = [
        c_void_p, c_void_p, POINTER(c_uint8), c_size_t, POINTER(c_void_p), c_size_t,
        POINTER(c_void_p), c_size_t, POINTER(c_void_p), POINTER(c_void_p)]
    runtime.vorpa_invoke.restype = c_int32

    number = runtime.vorpa_value_nat_parse(TWO_TO_THE_64.encode())
    assert number, "vorpa_value_nat_parse refused 2^64"
    assert runtime.vorpa_value_nat_parse(b"12x") is None

    sig = (c_uint8 * len(SIG_ECHO_NAT))(*SIG_ECHO_NAT)
    args = (c_void_p * 1)(number)
    result = c_void_p()
    error = c_void_p()
    entry = ctypes.cast(entries.demo_echo_nat, c_void_p)
    status = runtime.vorpa_invoke(entries.demo_types(), entry, sig, len(SIG_ECHO_NAT), None, 0,
                                  args, 1, ctypes.byref(result), ctypes.byref(error))
    if status != 0:
        message = runtime.vorpa_error_message(error) if error else b"(no error)"
        sys.exit(f"vorpa_invoke: status {status}: {message.decode()}")
    assert runtime.vorpa_value_equal(result, number), "the echo differs"

    low = c_uint64(7)
    assert not runtime.vorpa_value_get_nat(result, ctypes.byref(low)), "2^64 fits 64 bits?"
    assert low.value == 7
    text = runtime.vorpa_value_number_string(result)
    digits = ctypes.string_at(text).decode()
    runtime.vorpa_string_free(text)
    assert digits == TWO_TO_THE_64, digits

    runtime.vorpa_value_free(result)
    runtime.vorpa_value_free(number)
    print("2^64 crossed through ctypes")


if __name__ == "__main__":
    main()

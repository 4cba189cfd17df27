"""vorpa_py: the support package of the Python bindings that vorpa generates for Lean programs.

A generated package loads its compiled program through `Program` (a plain shared library,
loaded with ctypes after the vorpa runtime that this package carries), describes its types
with descriptors, and exchanges values with the program in vorpa's wire format. Values map to
Python as follows: Nat, Int and the fixed-width integers to int; Bool to bool; Float and
Float32 to float; Char and String to str; Unit to None; ByteArray to bytes; FloatArray, List
and Array to list; Option to the value or None (`Some` where None alone is ambiguous); Prod to
a tuple; Except to `Ok` or `Err`; functions to callables; structures and inductives to the
generated frozen dataclasses; opaque values to handle objects (`Opaque`)."""

import os as _os

from .assurance import Assurance
from .callbacks import live_callbacks
from .declared import Declared
from .errors import (
    REFUSED,
    LeanEIOError,
    LeanError,
    LeanIOError,
    MalformedError,
    MissingFacilityError,
    at,
    check_facility,
)
from .handles import LeanFunction, Opaque, live_handles
from .program import Program
from .results import Returns, async_, eio, io, value
from .types import (
    BOOL,
    BYTE_ARRAY,
    CHAR,
    FLOAT,
    FLOAT32,
    FLOAT_ARRAY,
    INT,
    INT8,
    INT16,
    INT32,
    INT64,
    ISIZE,
    NAT,
    OPAQUE,
    STRING,
    UINT8,
    UINT16,
    UINT32,
    UINT64,
    UNIT,
    USIZE,
    Buffer,
    Err,
    Ok,
    Some,
    Type,
    array_of,
    except_,
    function,
    inductive_expr,
    list_of,
    opaque,
    option,
    pair,
)
from .version import __version__
from .wire import Reader, Writer

from . import library as _library


def cmake_dir() -> str:
    """The directory of the CMake package `vorpa` (target vorpa::runtime_shared) of the runtime
    this package carries, for the CMake projects of generated packages."""
    return _os.path.join(_library.RUNTIME_DIR, "lib", "cmake", "vorpa")


__all__ = [
    "Assurance", "BOOL", "BYTE_ARRAY", "Buffer", "CHAR", "Declared", "Err", "FLOAT", "FLOAT32",
    "FLOAT_ARRAY", "INT", "INT8", "INT16", "INT32", "INT64", "ISIZE", "LeanEIOError", "LeanError",
    "LeanFunction", "LeanIOError", "MalformedError", "MissingFacilityError", "NAT", "OPAQUE", "Ok",
    "Opaque", "Program", "REFUSED", "Reader", "Returns", "STRING", "Some", "Type", "UINT8",
    "UINT16", "UINT32", "UINT64", "UNIT", "USIZE", "Writer", "__version__", "array_of", "async_",
    "at", "check_facility", "cmake_dir", "eio", "except_", "function", "inductive_expr", "io",
    "list_of", "live_callbacks", "live_handles", "opaque", "option", "pair", "value",
]

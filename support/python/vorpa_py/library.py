"""The runtime library that vorpa_py carries, loaded once per process with its symbols global, so
that the compiled programs loaded after it resolve their runtime calls against it; and the C
functions of its boundary that vorpa_py calls."""

from __future__ import annotations

import ctypes
import os
import sys
import typing as _t

from . import forking

_HERE = os.path.dirname(os.path.abspath(__file__))

#: The runtime's files inside the package: its shared library, vorpa.h and its CMake package.
RUNTIME_DIR = os.path.join(_HERE, "runtime")

LIBRARY_NAME = {"darwin": "libvorpa_runtime.dylib", "win32": "vorpa_runtime.dll"}.get(
    sys.platform, "libvorpa_runtime.so"
)

# Status codes of vorpa.h.
OK = 0
MALFORMED = 1
FAILED = 2
STALE = 3


class Buffer(ctypes.Structure):
    """vorpa.h's vorpa_buffer: bytes the runtime's allocator owns, at the address `data`."""

    _fields_ = [
        ("data", ctypes.c_void_p),
        ("len", ctypes.c_size_t),
        ("capacity", ctypes.c_size_t),
    ]


BufferPointer = ctypes.POINTER(Buffer)
#: int32_t (*)(const uint8_t *input, size_t len, vorpa_buffer *out): an export's entry point.
ENTRY = (ctypes.c_void_p, ctypes.c_size_t, BufferPointer)

DISPATCH = ctypes.CFUNCTYPE(
    ctypes.c_int32, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_size_t, BufferPointer
)
REF = ctypes.CFUNCTYPE(None, ctypes.c_uint64)

_lock = forking.lock(forking.LEAF)
_runtime = None


def _declare(library: ctypes.CDLL) -> None:
    def fn(name, restype, *argtypes):
        f = getattr(library, name)
        f.restype = restype
        f.argtypes = argtypes

    u64, size, i32 = ctypes.c_uint64, ctypes.c_size_t, ctypes.c_int32
    fn("vorpa_set_host", None, DISPATCH, REF, REF)
    fn("vorpa_buffer_alloc", ctypes.c_void_p, BufferPointer, size)
    # Called once per call: without declared argument types ctypes passes the pointer as it is.
    library.vorpa_buffer_free.restype = None
    fn("vorpa_handle_release", None, u64)
    fn("vorpa_handle_clone", u64, u64)
    fn("vorpa_async_resume", i32, u64, ctypes.c_void_p, size, BufferPointer)
    fn("vorpa_async_cancel", i32, u64)
    fn("vorpa_async_outstanding", size)
    fn("vorpa_closure_call", i32, ctypes.c_void_p, u64, ctypes.c_char_p, size,
       ctypes.c_void_p, size, BufferPointer)


def runtime() -> ctypes.CDLL:
    """The runtime library, loaded on first use."""
    global _runtime
    if _runtime is None:
        with _lock:
            if _runtime is None:
                path = os.path.join(RUNTIME_DIR, "lib", LIBRARY_NAME)
                if not os.path.isfile(path):
                    raise ImportError(
                        f"vorpa_py's runtime library {path} is missing: reinstall vorpa-py"
                    )
                library = ctypes.CDLL(path, mode=ctypes.RTLD_GLOBAL)
                _declare(library)
                _runtime = library
    return _runtime


def buffer_free() -> _t.Any:
    """vorpa_buffer_free, called without giving up the GIL: it only frees, and every call
    pays it once more."""
    free = ctypes.PyDLL(runtime()._name).vorpa_buffer_free
    free.restype = None
    return free


def take_bytes(out: Buffer) -> bytes:
    """The bytes of a buffer the runtime filled, which is freed."""
    try:
        return ctypes.string_at(out.data, out.len) if out.len else b""
    finally:
        runtime().vorpa_buffer_free(ctypes.byref(out))


def fill(out, data: bytes) -> None:
    """Hands `data` to the runtime in the buffer `out` points to."""
    pointer = runtime().vorpa_buffer_alloc(out, len(data))
    if data:
        ctypes.memmove(pointer, data, len(data))

"""The short way of an export whose arguments are all fixed-width numbers or Bools and whose
result is one fixed-width number: the arguments packed with one precompiled struct, the
result read in place, without writer, reader or descriptors. Anything it does not expect (a
value of another Python type, out of range, a refused call) goes the general way, which gives
the exact error."""

from __future__ import annotations

import ctypes
import struct
import typing as _t

from . import library
from .errors import MalformedError
from .results import _Value
from .types import BOOL, FLOAT, FLOAT32, _Fixed
from .wire import Reader


# The C type of a result read in place, by struct format.
_RESULT_TYPES = {
    "B": ctypes.c_uint8, "H": ctypes.c_uint16, "I": ctypes.c_uint32, "Q": ctypes.c_uint64,
    "b": ctypes.c_int8, "h": ctypes.c_int16, "i": ctypes.c_int32, "q": ctypes.c_int64,
    "d": ctypes.c_double, "f": ctypes.c_float,
}

#: Returned when the call must go the general way.
MISS = object()


def _argument_form(descriptor: _t.Any) -> _t.Optional[_t.Tuple[str, type]]:
    # The struct format of a packed argument and the one Python type taken without conversion.
    if isinstance(descriptor, _Fixed):
        return descriptor._form.format[1:], int
    if descriptor is BOOL:
        return "?", bool
    if descriptor is FLOAT:
        return "d", float
    if descriptor is FLOAT32:
        return "f", float
    return None


def _result_type(returns: _t.Any) -> _t.Any:
    if type(returns) is not _Value:
        return None
    form = _argument_form(returns.value)
    if form is None or form[0] == "?":
        return None
    c_type = _RESULT_TYPES[form[0]]
    return getattr(c_type, "__ctype_le__", c_type)


# Output buffers not in use, taken by one call at a time. A list's pop and append are atomic, so
# threads and calls that Lean makes back into Python each take their own.
_spare: _t.List[_t.Tuple[library.Buffer, _t.Any]] = []


def _new_buffer() -> _t.Tuple[library.Buffer, _t.Any]:
    out = library.Buffer()
    return out, ctypes.byref(out)


# The allocator hands a result of one size the same few addresses again and again: the view of
# each, made once, reads the next result there. Views hold an address, not memory.
_VIEWS_KEPT = 64

# The short way of one signature, made once per export by `plan` for its number of arguments n:
# a tuple unpacked and compared in one expression is far cheaper than a loop over the pairs.
_TEMPLATE = """
def call(args, returns):
    if returns is not RETURNS:
        return MISS
    try:
        ({pairs},) = args
    except (TypeError, ValueError):
        return MISS
    if {checks}:
        return MISS
    try:
        data = pack({values})
    except (StructError, OverflowError):
        return MISS
    try:
        spare = take()
    except IndexError:
        spare = new_buffer()
    out, ref = spare
    try:
        status = entry(data, size, ref)
        n = out.len
        address = out.data
        if status == 0 and n == width:
            view = views.get(address)
            if view is None:
                if len(views) >= VIEWS_KEPT:
                    views.clear()
                view = views[address] = result.from_address(address)
            return view.value
        return unexpected(status, address, n)
    finally:
        free(ref)
        give_back(spare)
"""


def _unexpected(returns: _t.Any, status: int, address: int, n: int) -> _t.Any:
    # Only a program that does not match its package answers otherwise.
    output = ctypes.string_at(address, n) if n else b""
    if status == library.OK:
        return returns.read(Reader(output))
    raise MalformedError(str(output, "utf-8", "replace"))


def plan(library_: ctypes.CDLL, symbol: str, args: _t.Tuple, returns: _t.Any,
         free: _t.Callable) -> _t.Optional[_t.Callable[[_t.Tuple, _t.Any], _t.Any]]:
    """The short way of the export `symbol` for calls with the argument descriptors of `args`
    (pairs of descriptor and value) and the result description `returns`, or None: a function
    of the pairs and the result description that gives the result, or MISS where the call must
    go the general way."""
    result = _result_type(returns)
    if result is None or not args:
        return None
    forms = [_argument_form(descriptor) for descriptor, _ in args]
    if None in forms:
        return None
    entry = library_[symbol]  # a function object of its own, without argument conversions
    entry.restype = ctypes.c_int32
    n = len(args)
    scope: _t.Dict[str, _t.Any] = {
        "MISS": MISS, "StructError": struct.error, "RETURNS": returns,
        "pack": struct.Struct("<" + "".join(f for f, _ in forms)).pack,
        "take": _spare.pop, "give_back": _spare.append, "new_buffer": _new_buffer,
        "entry": entry, "size": ctypes.c_size_t(struct.calcsize("<" + "".join(f for f, _ in forms))),
        "width": ctypes.sizeof(result), "result": result, "free": free,
        "views": {}, "VIEWS_KEPT": _VIEWS_KEPT,
        "unexpected": lambda status, address, n: _unexpected(returns, status, address, n),
    }
    for k, ((descriptor, _), (_, kind)) in enumerate(zip(args, forms)):
        scope[f"D{k}"] = descriptor
        scope[f"T{k}"] = kind
    text = _TEMPLATE.format(
        pairs=", ".join(f"(d{k}, a{k})" for k in range(n)),
        checks=" or ".join([f"d{k} is not D{k}" for k in range(n)]
                           + [f"type(a{k}) is not T{k}" for k in range(n)]),
        values=", ".join(f"a{k}" for k in range(n)),
    )
    exec(compile(text, f"<vorpa_py packed call of {symbol}>", "exec"), scope)
    return scope["call"]

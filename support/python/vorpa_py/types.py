"""Descriptors: one object per Lean type that crosses the boundary, which knows the type's
expression in the wire format and writes and reads its values. The descriptors of the built-in
types live here; a generated module adds one class per type of its program."""

from __future__ import annotations

import math
import numbers
import operator
import struct
import sys
import typing as _t
from array import array
from dataclasses import dataclass
from itertools import repeat

from . import callbacks, nesting
from .errors import REFUSED, MalformedError, at
from .handles import LeanFunction, Opaque
from .results import describe_once, value
from .wire import Reader, Writer

T = _t.TypeVar("T")
E = _t.TypeVar("E")

# What a ByteArray argument may be, for type checkers: any object of the buffer protocol.
# collections.abc names the protocol from Python 3.12 on; the checkers know it for every
# version, and before 3.12 the name stands for the buffers of the standard library.
if _t.TYPE_CHECKING:
    from typing_extensions import Buffer as Buffer
elif sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    Buffer = _t.Union[bytes, bytearray, memoryview]


class Type(_t.Generic[T]):
    """Describes a Lean type: `expr` is its type expression, `encode` writes a value of it and
    `decode` reads one."""

    #: Whether its values take no bytes on the wire (Unit, a pair of such): a count of them
    #: cannot be weighed against the bytes left.
    empty_form = False

    #: Whether its values can nest without bound (a recursive type, a list of one): then it
    #: also steps, with `write` and `read`, for the loop of vorpa_py.nesting.
    deep = False

    def expr(self) -> bytes:
        raise NotImplementedError

    def encode(self, w: Writer, v: T) -> None:
        raise NotImplementedError

    def decode(self, r: Reader) -> T:
        raise NotImplementedError

    def write_deep(self, w: Writer, v: T, left: int) -> None:
        """A deep descriptor's `encode` within vorpa_py.nesting: `v`'s deep parts go by
        recursion down to `left` more levels, deeper ones by the loop."""
        nesting.write_parts(self, w, v, left)

    def read_deep(self, r: Reader, left: int) -> T:
        """A deep descriptor's `decode` within vorpa_py.nesting, as `write_deep` writes."""
        return nesting.read_parts(self, r, left)


# Tags of the type expressions with parts.
_OPTION, _LIST, _ARRAY, _PROD, _EXCEPT, _FUNCTION, _INDUCTIVE = 20, 21, 22, 23, 24, 25, 27


def _u32(n: int) -> bytes:
    return struct.pack("<I", n)


def inductive_expr(index: int, *args: bytes) -> bytes:
    """The type expression of declaration `index` of the program's type table applied to the
    type expressions `args`."""
    return bytes([_INDUCTIVE]) + _u32(index) + _u32(len(args)) + b"".join(args)


def type_name(v: _t.Any) -> str:
    """The name of `v`'s type as a message gives it: qualified unless it is a builtin, since
    other packages reuse the builtins' names (numpy's `bool`)."""
    kind = type(v)
    module = kind.__module__
    return kind.__qualname__ if module == "builtins" else f"{module}.{kind.__qualname__}"


def _a(lean: str) -> str:
    """The Lean type's name after its indefinite article: "an Array", "a List"."""
    return f"{'an' if lean[:1] and lean[0] in 'AEIOaeio' else 'a'} {lean}"


def not_a(v: _t.Any, lean: str, python: str) -> TypeError:
    """The error for a Python value of a type that cannot stand for the Lean type."""
    return TypeError(f"{v!r} is not {_a(lean)}: expected {python}, got {type_name(v)}")


def _numpy_bool(v: _t.Any) -> bool:
    # numpy's Bool is not Python's, nor a number: a value can only be one once numpy is loaded.
    numpy = sys.modules.get("numpy")
    return numpy is not None and isinstance(v, numpy.bool_)


def elements(v: _t.Any, lean: str) -> _t.Tuple[_t.Any, ...]:
    """The elements of a list-like argument as iterating it gives them, taken once: its count
    is what was iterated, and code that runs while they are written cannot change them. A
    value whose len() says otherwise is refused."""
    if type(v) is tuple:
        return v
    items = tuple(v)
    if type(v) is not list and len(v) != len(items):
        raise MalformedError(f"{_a(lean)} whose len() is {len(v)} held {len(items)} elements "
                             f"when iterated")
    return items


def _integer(v: _t.Any, lean: str) -> int:
    # Anything an index can be made of, but not a bool.
    if isinstance(v, bool):
        raise not_a(v, lean, "an int")
    try:
        return operator.index(v)
    except TypeError:
        raise not_a(v, lean, "an int") from None
    except Exception as error:
        # The value's own code failed: the refusal names the argument, as any other does.
        raise MalformedError(f"{v!r} is not {_a(lean)}: its __index__ raised "
                             f"{type(error).__name__}: {error}") from error


class _Leaf(Type[T]):
    """A type without parts: its expression is its tag alone."""

    lean = ""

    def __init__(self, tag: int) -> None:
        self._expr = bytes([tag])

    def expr(self) -> bytes:
        return self._expr

    def __repr__(self) -> str:
        return f"vorpa_py.{self.lean.upper()}"


class _Fixed(_Leaf[int]):
    """A fixed-width integer."""

    def __init__(self, tag: int, lean: str, form: str, signed: bool) -> None:
        super().__init__(tag)
        self.lean = lean
        self._form = struct.Struct(form)
        bits = 8 * self._form.size
        self._low = -(1 << (bits - 1)) if signed else 0
        self._high = (1 << (bits - 1)) - 1 if signed else (1 << bits) - 1

    def encode(self, w: Writer, v: int) -> None:
        if type(v) is not int:
            v = _integer(v, self.lean)
        if not self._low <= v <= self._high:
            raise MalformedError(f"{v} is out of range for {self.lean}")
        w.buf += self._form.pack(v)

    def decode(self, r: Reader) -> int:
        return r._unpack(self._form)


_U32 = struct.Struct("<I")


def _magnitude(buf: bytearray, v: int) -> None:
    # Whatever fits in memory has fewer than 2^32 bytes.
    n = (v.bit_length() + 7) >> 3
    buf += _U32.pack(n)
    buf += v.to_bytes(n, "little")


def _read_magnitude(r: Reader) -> int:
    data = r.data
    pos = r.pos + 4
    if pos > len(data):
        raise r._short(4)
    n = _U32.unpack_from(data, pos - 4)[0]
    end = pos + n
    if end > len(data):
        raise MalformedError(f"a length of {n} exceeds the remaining wire data")
    if n and data[end - 1] == 0:
        raise MalformedError("a number's magnitude has a leading zero byte")
    r.pos = end
    return int.from_bytes(data[pos:end], "little")


class _Nat(_Leaf[int]):
    lean = "Nat"

    def encode(self, w: Writer, v: int) -> None:
        if type(v) is not int:
            v = _integer(v, "Nat")
        if v < 0:
            raise MalformedError(f"{v} is out of range for Nat")
        _magnitude(w.buf, v)

    def decode(self, r: Reader) -> int:
        return _read_magnitude(r)


class _Int(_Leaf[int]):
    lean = "Int"

    def encode(self, w: Writer, v: int) -> None:
        if type(v) is not int:
            v = _integer(v, "Int")
        buf = w.buf
        if v < 0:
            buf.append(1)
            _magnitude(buf, -v)
        else:
            buf.append(0)
            _magnitude(buf, v)

    def decode(self, r: Reader) -> int:
        sign = r.u8()
        magnitude = _read_magnitude(r)
        if sign == 0:
            return magnitude
        if sign != 1:
            raise MalformedError(f"invalid Int sign {sign}")
        if magnitude == 0:
            raise MalformedError("negative zero is not a canonical Int")
        return -magnitude


class _Bool(_Leaf[bool]):
    lean = "Bool"

    def encode(self, w: Writer, v: bool) -> None:
        if not isinstance(v, bool) and not _numpy_bool(v):
            raise not_a(v, "Bool", "a bool (or a numpy.bool)")
        w.buf.append(1 if v else 0)

    def decode(self, r: Reader) -> bool:
        b = r.u8()
        if b > 1:
            raise MalformedError(f"invalid Bool {b}")
        return b == 1


def _real(v: _t.Any, lean: str) -> float:
    # Any real number, as any integer with __index__ is a Nat; a bool is neither.
    if type(v) is float:
        return v
    if isinstance(v, bool) or not (isinstance(v, numbers.Real) or hasattr(type(v), "__index__")):
        raise not_a(v, lean, "a real number (float, int, numpy.float32, ...; not a bool)")
    try:
        return float(v)
    except OverflowError:
        raise MalformedError(f"{v} is out of range for {lean}") from None


class _Float(_Leaf[float]):
    lean = "Float"
    _form = struct.Struct("<d")

    def encode(self, w: Writer, v: float) -> None:
        w.buf += self._form.pack(_real(v, "Float"))

    def decode(self, r: Reader) -> float:
        return r._unpack(self._form)


class _Float32(_Leaf[float]):
    lean = "Float32"
    _form = struct.Struct("<f")

    def encode(self, w: Writer, v: float) -> None:
        x = _real(v, "Float32")
        try:
            w.buf += self._form.pack(x)
        except OverflowError:
            # Rounds to an infinity, as a conversion from Float does in Lean.
            w.buf += self._form.pack(math.copysign(math.inf, x))

    def decode(self, r: Reader) -> float:
        return r._unpack(self._form)


class _Char(_Leaf[str]):
    lean = "Char"

    def encode(self, w: Writer, v: str) -> None:
        if not isinstance(v, str) or str.__len__(v) != 1:
            raise not_a(v, "Char", "a str of one character")
        code = ord(v)
        if 0xD800 <= code <= 0xDFFF:
            raise MalformedError(f"{code:#x} is not a Unicode scalar value")
        w.u32(code)

    def decode(self, r: Reader) -> str:
        code = r.u32()
        if 0xD800 <= code <= 0xDFFF or code > 0x10FFFF:
            raise MalformedError(f"{code:#x} is not a Unicode scalar value")
        return chr(code)


class _String(_Leaf[str]):
    lean = "String"

    def encode(self, w: Writer, v: str) -> None:
        if not isinstance(v, str):
            raise not_a(v, "String", "a str")
        try:
            # str's own encoding: a subclass's `encode` could answer anything.
            data = str.encode(v, "utf-8")
        except UnicodeEncodeError:
            raise MalformedError(f"{v!r} is not a String: it holds a lone surrogate") from None
        w.length(len(data))
        w.buf += data

    def decode(self, r: Reader) -> str:
        data = r.take(r.length(1))
        try:
            return str(data, "utf-8")
        except UnicodeDecodeError:
            raise MalformedError("a string is not valid UTF-8") from None


class _Unit(_Leaf[None]):
    lean = "Unit"
    empty_form = True

    def encode(self, w: Writer, v: None) -> None:
        if v is not None:
            raise not_a(v, "Unit", "None")

    def decode(self, r: Reader) -> None:
        return None


#: What a ByteArray argument may be.
_BYTES = "bytes or another C-contiguous buffer (bytearray, memoryview, array.array, a numpy array)"


def _buffer(v: _t.Any) -> _t.Optional[memoryview]:
    try:
        return memoryview(v)
    except TypeError:
        return None


class _ByteArray(_Leaf[bytes]):
    lean = "ByteArray"

    def encode(self, w: Writer, v: bytes) -> None:
        if type(v) is bytes:
            data: _t.Any = v
        else:
            # Its bytes and their count as the buffer holds them, never as the object says.
            view = _buffer(v)
            if view is None:
                raise not_a(v, "ByteArray", _BYTES)
            if not view.c_contiguous:
                raise MalformedError(f"{v!r} is not a ByteArray: expected {_BYTES}, got a buffer "
                                     f"that is not C-contiguous")
            data = view if view.format == "B" and view.ndim == 1 else view.cast("B")
        w.length(len(data))
        w.lend(data)

    def decode(self, r: Reader) -> bytes:
        return bytes(r.take(r.length(1)))


_SWAP = sys.byteorder != "little"

#: The formats of a buffer of this machine's float64, which a FloatArray takes as it is.
_FLOAT64 = {"d", "@d", "=d", ">d" if _SWAP else "<d"}

# The element types of a list taken as floats without a check of each.
_ONLY_FLOATS = frozenset((float,))

#: What a FloatArray argument may be.
_FLOATS = "a list of real numbers, or a one-dimensional C-contiguous buffer of float64 or float32"


class _FloatArray(_Leaf[_t.List[float]]):
    lean = "FloatArray"

    def encode(self, w: Writer, v: _t.Sequence[float]) -> None:
        if type(v) is not list and type(v) is not tuple:
            view = _buffer(v)
            if view is not None:
                self._encode_buffer(w, v, view)
                return
            if isinstance(v, str) or not isinstance(v, _t.Sequence):
                raise not_a(v, "FloatArray", _FLOATS)
        items = elements(v, "FloatArray")
        if set(map(type, items)) <= _ONLY_FLOATS:
            floats = array("d", items)
        else:
            floats = array("d")
            for k, x in enumerate(items):
                try:
                    floats.append(_real(x, "Float"))
                except REFUSED as error:
                    raise at(error, f"[{k}]")
        self._write(w, floats)

    def _encode_buffer(self, w: Writer, v: _t.Any, view: memoryview) -> None:
        if view.format not in _FLOAT64 and view.format != "f":
            raise TypeError(f"{v!r} is not a FloatArray: expected {_FLOATS}, got "
                            f"{type_name(v)} of format {view.format!r}")
        if view.ndim != 1 or not view.c_contiguous:
            raise MalformedError(f"{v!r} is not a FloatArray: expected {_FLOATS}, got a buffer "
                                 f"of {view.ndim} dimension(s) that is "
                                 f"{'' if view.c_contiguous else 'not '}C-contiguous")
        if view.format == "f":
            self._write(w, array("d", view.tolist()))
        elif _SWAP:
            floats = array("d")
            floats.frombytes(view.cast("B"))
            self._write(w, floats)
        else:
            w.length(len(view))
            w.lend(view.cast("B"))

    @staticmethod
    def _write(w: Writer, floats: array) -> None:
        if _SWAP:
            floats.byteswap()
        w.length(len(floats))
        w.buf += floats.tobytes()

    def decode(self, r: Reader) -> _t.List[float]:
        floats = array("d")
        floats.frombytes(r.take(8 * r.length(8)))
        if _SWAP:
            floats.byteswap()
        return floats.tolist()


class _OpaqueType(_Leaf[Opaque]):
    lean = "opaque value"

    def __init__(self, lean_type: _t.Optional[str] = None) -> None:
        super().__init__(28)
        self.lean_type = lean_type

    def encode(self, w: Writer, v: Opaque) -> None:
        if type(v) is not Opaque:
            if not isinstance(v, Opaque):
                raise not_a(v, "opaque value", "a vorpa_py.Opaque")
            # A handle holds the Lean type it was made for: a closure or a value of a declared
            # type would reach Lean code that takes it for something else.
            held = "a Lean function" if isinstance(v, LeanFunction) else f"a {type(v).__name__}"
            raise MalformedError(f"{v!r} holds {held}, not a value of this opaque type")
        v.check_held(self.lean_type)
        w.u64(v.handle(w.taken))

    def decode(self, r: Reader) -> Opaque:
        return Opaque(r.u64(), self.lean_type)

    def __repr__(self) -> str:
        if self.lean_type is None:
            return "vorpa_py.OPAQUE"
        return f"vorpa_py.opaque({self.lean_type!r})"


NAT: Type[int] = _Nat(0)
INT: Type[int] = _Int(1)
BOOL: Type[bool] = _Bool(2)
UINT8: Type[int] = _Fixed(3, "UInt8", "<B", False)
UINT16: Type[int] = _Fixed(4, "UInt16", "<H", False)
UINT32: Type[int] = _Fixed(5, "UInt32", "<I", False)
UINT64: Type[int] = _Fixed(6, "UInt64", "<Q", False)
USIZE: Type[int] = _Fixed(7, "USize", "<Q", False)
INT8: Type[int] = _Fixed(8, "Int8", "<b", True)
INT16: Type[int] = _Fixed(9, "Int16", "<h", True)
INT32: Type[int] = _Fixed(10, "Int32", "<i", True)
INT64: Type[int] = _Fixed(11, "Int64", "<q", True)
ISIZE: Type[int] = _Fixed(12, "ISize", "<q", True)
FLOAT: Type[float] = _Float(13)
FLOAT32: Type[float] = _Float32(14)
CHAR: Type[str] = _Char(15)
STRING: Type[str] = _String(16)
UNIT: Type[None] = _Unit(17)
BYTE_ARRAY: Type[bytes] = _ByteArray(18)
FLOAT_ARRAY: Type[_t.List[float]] = _FloatArray(19)
OPAQUE: Type[Opaque] = _OpaqueType()


def opaque(lean_type: str) -> Type[Opaque]:
    """Opaque values of one Lean type (an `IO Nat` action held as a value, a function of more
    than 15 parameters): handles returned as another Lean type are refused."""
    return _OpaqueType(lean_type)
describe_once(NAT, INT, BOOL, UINT8, UINT16, UINT32, UINT64, USIZE, INT8, INT16, INT32, INT64,
              ISIZE, FLOAT, FLOAT32, CHAR, STRING, UNIT, BYTE_ARRAY, FLOAT_ARRAY, OPAQUE)


@dataclass(frozen=True)
class Some(_t.Generic[T]):
    """The value of an option whose element is itself a unit or an option, where None alone
    would not say which layer is empty."""

    __slots__ = ("value",)
    value: T


@dataclass(frozen=True)
class Ok(_t.Generic[T]):
    """Lean's Except.ok."""

    __slots__ = ("value",)
    value: T


@dataclass(frozen=True)
class Err(_t.Generic[E]):
    """Lean's Except.error."""

    __slots__ = ("error",)
    error: E


def _deep(element: _t.Any) -> bool:
    # Anything but a descriptor is refused where the call checks its type arguments.
    return getattr(element, "deep", False)


# How the deep built-in types make a value of the parts read (vorpa_py.nesting), called with
# the parts as arguments.
def _list(*values: _t.Any) -> _t.List:
    return list(values)


def _nothing() -> None:
    return None


def _same(value: _t.Any) -> _t.Any:
    return value


def _pair(*values: _t.Any) -> _t.Tuple:
    return values


class _Option(Type[_t.Optional[T]]):
    def __init__(self, element: Type[T]) -> None:
        self.element = element
        self.deep = _deep(element)
        # None alone cannot tell the layers of an option of a unit or an option apart.
        self.wrapped = isinstance(element, (_Unit, _Option))

    def expr(self) -> bytes:
        return bytes([_OPTION]) + self.element.expr()

    def encode(self, w: Writer, v: _t.Any) -> None:
        if v is None:
            w.buf.append(0)
            return
        if self.wrapped:
            if not isinstance(v, Some):
                raise not_a(v, "Option", "None or a vorpa_py.Some")
            w.buf.append(1)
            try:
                self.element.encode(w, v.value)
            except REFUSED as error:
                raise at(error, ".value")
            return
        w.buf.append(1)
        self.element.encode(w, v)

    def decode(self, r: Reader) -> _t.Any:
        tag = r.u8()
        if tag == 0:
            return None
        if tag != 1:
            raise MalformedError(f"invalid Option tag {tag}")
        v = self.element.decode(r)
        return Some(v) if self.wrapped else v

    def write(self, w: Writer, v: _t.Any) -> _t.Any:
        if v is None:
            w.buf.append(0)
            return ()
        if self.wrapped:
            if not isinstance(v, Some):
                raise not_a(v, "Option", "None or a vorpa_py.Some")
            w.buf.append(1)
            return iter(((self.element, v.value, ".value"),))
        w.buf.append(1)
        return iter(((self.element, v, None),))

    def read(self, r: Reader) -> _t.Any:
        tag = r.u8()
        if tag == 0:
            return (), _nothing
        if tag != 1:
            raise MalformedError(f"invalid Option tag {tag}")
        return (self.element,), Some if self.wrapped else _same


class _Sequence(Type[_t.List[T]]):
    def __init__(self, tag: int, lean: str, element: Type[T]) -> None:
        self.tag = tag
        self.lean = lean
        self.element = element
        self.deep = _deep(element)

    def expr(self) -> bytes:
        return bytes([self.tag]) + self.element.expr()

    def encode(self, w: Writer, v: _t.Sequence[T]) -> None:
        if not isinstance(v, (list, tuple)):
            raise not_a(v, self.lean, "a list")
        items = elements(v, self.lean)
        element = self.element
        if element.empty_form:
            w.without_bytes(len(items))
        w.length(len(items))
        left = iter(items)
        try:
            for item in left:
                element.encode(w, item)
        except REFUSED as error:
            # The items left tell the index: counting costs nothing until a value is refused.
            raise at(error, f"[{len(items) - operator.length_hint(left) - 1}]")

    def decode(self, r: Reader) -> _t.List[T]:
        element = self.element
        return [element.decode(r) for _ in range(r.length(0 if element.empty_form else 1))]

    def write(self, w: Writer, v: _t.Sequence[T]) -> _t.Any:
        if not isinstance(v, (list, tuple)):
            raise not_a(v, self.lean, "a list")
        items = elements(v, self.lean)
        if self.element.empty_form:
            w.without_bytes(len(items))
        w.length(len(items))
        return zip(repeat(self.element), items, range(len(items)))

    def read(self, r: Reader) -> _t.Any:
        element = self.element
        return repeat(element, r.length(0 if element.empty_form else 1)), _list


class _Pair(Type[_t.Tuple[T, E]]):
    def __init__(self, first: Type[T], second: Type[E]) -> None:
        self.first = first
        self.second = second
        self.empty_form = first.empty_form and second.empty_form
        self.deep = _deep(first) or _deep(second)

    def expr(self) -> bytes:
        return bytes([_PROD]) + self.first.expr() + self.second.expr()

    def encode(self, w: Writer, v: _t.Tuple[T, E]) -> None:
        if not isinstance(v, tuple) or len(v) != 2:
            raise not_a(v, "Prod", "a tuple of two")
        try:
            self.first.encode(w, v[0])
        except REFUSED as error:
            raise at(error, "[0]")
        try:
            self.second.encode(w, v[1])
        except REFUSED as error:
            raise at(error, "[1]")

    def decode(self, r: Reader) -> _t.Tuple[T, E]:
        first = self.first.decode(r)
        return first, self.second.decode(r)

    def write(self, w: Writer, v: _t.Tuple[T, E]) -> _t.Any:
        if not isinstance(v, tuple) or len(v) != 2:
            raise not_a(v, "Prod", "a tuple of two")
        return iter(((self.first, v[0], 0), (self.second, v[1], 1)))

    def read(self, r: Reader) -> _t.Any:
        return (self.first, self.second), _pair


class _Except(Type[_t.Union[Ok[T], Err[E]]]):
    def __init__(self, error: Type[E], value: Type[T]) -> None:
        self.error = error
        self.value = value
        self.deep = _deep(error) or _deep(value)

    def expr(self) -> bytes:
        return bytes([_EXCEPT]) + self.error.expr() + self.value.expr()

    def encode(self, w: Writer, v: _t.Union[Ok[T], Err[E]]) -> None:
        if isinstance(v, Ok):
            w.buf.append(1)
            try:
                self.value.encode(w, v.value)
            except REFUSED as error:
                raise at(error, ".value")
        elif isinstance(v, Err):
            w.buf.append(0)
            try:
                self.error.encode(w, v.error)
            except REFUSED as error:
                raise at(error, ".error")
        else:
            raise not_a(v, "Except", "a vorpa_py.Ok or vorpa_py.Err")

    def decode(self, r: Reader) -> _t.Union[Ok[T], Err[E]]:
        tag = r.u8()
        if tag == 1:
            return Ok(self.value.decode(r))
        if tag == 0:
            return Err(self.error.decode(r))
        raise MalformedError(f"invalid Except tag {tag}")

    def write(self, w: Writer, v: _t.Union[Ok[T], Err[E]]) -> _t.Any:
        if isinstance(v, Ok):
            w.buf.append(1)
            return iter(((self.value, v.value, ".value"),))
        if isinstance(v, Err):
            w.buf.append(0)
            return iter(((self.error, v.error, ".error"),))
        raise not_a(v, "Except", "a vorpa_py.Ok or vorpa_py.Err")

    def read(self, r: Reader) -> _t.Any:
        tag = r.u8()
        if tag == 1:
            return (self.value,), Ok
        if tag == 0:
            return (self.error,), Err
        raise MalformedError(f"invalid Except tag {tag}")


class _Function(Type[_t.Callable[..., T]]):
    def __init__(self, params: _t.Sequence[Type[_t.Any]], result: Type[T]) -> None:
        self.params = tuple(params)
        self.result = result

    def expr(self) -> bytes:
        return (
            bytes([_FUNCTION])
            + _u32(len(self.params))
            + b"".join(p.expr() for p in self.params)
            + self.result.expr()
        )

    def encode(self, w: Writer, v: _t.Callable[..., T]) -> None:
        if isinstance(v, LeanFunction):
            held = v.function_type.expr()
            if held != self.expr():
                raise MalformedError(f"{v!r} is a Lean function of type {expr_text(held)}, "
                                     f"not {expr_text(self.expr())}")
            w.buf.append(0)
            w.u64(v.handle(w.taken))
            return
        if not callable(v):
            raise not_a(v, "function", "a callable")
        callback = callbacks.register(v, self.params, value(self.result), w.program)
        if not w.taken:
            w.lent.append(callback)
        w.buf.append(1)
        w.u64(callback)

    def decode(self, r: Reader) -> _t.Callable[..., T]:
        kind = r.u8()
        if kind == 0:
            return LeanFunction(r.u64(), r.program, self)
        if kind != 1:
            raise MalformedError(f"invalid function kind {kind}")
        callback = r.u64()
        function = callbacks.lookup(callback)
        if function is None:
            raise MalformedError(f"{callback} is not a live callback of vorpa_py")
        return function


def option(element: Type[T]) -> Type[_t.Optional[T]]:
    return _Option(element)


def list_of(element: Type[T]) -> Type[_t.List[T]]:
    return _Sequence(_LIST, "List", element)


def array_of(element: Type[T]) -> Type[_t.List[T]]:
    return _Sequence(_ARRAY, "Array", element)


def pair(first: Type[T], second: Type[E]) -> Type[_t.Tuple[T, E]]:
    return _Pair(first, second)


def except_(error: Type[E], value: Type[T]) -> Type[_t.Union[Ok[T], Err[E]]]:
    return _Except(error, value)


def function(params: _t.Sequence[Type[_t.Any]], result: Type[T]) -> Type[_t.Callable[..., T]]:
    return _Function(params, result)


_LEAF_NAMES = {0: "Nat", 1: "Int", 2: "Bool", 3: "UInt8", 4: "UInt16", 5: "UInt32", 6: "UInt64",
               7: "USize", 8: "Int8", 9: "Int16", 10: "Int32", 11: "Int64", 12: "ISize",
               13: "Float", 14: "Float32", 15: "Char", 16: "String", 17: "Unit",
               18: "ByteArray", 19: "FloatArray", 28: "an opaque type"}
_UNARY_NAMES = {_OPTION: "Option", _LIST: "List", _ARRAY: "Array"}


def expr_text(expr: bytes) -> str:
    """A type expression as text, for messages: declarations of the type table by index."""
    pos = 0

    def u32() -> int:
        nonlocal pos
        pos += 4
        return struct.unpack_from("<I", expr, pos - 4)[0]

    def text() -> str:
        nonlocal pos
        tag = expr[pos]
        pos += 1
        if tag in _LEAF_NAMES:
            return _LEAF_NAMES[tag]
        if tag in _UNARY_NAMES:
            return f"{_UNARY_NAMES[tag]} ({text()})"
        if tag == _PROD:
            return f"({text()} × {text()})"
        if tag == _EXCEPT:
            return f"Except ({text()}) ({text()})"
        if tag == _FUNCTION:
            parts = [text() for _ in range(u32())]
            return "(" + " → ".join(parts + [text()]) + ")"
        if tag == _INDUCTIVE:
            index = u32()
            args = [f" ({text()})" for _ in range(u32())]
            return f"type #{index}" + "".join(args)
        return f"type parameter {u32()}"

    return text()

"""The byte level of the value wire format: a writer that appends little-endian numbers and
counted byte strings, and a reader that takes them back with the checks and messages of the
runtime's own reader. Values carry no framing and no type tags; descriptors give them
meaning."""

from __future__ import annotations

import struct
import typing as _t

from .errors import MalformedError

_U16 = struct.Struct("<H")
_U32 = struct.Struct("<I")
_U64 = struct.Struct("<Q")
_F32 = struct.Struct("<f")
_F64 = struct.Struct("<d")

#: One more than the largest count or length the wire format carries.
LENGTH_LIMIT = 1 << 32

#: The runtime's limit on the elements that take no bytes (Unit, pairs of them) which one input
#: may hold in all its lists and arrays together: they still cost the objects that hold them.
WITHOUT_BYTES_LIMIT = 1 << 20

#: Byte strings this long are lent rather than copied into a message that gathers pieces.
LEND_SIZE = 1 << 16


class Writer:
    """The bytes of one message being written.

    `taken` says whether the runtime takes over the references that the message names (a host
    answer, an async answer) or only borrows them for one call (an export's arguments). A
    borrowing message keeps the host's references in `lent` until the call has ended.
    `program` is the program the message goes to. When `pieces` is a list, `lend` keeps large
    byte strings there by reference with their position in `buf`, for the sender to gather."""

    __slots__ = ("buf", "taken", "lent", "program", "pieces", "without_bytes_left")

    def __init__(self, taken: bool = False, program: _t.Any = None) -> None:
        self.buf = bytearray()
        self.taken = taken
        self.lent: _t.List[int] = []
        self.program = program
        self.pieces: _t.Optional[_t.List[_t.Tuple[int, _t.Any]]] = None
        self.without_bytes_left = WITHOUT_BYTES_LIMIT

    def u8(self, v: int) -> None:
        self.buf.append(v)

    def u16(self, v: int) -> None:
        self.buf += _U16.pack(v)

    def u32(self, v: int) -> None:
        self.buf += _U32.pack(v)

    def u64(self, v: int) -> None:
        self.buf += _U64.pack(v)

    def f32(self, v: float) -> None:
        self.buf += _F32.pack(v)

    def f64(self, v: float) -> None:
        self.buf += _F64.pack(v)

    def length(self, n: int) -> None:
        """A count or byte length, refused at 2^32 or more."""
        if n >= LENGTH_LIMIT:
            raise MalformedError("a value exceeds the wire format's 2^32 length limit")
        self.buf += _U32.pack(n)

    def without_bytes(self, n: int) -> None:
        """Counts `n` elements that take no bytes against the message's share, refused beyond
        it as the runtime would refuse them, before anything is built for them."""
        left = self.without_bytes_left
        if n > left:
            raise MalformedError(
                f"a count of {n} elements that take no bytes exceeds the {WITHOUT_BYTES_LIMIT} "
                f"such elements that one input may hold")
        self.without_bytes_left = left - n

    def raw(self, data: _t.Union[bytes, bytearray, memoryview]) -> None:
        self.buf += data

    def lend(self, data: _t.Union[bytes, bytearray, memoryview]) -> None:
        """Byte strings of LEND_SIZE bytes or more are held by reference when the message
        gathers pieces; others are copied."""
        if self.pieces is not None and len(data) >= LEND_SIZE:
            self.pieces.append((len(self.buf), data))
        else:
            self.buf += data


class Reader:
    """Reads one message. `program` is the program whose runtime wrote it: values that stay in
    the runtime (Lean closures) are called through it."""

    __slots__ = ("data", "pos", "program")

    def __init__(self, data: _t.Union[bytes, memoryview], program: _t.Any = None) -> None:
        self.data = data
        self.pos = 0
        self.program = program

    def _short(self, width: int) -> MalformedError:
        return MalformedError(
            f"wire data ends after {len(self.data)} bytes; {width} more expected"
        )

    def take(self, width: int) -> memoryview:
        """The next `width` bytes, as a view of the message."""
        start = self.pos
        end = start + width
        if end > len(self.data):
            raise self._short(width)
        self.pos = end
        return memoryview(self.data)[start:end]

    def u8(self) -> int:
        pos = self.pos
        if pos >= len(self.data):
            raise self._short(1)
        self.pos = pos + 1
        return self.data[pos]

    def u16(self) -> int:
        return self._unpack(_U16)

    def u32(self) -> int:
        # Every constructor index and length: by itself, without the call of `_unpack`.
        pos = self.pos
        if pos + 4 > len(self.data):
            raise self._short(4)
        self.pos = pos + 4
        return _U32.unpack_from(self.data, pos)[0]

    def u64(self) -> int:
        return self._unpack(_U64)

    def f32(self) -> float:
        return self._unpack(_F32)

    def f64(self) -> float:
        return self._unpack(_F64)

    def _unpack(self, form: struct.Struct) -> _t.Any:
        pos = self.pos
        if pos + form.size > len(self.data):
            raise self._short(form.size)
        self.pos = pos + form.size
        return form.unpack_from(self.data, pos)[0]

    def length(self, min_size: int) -> int:
        """A count of elements that take at least `min_size` bytes each, refused when the rest
        of the message cannot hold them; any count of elements of no bytes (`min_size` 0)."""
        n = self.u32()
        if n * min_size > len(self.data) - self.pos:
            raise MalformedError(f"a length of {n} exceeds the remaining wire data")
        return n

    def finish(self) -> None:
        """Refuses bytes left after the message."""
        left = len(self.data) - self.pos
        if left:
            raise MalformedError(f"{left} unexpected bytes after the wire data")

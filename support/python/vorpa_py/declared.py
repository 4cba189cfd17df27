"""The base of the generated descriptors of declared types whose values can nest without bound:
a recursive type, and a generic type whose arguments can. They describe their constructors as
data, from which they write and read the values within vorpa_py.nesting, one constructor at a
time."""

from __future__ import annotations

import operator
import struct
import typing as _t

from .errors import REFUSED, MalformedError, at
from .nesting import decode_nested, encode_nested, read_below, write_below
from .types import Type
from .wire import Reader, Writer

T = _t.TypeVar("T")

_U32 = struct.Struct("<I")


class _Constructor:
    """One constructor: its class (`build`), the descriptors of its fields, and how its values
    are taken apart."""

    __slots__ = ("index", "descriptors", "labels", "fields_of", "fields", "parts", "build")

    def __init__(self, index: bytes, cls: type, fields: _t.Sequence[_t.Tuple[str, Type]]) -> None:
        self.index = index
        names = [name for name, _ in fields]
        self.descriptors = tuple(descriptor for _, descriptor in fields)
        self.labels = tuple("." + name for name in names)
        if len(names) == 1:
            one = operator.attrgetter(names[0])
            self.fields_of: _t.Callable[[_t.Any], _t.Tuple] = lambda v: (one(v),)
        elif names:
            self.fields_of = operator.attrgetter(*names)
        # For the recursion of the first levels, which asks no descriptor whether it is deep
        # per value: a getter per field costs less than the iterator over all of them that the
        # loop takes.
        deep = [descriptor.deep for descriptor in self.descriptors]
        self.fields = tuple(zip(self.descriptors, deep, map(operator.attrgetter, names),
                                self.labels))
        self.parts = tuple(zip(self.descriptors, deep))
        self.build = cls


class Declared(Type[T]):
    """A declared type described by its constructors (`constructors`). A recursive one sets
    `deep`, and its values are written and read by recursion and the loop of vorpa_py.nesting;
    a generic one that is not recursive writes and reads its own values, and is deep, stepping
    there, when a type argument is."""

    #: Its Lean name, for messages.
    lean = ""
    #: Its values are its one constructor's fields, without a constructor index.
    trivial = False
    # Its constructors by class and by index: empty until its first value, which makes them.
    _by_class: _t.Dict[type, _Constructor] = {}
    _by_index: _t.Tuple[_Constructor, ...] = ()

    def constructors(self) -> _t.Sequence[_t.Tuple[type, _t.Sequence[_t.Tuple[str, Type]]]]:
        """Per constructor, in order: its class and its fields as (name, descriptor) pairs."""
        raise NotImplementedError

    def _make_constructors(self) -> None:
        made = tuple(_Constructor(b"" if self.trivial else _U32.pack(k), cls, fields)
                     for k, (cls, fields) in enumerate(self.constructors()))
        # Made for the type arguments that the instance holds; without type arguments, once
        # for every descriptor of the type.
        holder = self if self.__dict__ else type(self)
        holder._by_index = made
        holder._by_class = {constructor.build: constructor for constructor in made}

    def _constructor_of(self, v: _t.Any) -> _Constructor:
        # Past the table of classes: its first value, or an instance of a subclass, which takes
        # the first constructor it is an instance of.
        if not self._by_index:
            self._make_constructors()
        for constructor in self._by_index:
            if isinstance(v, constructor.build):
                return constructor
        raise MalformedError(f"{v!r} is not a {self.lean}")

    def _constructor_at(self, c: int) -> _Constructor:
        if not self._by_index:
            self._make_constructors()
        if c >= len(self._by_index):
            raise MalformedError(f"constructor index {c} of {self.lean}")
        return self._by_index[c]

    def encode(self, w: Writer, v: T) -> None:
        encode_nested(self, w, v)

    def decode(self, r: Reader) -> T:
        return decode_nested(self, r)

    # The steps and the recursion find their constructor on their own: a call per value to
    # share those lines would cost more than the rest of a small value's way.

    def write(self, w: Writer, v: _t.Any) -> _t.Any:
        constructor = self._by_class.get(type(v)) or self._constructor_of(v)
        w.buf += constructor.index
        if not constructor.descriptors:
            return ()
        return zip(constructor.descriptors, constructor.fields_of(v), constructor.labels)

    def read(self, r: Reader) -> _t.Any:
        c = 0 if self.trivial else r.u32()
        by_index = self._by_index
        constructor = by_index[c] if c < len(by_index) else self._constructor_at(c)
        return constructor.descriptors, constructor.build

    def write_deep(self, w: Writer, v: _t.Any, left: int) -> None:
        constructor = self._by_class.get(type(v)) or self._constructor_of(v)
        w.buf += constructor.index
        for d, deep, get, label in constructor.fields:
            try:
                if not deep:
                    d.encode(w, get(v))
                elif left:
                    d.write_deep(w, get(v), left - 1)
                else:
                    write_below(d, w, get(v))
            except REFUSED as error:
                raise at(error, label)

    def read_deep(self, r: Reader, left: int) -> _t.Any:
        c = 0 if self.trivial else r.u32()
        by_index = self._by_index
        constructor = by_index[c] if c < len(by_index) else self._constructor_at(c)
        if not constructor.descriptors:
            return constructor.build()
        values = []
        for d, deep in constructor.parts:
            if not deep:
                values.append(d.decode(r))
            elif left:
                values.append(d.read_deep(r, left - 1))
            else:
                values.append(read_below(d, r))
        return constructor.build(*values)

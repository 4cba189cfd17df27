"""The base of the generated descriptors of declared types whose values can nest without bound:
a recursive type, and a generic type whose arguments can. They describe their constructors as
data; the loop of vorpa_py.nesting writes and reads the values from it, one constructor at a
time."""

from __future__ import annotations

import operator
import struct
import typing as _t

from .errors import MalformedError
from .nesting import decode_nested, encode_nested
from .types import Type
from .wire import Reader, Writer

T = _t.TypeVar("T")

_U32 = struct.Struct("<I")


class _Constructor:
    """One constructor: its class (`build`), the descriptors of its fields, and how its values
    are taken apart."""

    __slots__ = ("index", "descriptors", "labels", "fields_of", "build")

    def __init__(self, index: int, cls: type, fields: _t.Sequence[_t.Tuple[str, Type]]) -> None:
        self.index = _U32.pack(index)
        names = [name for name, _ in fields]
        self.descriptors = tuple(descriptor for _, descriptor in fields)
        self.labels = tuple("." + name for name in names)
        if len(names) == 1:
            one = operator.attrgetter(names[0])
            self.fields_of: _t.Callable[[_t.Any], _t.Tuple] = lambda v: (one(v),)
        elif names:
            self.fields_of = operator.attrgetter(*names)
        self.build = cls


class _Constructors:
    __slots__ = ("classes", "all", "by_class")

    def __init__(self, constructors: _t.Sequence[_t.Tuple[type, _t.Sequence]]) -> None:
        self.classes = tuple(cls for cls, _ in constructors)
        self.all = tuple(_Constructor(k, cls, fields)
                         for k, (cls, fields) in enumerate(constructors))
        self.by_class = dict(zip(self.classes, self.all))

    def of(self, v: _t.Any, lean: str) -> _Constructor:
        # An instance of a subclass takes the first constructor it is an instance of.
        for cls, constructor in zip(self.classes, self.all):
            if isinstance(v, cls):
                return constructor
        raise MalformedError(f"{v!r} is not a {lean}")


class Declared(Type[T]):
    """A declared type described by its constructors (`constructors`). A recursive one sets
    `deep`, and its values are written and read by the loop; a generic one that is not recursive
    writes and reads its own values, and is deep, stepping in the loop, when a type argument
    is."""

    #: Its Lean name, for messages.
    lean = ""
    #: Its values are its one constructor's fields, without a constructor index.
    trivial = False
    _made: _t.Optional[_Constructors] = None

    def constructors(self) -> _t.Sequence[_t.Tuple[type, _t.Sequence[_t.Tuple[str, Type]]]]:
        """Per constructor, in order: its class and its fields as (name, descriptor) pairs."""
        raise NotImplementedError

    def _constructors(self) -> _Constructors:
        made = _Constructors(self.constructors())
        if self.__dict__:
            # Made for the type arguments that the instance holds.
            self._made = made
        else:
            # Without type arguments, one for every descriptor of the type.
            type(self)._made = made
        return made

    def encode(self, w: Writer, v: T) -> None:
        encode_nested(self, w, v)

    def decode(self, r: Reader) -> T:
        return decode_nested(self, r)

    def write(self, w: Writer, v: _t.Any) -> _t.Any:
        made = self._made or self._constructors()
        constructor = made.by_class.get(type(v)) or made.of(v, self.lean)
        if not self.trivial:
            w.buf += constructor.index
        if not constructor.descriptors:
            return ()
        return zip(constructor.descriptors, constructor.fields_of(v), constructor.labels)

    def read(self, r: Reader) -> _t.Any:
        made = self._made or self._constructors()
        if self.trivial:
            constructor = made.all[0]
        else:
            c = r.u32()
            if c >= len(made.all):
                raise MalformedError(f"constructor index {c} of {self.lean}")
            constructor = made.all[c]
        return constructor.descriptors, constructor.build

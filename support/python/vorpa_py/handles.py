"""Lean values that stay in the runtime and that Python holds by handle: values of opaque types
and Lean closures. Each Python object owns its handle and gives it back when it is collected
or released; a released object's handle is dead and the object can no longer be passed."""

from __future__ import annotations

import typing as _t

from . import forking, library
from .errors import MalformedError

_count_lock = forking.lock(forking.LEAF)
_live = 0


def live_handles() -> int:
    """The number of handles that Python objects hold now."""
    return _live


def _counted(delta: int) -> None:
    global _live
    with _count_lock:
        _live += delta


def _clone(handle: int) -> int:
    clone = library.runtime().vorpa_handle_clone(handle)
    if clone == 0:
        raise MalformedError(f"{handle} is not a live handle")
    return clone


class Opaque:
    """A Lean value held by handle: only the program's functions make and read it. `lean_type`
    is the Lean type it was returned as ("IO Nat", "Thunk String"), where the binding knows it:
    a parameter of another Lean type refuses it."""

    __slots__ = ("_handle", "_lean_type", "__weakref__")

    def __init__(self, handle: int, lean_type: _t.Optional[str] = None) -> None:
        if handle == 0:
            raise MalformedError("0 is never a handle")
        self._handle = handle
        self._lean_type = lean_type
        _counted(1)

    @property
    def lean_type(self) -> _t.Optional[str]:
        return self._lean_type

    def check_held(self, lean_type: _t.Optional[str]) -> None:
        """Refuses the handle where a value of another Lean type is expected, or of one it does
        not know (a handle read by a polymorphic function's descriptor without a Lean type):
        Lean code would take its object for something else."""
        if lean_type is None or self._lean_type == lean_type:
            return
        if self._lean_type is None:
            raise MalformedError(f"{self!r} is a handle of a Lean type that is not known, "
                                 f"not {lean_type}")
        raise MalformedError(f"{self!r} is a handle of type {self._lean_type}, not {lean_type}")

    def handle(self, taken: bool) -> int:
        """The handle to write into a message; a message that the runtime takes over gets a
        handle of its own, so this object stays usable."""
        handle = self._handle
        if handle == 0:
            raise MalformedError(f"{self!r} was released: its handle is dead")
        return _clone(handle) if taken else handle

    def release(self) -> None:
        """Gives the value back to the runtime now instead of when the object is collected;
        passing the object afterwards raises MalformedError."""
        handle, self._handle = self._handle, 0
        if handle:
            library.runtime().vorpa_handle_release(handle)
            _counted(-1)

    def __del__(self) -> None:
        try:
            self.release()
        except Exception:  # the interpreter is shutting down
            pass

    def __copy__(self) -> "Opaque":
        # A copy sharing the handle would give it back twice.
        return type(self)(_clone(self.handle(False)), self._lean_type)

    def __deepcopy__(self, memo: _t.Any) -> "Opaque":
        return self.__copy__()

    def __reduce__(self) -> _t.NoReturn:
        raise TypeError(f"{type(self).__name__} is a handle into this process: it cannot be pickled")

    def __repr__(self) -> str:
        state = f"handle {self._handle}" if self._handle else "released"
        return f"<{type(self).__name__} {state}>"


class LeanFunction(Opaque):
    """A Lean closure, called like a Python function with the arguments of its Lean type."""

    __slots__ = ("_program", "_type")

    def __init__(self, handle: int, program: _t.Any, function_type: _t.Any) -> None:
        super().__init__(handle)
        self._program = program
        self._type = function_type

    def __call__(self, *args: _t.Any) -> _t.Any:
        return self._program.call_closure(self, self._type, args)

    @property
    def function_type(self) -> _t.Any:
        """The descriptor of the Lean function type the closure was made for."""
        return self._type

    def __copy__(self) -> "LeanFunction":
        return LeanFunction(_clone(self.handle(False)), self._program, self._type)

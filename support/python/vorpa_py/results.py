"""Result descriptions: what an export's output or a host function's answer holds, by the kind of
the Lean result (a value, IO, EIO or an async program). Reading an output raises the failure of
an IO or EIO function; answering writes a Python function's result or failure."""

from __future__ import annotations

import typing as _t

from . import library
from .errors import REFUSED, LeanEIOError, LeanIOError, MalformedError, answer_refused
from .wire import Reader, Writer


class Returns:
    """The result description of one function."""

    __slots__ = ()

    def read(self, r: Reader) -> _t.Any:
        """The result in a whole output of the function."""
        raise NotImplementedError

    def answer(self, w: Writer, function: _t.Callable, args: _t.Sequence,
               where: _t.Optional[str]) -> None:
        """Runs a Python implementation of the function and writes its answer; an answer that
        cannot be written is refused naming `where`, the operation it answers, when given."""
        raise NotImplementedError

    def failure_text(self, error: BaseException) -> str:
        """The text that reaches the runtime when an implementation raised `error`: a failed
        call, which ends the program, so the exception's type is named."""
        text = str(error)
        name = type(error).__name__
        return f"{name}: {text}" if text else name


class _Value(Returns):
    __slots__ = ("value",)

    def __init__(self, value: _t.Any) -> None:
        self.value = value

    def read(self, r: Reader) -> _t.Any:
        v = self.value.decode(r)
        r.finish()
        return v

    def answer(self, w: Writer, function: _t.Callable, args: _t.Sequence,
               where: _t.Optional[str]) -> None:
        write_answer(self.value, w, function(*args), where)


def write_answer(descriptor: _t.Any, w: Writer, v: _t.Any, where: _t.Optional[str]) -> None:
    """Writes the host's answer `v` to the operation `where` (None: a Python function passed to
    Lean, which its refusal names by itself)."""
    try:
        descriptor.encode(w, v)
    except REFUSED as error:
        if where is None:
            raise
        raise answer_refused(error, where) from None


def _io_error_text(r: Reader) -> str:
    data = r.take(r.length(1))
    try:
        return str(data, "utf-8")
    except UnicodeDecodeError:
        raise MalformedError("a string is not valid UTF-8") from None


class _IO(_Value):
    __slots__ = ()

    def read(self, r: Reader) -> _t.Any:
        if r.u8() == 1:
            return super().read(r)
        # The IO error record: the error's handle, then its text, which is all Python keeps.
        library.runtime().vorpa_handle_release(r.u64())
        text = _io_error_text(r)
        r.finish()
        raise LeanIOError(text)

    def answer(self, w: Writer, function: _t.Callable, args: _t.Sequence,
               where: _t.Optional[str]) -> None:
        result = function(*args)
        w.buf.append(1)
        write_answer(self.value, w, result, where)

    def failure_text(self, error: BaseException) -> str:
        # Lean's IO.userError with the exception's text, as a Lean program would raise it.
        if isinstance(error, LeanIOError):
            return error.message
        return str(error) or type(error).__name__


class _EIO(_Value):
    __slots__ = ("error",)

    def __init__(self, error: _t.Any, value: _t.Any) -> None:
        super().__init__(value)
        self.error = error

    def read(self, r: Reader) -> _t.Any:
        tag = r.u8()
        if tag == 1:
            return super().read(r)
        if tag != 0:
            raise MalformedError(f"invalid Except tag {tag}")
        error = self.error.decode(r)
        r.finish()
        raise LeanEIOError(error)

    def answer(self, w: Writer, function: _t.Callable, args: _t.Sequence,
               where: _t.Optional[str]) -> None:
        try:
            result = function(*args)
        except LeanEIOError as failure:
            w.buf.append(0)
            write_answer(self.error, w, failure.value, where)
            return
        w.buf.append(1)
        write_answer(self.value, w, result, where)


class _Async(_Value):
    """An async program with operations `op` ending in a value: its steps are driven by
    Program.drive_async."""

    __slots__ = ("op",)

    def __init__(self, op: _t.Any, value: _t.Any) -> None:
        super().__init__(value)
        self.op = op


# The descriptions of results of the built-in types, made once: a generated function names its
# result description on every call.
_VALUES: _t.Dict[_t.Any, Returns] = {}
_IOS: _t.Dict[_t.Any, Returns] = {}


def describe_once(*types: _t.Any) -> None:
    """Makes the value and IO results of the descriptors `types` once, for `value` and `io`."""
    for t in types:
        _VALUES[t] = _Value(t)
        _IOS[t] = _IO(t)


def value(t: _t.Any) -> Returns:
    try:
        made = _VALUES.get(t)
    except TypeError:  # a descriptor without a hash
        made = None
    return made if made is not None else _Value(t)


def io(t: _t.Any) -> Returns:
    try:
        made = _IOS.get(t)
    except TypeError:
        made = None
    return made if made is not None else _IO(t)


def eio(error: _t.Any, value: _t.Any) -> Returns:
    return _EIO(error, value)


def async_(op: _t.Any, value: _t.Any) -> Returns:
    return _Async(op, value)

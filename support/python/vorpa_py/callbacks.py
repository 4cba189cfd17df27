"""Python functions that Lean calls: facility operations and Python functions passed to Lean as
values. Each has a callback id; the runtime calls it through the host's dispatch entry point
and counts its references with retain and release. The entry points are installed once per
process, for every program the process loads."""

from __future__ import annotations

import ctypes
import itertools
import typing as _t

from . import forking, library
from .wire import Reader, Writer

_lock = forking.lock(forking.HOLDS_RUNTIME)
_ids = itertools.count(1)


class _Callback:
    __slots__ = ("function", "params", "returns", "program", "where", "count")

    def __init__(self, function, params, returns, program, where, count) -> None:
        self.function = function
        self.params = params
        self.returns = returns
        self.program = program
        self.where = where
        self.count = count


_table: _t.Dict[int, _Callback] = {}


def register(function: _t.Callable, params: _t.Sequence, returns: _t.Any, program: _t.Any,
             where: _t.Optional[str] = None) -> int:
    """A new callback id for `function`, with one reference that the caller holds.

    `params` are the descriptors of its arguments, `returns` the result description of its
    answer; `program` reads the Lean values among the arguments. `where` names the facility
    operation it implements, for the refusal of a wrong answer."""
    entry = _Callback(function, tuple(params), returns, program, where, 1)
    with _lock:
        callback = next(_ids)
        _table[callback] = entry
    return callback


def replace(callback: int, function: _t.Callable) -> None:
    """Makes `function` what the live `callback` calls from now on; the one it replaces is
    dropped. A call already on its way finishes with the function it found."""
    with _lock:
        entry = _table[callback]
        _table[callback] = _Callback(function, entry.params, entry.returns, entry.program,
                                     entry.where, entry.count)


def release(callback: int) -> None:
    with _lock:
        entry = _table.get(callback)
        if entry is not None:
            entry.count -= 1
            if entry.count == 0:
                del _table[callback]


def live_callbacks() -> int:
    """The number of Python functions the runtime can call now."""
    return len(_table)


def lookup(callback: int) -> _t.Optional[_t.Callable]:
    entry = _table.get(callback)
    return entry.function if entry is not None else None


def _dispatch(callback: int, data: int, size: int, out) -> int:
    # Runs on whichever thread Lean calls from; nothing may escape into the runtime.
    entry = _table.get(callback)
    if entry is None:
        return _fail(out, f"{callback} is not a live callback of vorpa_py")
    try:
        r = Reader(ctypes.string_at(data, size) if size else b"", entry.program)
        args = [descriptor.decode(r) for descriptor in entry.params]
        r.finish()
        w = Writer(True, entry.program)
        entry.returns.answer(w, entry.function, args, entry.where)
        library.fill(out, bytes(w.buf))
        return library.OK
    except BaseException as error:
        return _fail(out, entry.returns.failure_text(error))


def _fail(out, message: str) -> int:
    try:
        library.fill(out, message.encode("utf-8", "replace"))
    except BaseException:
        pass
    return library.FAILED


def _retain(callback: int) -> None:
    with _lock:
        entry = _table.get(callback)
        if entry is not None:
            entry.count += 1


# The runtime keeps raw pointers to these for the life of the process.
_entry_points = (library.DISPATCH(_dispatch), library.REF(_retain), library.REF(release))
_installed = False


def install() -> None:
    """Installs the host entry points into the runtime, the first time only."""
    global _installed
    if not _installed:
        with _lock:
            if not _installed:
                library.runtime().vorpa_set_host(*_entry_points)
                _installed = True

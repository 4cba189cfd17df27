"""Python functions that Lean calls: facility operations and Python functions passed to Lean as
values. Each has a callback id; the runtime calls it through the host's dispatch entry point
and counts its references with retain and release. The entry points are installed once per
process, for every program the process loads."""

from __future__ import annotations

import ctypes
import itertools
import threading
import typing as _t

from . import library
from .wire import Reader, Writer

_lock = threading.Lock()
_ids = itertools.count(1)


class _Callback:
    __slots__ = ("function", "params", "returns", "program", "count")

    def __init__(self, function, params, returns, program) -> None:
        self.function = function
        self.params = params
        self.returns = returns
        self.program = program
        self.count = 1


_table: _t.Dict[int, _Callback] = {}
# Facility implementations installed over: the program may have read the old id just before the
# new one was stored, so a call that arrives with it goes to the implementation that replaced it.
_successors: _t.Dict[int, int] = {}


def register(function: _t.Callable, params: _t.Sequence, returns: _t.Any, program: _t.Any) -> int:
    """A new callback id for `function`, with one reference that the caller holds.

    `params` are the descriptors of its arguments, `returns` the result description of its
    answer; `program` reads the Lean values among the arguments."""
    entry = _Callback(function, tuple(params), returns, program)
    with _lock:
        callback = next(_ids)
        _table[callback] = entry
    return callback


def release(callback: int) -> None:
    with _lock:
        entry = _table.get(callback)
        if entry is not None:
            entry.count -= 1
            if entry.count == 0:
                del _table[callback]


def supersede(previous: int, callback: int) -> None:
    """Gives up `previous`, a facility implementation that `callback` replaced: calls still
    on their way with `previous` reach `callback`."""
    with _lock:
        _successors[previous] = callback
    release(previous)


def _entry(callback: int) -> _t.Optional[_Callback]:
    entry = _table.get(callback)
    while entry is None and callback in _successors:
        callback = _successors[callback]
        entry = _table.get(callback)
    return entry


def live_callbacks() -> int:
    """The number of Python functions the runtime can call now."""
    return len(_table)


def lookup(callback: int) -> _t.Optional[_t.Callable]:
    entry = _table.get(callback)
    return entry.function if entry is not None else None


def _dispatch(callback: int, data: int, size: int, out) -> int:
    # Runs on whichever thread Lean calls from; nothing may escape into the runtime.
    entry = _entry(callback)
    if entry is None:
        return _fail(out, f"{callback} is not a live callback of vorpa_py")
    try:
        r = Reader(ctypes.string_at(data, size) if size else b"", entry.program)
        args = [descriptor.decode(r) for descriptor in entry.params]
        r.finish()
        w = Writer(True, entry.program)
        entry.returns.answer(w, entry.function, args)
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

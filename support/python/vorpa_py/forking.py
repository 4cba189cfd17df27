"""The package's locks across `os.fork`: the child has only the thread that forked, so a lock that
another thread of the parent held would stay held in the child for ever. Every lock made here is
taken before the fork, so that no other thread is inside one, and released after it in the parent
and in the child (where the forking thread, which took them, goes on), as the runtime does with
its own locks."""

from __future__ import annotations

import os
import threading
import typing as _t
import weakref

# The ranks of the locks, in the order they are taken: a lock held while another is taken has a
# lower rank than that one.
HOLDS_CALLBACKS = 0  # a program's install lock, held around callbacks.register
HOLDS_RUNTIME = 1  # callbacks' lock, held around library.runtime
LEAF = 2  # held around nothing of the package

_ranks: _t.Tuple["weakref.WeakSet[_t.Any]", ...] = (weakref.WeakSet(), weakref.WeakSet(),
                                                    weakref.WeakSet())
# What the forking thread took, to give back exactly those: a lock made meanwhile is not held.
_taken: _t.List[_t.Any] = []


def lock(rank: int) -> threading.Lock:
    """A new lock that a forked child finds free."""
    made = threading.Lock()
    _ranks[rank].add(made)
    return made


def _take_all() -> None:
    for rank in _ranks:
        for held in list(rank):
            held.acquire()
            _taken.append(held)


def _release_all() -> None:
    while _taken:
        _taken.pop().release()


if hasattr(os, "register_at_fork"):  # where processes fork
    os.register_at_fork(before=_take_all, after_in_parent=_release_all,
                        after_in_child=_release_all)

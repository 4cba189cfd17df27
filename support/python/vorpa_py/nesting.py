"""Values of recursive types, written and read without deep recursion: Python bounds its own
stack far below the depth of real data (a list-like inductive of a few thousand elements).

A descriptor whose values can nest without bound is `deep` and steps. `write(w, v)` writes the
value's own bytes and gives the parts that follow as an iterator of (descriptor, value, place)
triples, or an empty tuple. `read(r)` reads the value's own bytes and gives the descriptors of
its parts with the function that makes the value, called with the parts read as arguments.
Parts that are not deep are written and read directly: their nesting is bounded by their
type.

The first levels, all of nearly every real value, go by recursion: `write_deep` and `read_deep`
of each deep descriptor (by its steps, or by its constructors for a declared type), which cost
less per value than a loop's frames. Parts below them are handed to one loop over an explicit
stack, which follows the same steps."""

from __future__ import annotations

import gc
import typing as _t

from .errors import REFUSED, MalformedError, at

#: How deeply values may nest, both ways; each value of a deep descriptor (a value of a
#: recursive type, a list or option around one) is a level. A deeper value, or a cyclic one
#: (which would never end), is refused.
MAX_DEPTH = 1 << 20


# Levels written and read by recursion before the loop takes over: far below Python's recursion
# limit (1000 by default), with room for the frames of the host that called. A level takes one
# frame, or two for a built-in container.
_DIRECT = 100

# Levels the loop enters after which the cyclic collector pauses until the value is done: every
# object of a deep value lives until the end, and each collection would go over all of them.
_PAUSE_AT = 1 << 12


def _watch(last: int) -> int:
    # The first number of levels entered below the top at which the loop looks again: to pause
    # the collector, or to refuse a level beyond `last`.
    return min(_PAUSE_AT, last + 1)


def _deeper(entered: int, last: int) -> _t.Tuple[int, bool]:
    """At a watched depth: refuses it beyond `last`, or pauses the collector. The next depth to
    watch, and whether this paused the collector (and must start it again)."""
    if entered > last:
        raise too_deep()
    if gc.isenabled():
        gc.disable()
        return last + 1, True
    return last + 1, False


def too_deep() -> MalformedError:
    error = MalformedError(f"a value nested more than {MAX_DEPTH} levels deep, or a cyclic one")
    # A place a million steps long would say nothing.
    error.vorpa_placeless = True
    return error


def _step(label: _t.Any) -> str:
    return f"[{label}]" if type(label) is int else label


def _direct_levels() -> int:
    return min(_DIRECT, MAX_DEPTH)


def encode_nested(descriptor: _t.Any, w: _t.Any, v: _t.Any) -> None:
    """Writes `v` with the deep `descriptor`."""
    descriptor.write_deep(w, v, _direct_levels() - 1)


def write_parts(descriptor: _t.Any, w: _t.Any, v: _t.Any, left: int) -> None:
    """Writes `v` with the deep `descriptor` by its steps, and its parts by recursion down to
    `left` more levels, then by the loop."""
    for d, v, label in descriptor.write(w, v):
        try:
            if not d.deep:
                d.encode(w, v)
            elif left:
                d.write_deep(w, v, left - 1)
            else:
                write_below(d, w, v)
        except REFUSED as error:
            if label is not None:
                at(error, _step(label))
            raise


def write_below(descriptor: _t.Any, w: _t.Any, v: _t.Any) -> None:
    """Writes `v`, a part just below the levels of the recursion, by the loop."""
    level = _direct_levels() + 1
    if level > MAX_DEPTH:
        raise too_deep()
    last = MAX_DEPTH - level - 1  # levels entered below this value: its parts are one down
    parts = descriptor.write(w, v)
    if not parts:
        return
    # Per level entered below the top: the parts it came from and the place of the value.
    frames: _t.List[_t.Tuple[_t.Iterator, _t.Any]] = []
    watch = _watch(last)
    label = None
    paused = False
    try:
        while True:
            for d, v, label in parts:
                if d.deep:
                    if len(frames) >= watch:
                        watch, paused = _deeper(len(frames), last)
                    inner = d.write(w, v)
                    if inner:
                        frames.append((parts, label))
                        parts = inner
                        break
                else:
                    d.encode(w, v)
            else:
                if not frames:
                    return
                parts, label = frames.pop()
    except REFUSED as error:
        if not getattr(error, "vorpa_placeless", False):
            if label is not None:
                at(error, _step(label))
            for _, outer in reversed(frames):
                if outer is not None:
                    at(error, _step(outer))
        raise
    finally:
        if paused:
            gc.enable()


def decode_nested(descriptor: _t.Any, r: _t.Any) -> _t.Any:
    """Reads a value of the deep `descriptor`."""
    return descriptor.read_deep(r, _direct_levels() - 1)


def read_parts(descriptor: _t.Any, r: _t.Any, left: int) -> _t.Any:
    """Reads a value of the deep `descriptor` by its steps, and its parts by recursion down to
    `left` more levels, then by the loop."""
    parts, build = descriptor.read(r)
    values = []
    for d in parts:
        if not d.deep:
            values.append(d.decode(r))
        elif left:
            values.append(d.read_deep(r, left - 1))
        else:
            values.append(read_below(d, r))
    return build(*values)


def read_below(descriptor: _t.Any, r: _t.Any) -> _t.Any:
    """Reads a part just below the levels of the recursion, by the loop."""
    level = _direct_levels() + 1
    if level > MAX_DEPTH:
        raise too_deep()
    last = MAX_DEPTH - level - 1
    parts, build = descriptor.read(r)
    frames: _t.List[_t.Tuple[_t.Iterator, _t.Callable, _t.List]] = []
    watch = _watch(last)
    parts = iter(parts)
    values: _t.List[_t.Any] = []
    paused = False
    try:
        while True:
            for d in parts:
                if d.deep:
                    if len(frames) >= watch:
                        watch, paused = _deeper(len(frames), last)
                    inner, inner_build = d.read(r)
                    if inner:
                        frames.append((parts, build, values))
                        parts, build, values = iter(inner), inner_build, []
                        break
                    values.append(inner_build())
                else:
                    values.append(d.decode(r))
            else:
                v = build(*values)
                if not frames:
                    return v
                parts, build, values = frames.pop()
                values.append(v)
    finally:
        if paused:
            gc.enable()

"""The exceptions of vorpa_py: values the boundary refuses, facilities not installed, and the
failures of Lean's IO and EIO functions."""

from __future__ import annotations

import typing as _t


class MalformedError(ValueError):
    """A value the wire format cannot carry (out of range, not of its Lean type), or bytes the
    program refused or sent that do not read as the expected type."""


#: What a value that cannot be written raises: its place within the argument is added on the
#: way out (`at`).
REFUSED = (TypeError, MalformedError)


def at(error: BaseException, step: str) -> BaseException:
    """Notes that the refused value lies at `step` (`[3]`, `.x`) of the value around it and
    returns `error`, to be raised again: the steps gather innermost first. An error that
    names no place (`vorpa_placeless`) is returned as it is."""
    if error.__dict__.get("vorpa_placeless"):
        return error
    steps = error.__dict__.setdefault("vorpa_place", [])
    steps.append(step)
    return error


def place(error: BaseException) -> str:
    """The place that `at` noted on `error` (`[3].x`), or the empty string."""
    return "".join(reversed(error.__dict__.get("vorpa_place", ())))


def answer_refused(error: BaseException, where: str) -> BaseException:
    """`error`, raised when the host's answer to `where` (a facility's or an async handler's
    operation) could not be written, as an error of its type that names the operation."""
    inside = place(error)
    return type(error)(f"{where}: the answer{' at ' + inside if inside else ''}: {error}")


class MissingFacilityError(RuntimeError):
    """The program needs a facility the host has not installed yet, or an object installed as
    one lacks the method of an operation (`reason` says which)."""

    def __init__(self, facility: str, operation: str, reason: _t.Optional[str] = None) -> None:
        if reason is None:
            super().__init__(
                f"the facility {facility} has no implementation (its operation {operation} "
                f"would be called): install one with the binding's set_ function first"
            )
        else:
            super().__init__(
                f"the facility {facility} has no implementation of its operation {operation}: "
                f"{reason}"
            )
        self.facility = facility
        self.operation = operation


_MISSING = object()


def check_facility(impl: _t.Any, facility: str, operations: _t.Sequence[str]) -> None:
    """Refuses `impl` as the implementation of `facility` unless it has a method for each of
    the `operations`, before any of them is installed."""
    for operation in operations:
        method = getattr(impl, operation, _MISSING)
        if method is _MISSING:
            raise MissingFacilityError(
                facility, operation, f"{type(impl).__qualname__} has no method {operation}")
        if not callable(method):
            raise MissingFacilityError(
                facility, operation,
                f"{type(impl).__qualname__}.{operation} is a {type(method).__qualname__}, not a "
                f"method")


class LeanError(Exception):
    """A Lean function failed: the base of the errors of IO and EIO results."""


class LeanIOError(LeanError):
    """Lean's IO.Error: an IO function failed; `message` is the error's text."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class LeanEIOError(LeanError):
    """An EIO function failed with `value`, a value of its Lean error type. A facility method
    of EIO type raises it to fail the same way."""

    def __init__(self, value: _t.Any) -> None:
        super().__init__(value)
        self.value = value

    def __str__(self) -> str:
        return f"the Lean function failed with {self.value!r}"

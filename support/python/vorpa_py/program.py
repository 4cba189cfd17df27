"""A compiled Lean program as a generated module calls it: its exported functions through their
C entry points, its async programs step by step, the host's facility implementations, its
`main`, and the Lean closures it hands out."""

from __future__ import annotations

import ctypes
import inspect
import os
import sys
import threading
import typing as _t

from . import callbacks, forking, library
from .errors import MalformedError, place
from .handles import LeanFunction
from .packed import MISS, plan
from .results import write_answer
from .types import Type
from .wire import Reader, Writer

_IN_PLACE = 1 << 16  # inputs and outputs this long are not copied once more


def _release_lent(w: Writer) -> None:
    for callback in w.lent:
        callbacks.release(callback)


_local = threading.local()
_SCRATCH_KEPT = 1 << 26  # a thread keeps an input area up to this size for its next calls


def _take_scratch() -> _t.Any:
    # Taken while a call runs: a call that the export makes back into Python takes its own.
    return _local.__dict__.pop("scratch", None)


def _give_back_scratch(scratch: _t.Any) -> None:
    if len(scratch) <= _SCRATCH_KEPT:
        _local.scratch = scratch


def _gather(buf: bytearray, pieces: _t.List, scratch: _t.Any) -> _t.Tuple[_t.Any, int]:
    """Copies the input of a message whose large byte strings were lent (Writer.lend) once
    into the thread's input area `scratch`, which grows when it is too small: the area and the
    input's length."""
    n = len(buf) + sum(len(piece) for _, piece in pieces)
    if scratch is None or len(scratch) < n:
        scratch = (ctypes.c_char * max(n, 2 * len(scratch) if scratch is not None else 0))()
    view = memoryview(scratch).cast("B")
    at = done = 0
    for position, piece in pieces:
        view[at : at + position - done] = buf[done:position]
        at += position - done
        done = position
        view[at : at + len(piece)] = piece
        at += len(piece)
    view[at:n] = buf[done:]
    view.release()
    return scratch, n


def _argument_name(frame: _t.Any, position: int, where: str = "") -> str:
    # The generated function's own parameter, when the frame is one; `where` is the place of a
    # refused value within the argument (`[3].x`).
    code = frame.f_code if frame is not None else None
    if code is not None and position < code.co_argcount:
        name = _function_name(frame)
        return f"{name}: argument `{code.co_varnames[position]}{where}`"
    return _argument_position(position, where)


def _function_name(frame: _t.Any) -> str:
    # The generated function that `frame` runs, as its module names it.
    return f"{frame.f_globals.get('__name__', '?')}.{frame.f_code.co_name}"


def _argument_position(position: int, where: str) -> str:
    return f"argument {position + 1}" + (f" at {where}" if where else "")


def _raw(r: Reader) -> bytes:
    return bytes(r.data)


# The program libraries this process loaded, by real path. The system loads a path once per
# process: loading it again, after the file was replaced, gives the library loaded first.
_loaded: _t.Set[str] = set()
_loaded_lock = forking.lock(forking.LEAF)


def _load(path: str, identity_symbol: str, identity: str) -> ctypes.CDLL:
    """The program library at `path`, refused unless it is the build of the program that
    `identity` names: a module regenerated over a library left from another build, or loaded
    again after its library was replaced, would run another program than its own."""
    real = os.path.realpath(path)
    with _loaded_lock:
        loaded_before = real in _loaded
        loaded = ctypes.CDLL(path)
        _loaded.add(real)
    try:
        report = getattr(loaded, identity_symbol)
    except AttributeError:
        found = "a library without an identity"
    else:
        report.restype = ctypes.c_char_p
        report.argtypes = ()
        found = f"program {report().decode('ascii', 'replace')}"
        if found == f"program {identity}":
            return loaded
    if loaded_before:
        raise ImportError(
            f"{path} holds another program than this module was generated for (program "
            f"{identity}, loaded: {found}): the library this process loaded before stays "
            f"loaded, restart the interpreter to run the new one")
    raise ImportError(
        f"{path} holds another program than this module was generated for (program "
        f"{identity}, library: {found}): rebuild the package (install it again with pip)")


class _RefusedInput(MalformedError):
    """The runtime's refusal of an input, before any Lean code ran."""


class Program:
    """A compiled program: the shared library at `path`, whose type table `types_symbol`
    returns and whose function `identity_symbol` names the program it was built from, which
    must be `identity`. Loading it loads vorpa_py's runtime first and installs the host entry
    points."""

    def __init__(self, path: str, types_symbol: str, identity_symbol: str, identity: str) -> None:
        runtime = library.runtime()
        callbacks.install()
        self.path = path
        self._runtime = runtime
        self._free = library.buffer_free()
        self._library = _load(path, identity_symbol, identity)
        self._types_function = getattr(self._library, types_symbol)
        self._types_function.restype = ctypes.c_void_p
        self._types_function.argtypes = ()
        self._types: _t.Optional[int] = None
        self._entries: _t.Dict[str, _t.Any] = {}
        # The short way of each export called so far, None where it has none (vorpa_py.packed).
        self._packed: _t.Dict[str, _t.Optional[_t.Callable]] = {}
        # The callback of each facility operation, made at its first install: installing again
        # gives it the new implementation, so the program's table never changes after.
        self._host_externs: _t.Dict[_t.Tuple[str, int], int] = {}
        self._install_lock = forking.lock(forking.HOLDS_CALLBACKS)

    def __repr__(self) -> str:
        return f"<vorpa_py.Program {self.path}>"

    def _function(self, symbol: str, restype: _t.Any, *argtypes: _t.Any) -> _t.Any:
        try:
            f = getattr(self._library, symbol)
        except AttributeError:
            raise ImportError(
                f"{self.path} has no symbol {symbol}: regenerate the package and reinstall it"
            ) from None
        f.restype = restype
        f.argtypes = argtypes
        return f

    def _entry(self, symbol: str) -> _t.Any:
        entry = self._function(symbol, ctypes.c_int32, *library.ENTRY)
        self._entries[symbol] = entry
        return entry

    def _arguments(self, type_args: _t.Tuple, args: _t.Iterable, named: bool) -> Writer:
        """The input of a call: the type expressions of the type arguments, then the
        arguments, each written with its descriptor. A refused argument raises its error naming
        it: by the parameter of the generated function that called the caller when `named`,
        else by its position."""
        w = Writer(False, self)
        w.pieces = []
        for k, descriptor in enumerate(type_args):
            if not isinstance(descriptor, Type):
                where = _argument_name(sys._getframe(2), k)
                raise TypeError(f"{where}: {descriptor!r} is not a vorpa_py.Type: pass the "
                                f"descriptor of a type, such as vorpa_py.NAT")
            w.buf += descriptor.expr()
        position = 0
        try:
            for descriptor, v in args:
                descriptor.encode(w, v)
                position += 1
        except (TypeError, MalformedError, RecursionError) as error:
            _release_lent(w)
            inside = place(error)
            if named:
                where = _argument_name(sys._getframe(2), len(type_args) + position, inside)
            else:
                where = _argument_position(position, inside)
            if isinstance(error, RecursionError):
                raise MalformedError(f"{where}: {_recursion_limit('written')}") from None
            raise type(error)(f"{where}: {error}") from None
        return w

    def _run(self, call: _t.Callable, w: Writer, read: _t.Callable) -> _t.Any:
        """Runs `call(input, length, out)` with the written input and reads the output with
        `read`, or raises the reason a refused input was refused."""
        buf = w.buf
        scratch = None
        out = library.Buffer()
        try:
            if w.pieces:
                scratch = _take_scratch()
                scratch, n = _gather(buf, w.pieces, scratch)
                data = scratch
            else:
                n = len(buf)
                # A large input is lent in place rather than copied.
                data = bytes(buf) if n < _IN_PLACE else (ctypes.c_char * n).from_buffer(buf)
            status = call(data, n, out)
        finally:
            if w.lent:
                _release_lent(w)
            data = None
            if scratch is not None:
                _give_back_scratch(scratch)
        try:
            n = out.len
            if n < _IN_PLACE:
                data = ctypes.string_at(out.data, n) if n else b""
            else:
                # Read in place: a large result is not copied twice.
                data = memoryview((ctypes.c_char * n).from_address(out.data)).cast("B")
            if status != library.OK:
                raise _RefusedInput(str(bytes(data), "utf-8", "replace"))
            return _result(read, Reader(data, self))
        finally:
            self._free(ctypes.byref(out))

    def invoke(self, symbol: str, type_args: _t.Tuple, args: _t.Tuple, returns: _t.Any) -> _t.Any:
        """Calls the export whose entry point is `symbol` with the arguments, each a pair of
        descriptor and value; `type_args` are the descriptors of its type parameters."""
        packed = self._packed.get(symbol)
        if packed is not None and not type_args:
            result = packed(args, returns)
            if result is not MISS:
                return result
        elif not type_args and symbol not in self._packed:
            self._packed[symbol] = plan(self._library, symbol, args, returns, self._free)
        entry = self._entries.get(symbol)
        if entry is None:
            entry = self._entry(symbol)
        w = self._arguments(type_args, args, True)
        try:
            return self._run(entry, w, returns.read)
        except _RefusedInput as refused:
            # What the encoding let through and the runtime refused: the generated function
            # that called names itself.
            raise MalformedError(f"{_function_name(sys._getframe(1))}: {refused}") from None

    async def drive_async(
        self,
        symbol: str,
        type_args: _t.Tuple,
        args: _t.Tuple,
        returns: _t.Any,
        dispatch: _t.Callable[[_t.Any], _t.Tuple[_t.Any, _t.Any, str, str]],
    ) -> _t.Any:
        """Runs the async program that the export `symbol` returns: each operation it asks for
        goes to `dispatch`, which gives the answer's descriptor, the answer (or an awaitable
        of it), and the async facility and the handler's method that answered. An exception
        there, or an answer that cannot be written, abandons the program and propagates."""
        w = self._arguments(type_args, args, True)
        try:
            return await self._drive(symbol, w, returns, dispatch)
        except _RefusedInput as refused:
            # As invoke names it: the generated function awaits this one.
            raise MalformedError(f"{_function_name(sys._getframe(1))}: {refused}") from None

    async def _drive(
        self,
        symbol: str,
        w: Writer,
        returns: _t.Any,
        dispatch: _t.Callable[[_t.Any], _t.Tuple[_t.Any, _t.Any, str, str]],
    ) -> _t.Any:
        step = self._run(self._entries.get(symbol) or self._entry(symbol), w, _raw)
        while True:
            r = Reader(step, self)
            kind = r.u8()
            if kind == 0:
                return _result(returns.read, r)
            if kind != 1:
                raise MalformedError(f"the result is malformed: invalid async step kind {kind}")
            op, resumption = _result(_operation(returns.op), r)
            try:
                descriptor, answer, facility, operation = dispatch(op)
                if inspect.isawaitable(answer):
                    answer = await answer
                a = Writer(True, self)
                write_answer(descriptor, a, answer,
                             f"the async facility {facility}'s operation {operation}")
            except BaseException:
                self._runtime.vorpa_async_cancel(resumption)
                raise
            step = self._run(
                lambda data, n, out: self._runtime.vorpa_async_resume(resumption, data, n, out),
                a,
                _raw,
            )

    def set_host_extern(self, symbol: str, index: int, params: _t.Tuple, returns: _t.Any,
                        impl: _t.Callable, facility: str, operation: str) -> None:
        """Makes `impl` the host's implementation of facility operation `index`, the method
        `operation` of the facility `facility`; `symbol` is the program's registration
        function."""
        with self._install_lock:
            callback = self._host_externs.get((symbol, index))
            if callback is not None:
                callbacks.replace(callback, impl)
                return
            callback = callbacks.register(impl, params, returns, self,
                                          f"the facility {facility}'s operation {operation}")
            self._function(symbol, None, ctypes.c_size_t, ctypes.c_uint64)(index, callback)
            self._host_externs[(symbol, index)] = callback

    def run_main(self, symbol: str, args: _t.Sequence[str]) -> int:
        """Runs the program's `main` with `args`; its exit code."""
        encoded = []
        for arg in args:
            if not isinstance(arg, str):
                raise TypeError(f"{arg!r} is not a str: main takes a list of str")
            if "\0" in arg:
                raise MalformedError(f"{arg!r}: an argument of main cannot hold a NUL character")
            try:
                encoded.append(arg.encode("utf-8"))
            except UnicodeEncodeError:
                raise MalformedError(f"{arg!r} is not a String: it holds a lone surrogate") from None
        main = self._function(
            symbol, ctypes.c_int32, ctypes.c_size_t, ctypes.POINTER(ctypes.c_char_p)
        )
        return main(len(encoded), (ctypes.c_char_p * len(encoded))(*encoded))

    def types(self) -> int:
        """The address of the program's loaded type table."""
        if self._types is None:
            self._types = self._types_function()
        return self._types

    def call_closure(self, function: LeanFunction, function_type: _t.Any, args: _t.Tuple) -> _t.Any:
        """Applies a Lean closure that Python holds to `args`."""
        params = function_type.params
        if len(args) != len(params):
            raise TypeError(f"the Lean function takes {len(params)} arguments, not {len(args)}")
        w = self._arguments((), zip(params, args), False)
        expr = function_type.expr()
        handle = function.handle(False)
        types = self.types()
        runtime = self._runtime

        def call(data: _t.Any, n: int, out: _t.Any) -> int:
            return runtime.vorpa_closure_call(types, handle, expr, len(expr), data, n, out)

        return self._run(call, w, lambda r: _whole(function_type.result, r))

    def async_outstanding(self) -> int:
        """The number of async programs of the process that wait for an answer."""
        return self._runtime.vorpa_async_outstanding()


def _whole(descriptor: _t.Any, r: Reader) -> _t.Any:
    v = descriptor.decode(r)
    r.finish()
    return v


def _result(read: _t.Callable, r: Reader) -> _t.Any:
    # The Lean code ran: bytes it wrote that do not read as the result's type must not pass
    # for a call refused before it ran.
    try:
        return read(r)
    except MalformedError as error:
        raise MalformedError(f"the result is malformed: {error}") from None
    except RecursionError:
        raise MalformedError(f"the result: {_recursion_limit('read')}") from None


def _recursion_limit(done: str) -> str:
    # Values of recursive types nest without recursion (vorpa_py.nesting); what still recurses
    # is bounded by its type, unless it is a descriptor of the host's own or the text of a
    # deep value in a message.
    return (f"Python's recursion limit ({sys.getrecursionlimit()}) was reached while the "
            f"value was {done}")


def _operation(descriptor: _t.Any) -> _t.Callable[[Reader], _t.Tuple[_t.Any, int]]:
    def read(r: Reader) -> _t.Tuple[_t.Any, int]:
        op = descriptor.decode(r)
        resumption = r.u64()
        r.finish()
        return op, resumption

    return read

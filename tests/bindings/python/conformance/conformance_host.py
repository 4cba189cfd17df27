"""The Python host of the conformance program: the values of the table (tests/conformance,
README.md) as Python values of the generated package `conformance`, and what the host provides
(the store facility, the async handler, the host function `increment`)."""

import asyncio
import dataclasses
import json
import math
import os
import struct

import conformance
import vorpa_py

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "conformance",
                     "calls.json")


def load_table():
    with open(TABLE, encoding="utf-8") as file:
        return json.load(file)


class Unknown(Exception):
    """A row, a kind or an export this host does not know: the table is ahead of it."""


def _lean_name(obj):
    """The Lean name a generated function or class names in its docstring."""
    doc = (obj.__doc__ or "").strip()
    if not doc.startswith("Lean's "):
        return None
    return doc[len("Lean's "):].split(" ", 1)[0].rstrip(".:")


FUNCTIONS = {}
CLASSES = {}
for _name, _obj in vars(conformance).items():
    if _name.startswith("_"):
        continue
    if callable(_obj) and not isinstance(_obj, type) and _lean_name(_obj):
        FUNCTIONS[_lean_name(_obj)] = _obj
    elif isinstance(_obj, type) and dataclasses.is_dataclass(_obj) and _lean_name(_obj):
        CLASSES[_lean_name(_obj)] = _obj


def constructor_class(ctor):
    """The dataclass of a constructor: named by the constructor, or by its type when the type
    has one constructor."""
    found = CLASSES.get(ctor) or CLASSES.get(ctor.rsplit(".", 1)[0])
    if found is None:
        raise Unknown(f"no class for the constructor {ctor}")
    return found


TYPE_ARGS = {"Nat": vorpa_py.NAT, "String": vorpa_py.STRING}


# The struct format of a float's bits, by its width.
FLOAT_FORMS = {False: "<d", True: "<f"}


def parse_float(text, float32=False):
    """A float text; "NaN:" and the hex digits of a NaN's bits give that NaN, bit for bit."""
    if text.startswith("NaN:"):
        digits = text[len("NaN:"):]
        form = FLOAT_FORMS[float32]
        if len(digits) != 2 * struct.calcsize(form) or not set(digits) <= set("0123456789abcdef"):
            raise ValueError(f"{text!r} is no NaN of its width")
        x = struct.unpack(form, int(digits, 16).to_bytes(struct.calcsize(form), "little"))[0]
        if not math.isnan(x):
            raise ValueError(f"{text!r} is no NaN")
        return x
    return {"NaN": math.nan, "Infinity": math.inf, "-Infinity": -math.inf}.get(text) or float(text)


def as_float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


INTEGERS = {"nat", "int", "uint8", "uint16", "uint32", "uint64", "usize", "int8", "int16",
            "int32", "int64", "isize"}


def value(json_value, bound, host_functions):
    """The Python value of a table value given as an argument."""
    if "ctor" in json_value:
        cls = constructor_class(json_value["ctor"])
        return cls(*[value(f, bound, host_functions) for f in json_value["fields"]])
    ((kind, payload),) = json_value.items()
    inner = lambda v: value(v, bound, host_functions)  # noqa: E731
    if kind in INTEGERS:
        return int(payload)
    if kind == "bool":
        return payload
    if kind == "float":
        return parse_float(payload)
    if kind == "float32":
        return as_float32(parse_float(payload, float32=True))
    if kind == "char":
        return chr(payload)
    if kind == "string":
        return payload
    if kind == "unit":
        return None
    if kind == "byte_array":
        return bytes.fromhex(payload)
    if kind == "float_array":
        return [parse_float(x) for x in payload]
    if kind == "option":
        if payload is None:
            return None
        inner_kind = next(iter(payload))
        element = inner(payload)
        return vorpa_py.Some(element) if inner_kind in ("unit", "option") else element
    if kind in ("list", "array"):
        return [inner(v) for v in payload]
    if kind == "pair":
        return (inner(payload[0]), inner(payload[1]))
    if kind == "ok":
        return vorpa_py.Ok(inner(payload))
    if kind == "err":
        return vorpa_py.Err(inner(payload))
    if kind == "ref":
        return bound[payload]
    if kind == "host_function":
        return host_functions[payload]
    raise Unknown(f"the value kind {kind}")


def same_float(text, actual, float32):
    """Whether a float is the one of the text: by its bits, but a plain "NaN" matches any NaN."""
    if not isinstance(actual, float):
        return False
    if text == "NaN":
        return math.isnan(actual)
    form = FLOAT_FORMS[float32]
    return struct.pack(form, parse_float(text, float32)) == struct.pack(form, actual)


def matches(json_value, actual):
    """Whether a result is the table's value: floats by their bits (a plain NaN matches any NaN),
    opaque and function values by their kind only."""
    if "ctor" in json_value:
        cls = constructor_class(json_value["ctor"])
        if type(actual) is not cls:
            return False
        fields = [getattr(actual, f.name) for f in dataclasses.fields(cls)]
        return len(fields) == len(json_value["fields"]) and all(
            matches(e, a) for e, a in zip(json_value["fields"], fields))
    ((kind, payload),) = json_value.items()
    if kind in INTEGERS:
        return type(actual) is int and actual == int(payload)
    if kind in ("float", "float32"):
        return same_float(payload, actual, kind == "float32")
    if kind == "float_array":
        return (isinstance(actual, list) and len(actual) == len(payload)
                and all(same_float(e, a, False) for e, a in zip(payload, actual)))
    if kind == "bool":
        return actual is payload
    if kind == "char":
        return actual == chr(payload)
    if kind == "string":
        return actual == payload
    if kind == "unit":
        return actual is None
    if kind == "byte_array":
        return actual == bytes.fromhex(payload)
    if kind == "option":
        if payload is None:
            return actual is None
        if next(iter(payload)) in ("unit", "option"):
            return isinstance(actual, vorpa_py.Some) and matches(payload, actual.value)
        return actual is not None and matches(payload, actual)
    if kind in ("list", "array"):
        return (isinstance(actual, list) and len(actual) == len(payload)
                and all(matches(e, a) for e, a in zip(payload, actual)))
    if kind == "pair":
        return (isinstance(actual, tuple) and len(actual) == 2
                and matches(payload[0], actual[0]) and matches(payload[1], actual[1]))
    if kind == "ok":
        return isinstance(actual, vorpa_py.Ok) and matches(payload, actual.value)
    if kind == "err":
        return isinstance(actual, vorpa_py.Err) and matches(payload, actual.error)
    if kind == "opaque":
        return isinstance(actual, vorpa_py.Opaque) and not isinstance(actual, vorpa_py.LeanFunction)
    if kind == "function":
        return isinstance(actual, vorpa_py.LeanFunction)
    raise Unknown(f"the value kind {kind}")


class Store:
    """The facility conformance.store: a map from String to Nat."""

    def __init__(self):
        self.entries = {}

    def get(self, key):
        return self.entries.get(key)

    def put(self, key, value):
        if not key:
            raise ValueError("the store refuses an empty key")
        self.entries[key] = value


class Asker:
    """The handler of the async facility conformance.ask; it records what it was asked."""

    def __init__(self):
        self.asked = []

    def double(self, n):
        self.asked.append(conformance.OpDouble(n))
        return 2 * n

    async def shout(self, text):
        self.asked.append(conformance.OpShout(text))
        await asyncio.sleep(0)
        return text + "!"


HOST_FUNCTIONS = {"increment": lambda n: n + 1}

ROW_KEYS = {"call", "apply", "type_args", "args", "asks", "result", "io_error", "error", "refused",
            "bind"}


def replay(row, bound):
    """Runs one row; a text saying how it failed, or None when it passed."""
    unknown = set(row) - ROW_KEYS
    if unknown:
        raise Unknown(f"the row keys {sorted(unknown)}")
    args = [value(a, bound, HOST_FUNCTIONS) for a in row.get("args", [])]
    if "apply" in row:
        function = bound[row["apply"]]
    elif row["call"] in FUNCTIONS:
        function = FUNCTIONS[row["call"]]
    else:
        raise Unknown(f"the export {row['call']}")
    type_args = [TYPE_ARGS[t] for t in row.get("type_args", [])]
    asker = Asker()
    try:
        if "asks" in row:
            result = asyncio.run(function(*type_args, *args, asker))
        else:
            result = function(*type_args, *args)
    except vorpa_py.LeanIOError as failure:
        if row.get("io_error") == failure.message:
            return None
        return f"raised the IO error {failure.message!r}"
    except vorpa_py.LeanEIOError as failure:
        if "error" in row and matches(row["error"], failure.value):
            return None
        return f"failed with {failure.value!r}"
    except (vorpa_py.MalformedError, TypeError) as refusal:
        if "refused" in row and row["refused"] in str(refusal):
            return None
        return f"refused with {refusal}"
    if "refused" in row:
        return f"returned {result!r} instead of being refused"
    if "asks" in row:
        expected = [value(a, bound, HOST_FUNCTIONS) for a in row["asks"]]
        if asker.asked != expected:
            return f"asked {asker.asked!r}"
    if "result" not in row:
        return f"returned {result!r} instead of failing"
    if not matches(row["result"], result):
        return f"returned {result!r}"
    if "bind" in row:
        bound[row["bind"]] = result
    return None

#!/usr/bin/env python3
"""Checks the conformance table against its encoding (README.md) and its program: every row is
well formed, names an export of the program (or a function value an earlier row bound) with
as many arguments as it takes, and every export of the program is called at least once.

Usage: check_table.py CALLS.json RESPONSE.json
RESPONSE is the stand-in worker's answer that project/standin/response.py writes.
"""

import json
import math
import re
import struct
import sys

SCALARS = {"nat", "int", "uint8", "uint16", "uint32", "uint64", "usize", "int8", "int16",
           "int32", "int64", "isize", "float", "float32", "string", "byte_array"}
OUTCOMES = ("result", "io_error", "error", "refused")
# The exports whose results the table's number rows hold: what Lean answers for numbers.
ARITHMETIC = {
    "Conformance.addNat": ("nat", lambda a, b: a + b),
    "Conformance.subInt": ("int", lambda a, b: a - b),
    "Conformance.predecessor": ("nat", lambda a: a - 1),
}
DECIMAL = re.compile(r"-?[0-9]+(\.[0-9]+)?(e-?[0-9]+)?")
# A float kind's bits: their hex digits and their struct format.
FLOAT_BITS = {"float": (16, ">d"), "float32": (8, ">f")}


def check_float(text, kind, where):
    """A float text is a decimal, a word, or `NaN:` with the bits of a NaN of its width, which
    every harness must read alike."""
    if text in ("NaN", "Infinity", "-Infinity") or DECIMAL.fullmatch(text):
        return []
    digits, form = FLOAT_BITS[kind]
    bits = text.removeprefix("NaN:")
    if (bits != text and re.fullmatch(f"[0-9a-f]{{{digits}}}", bits)
            and math.isnan(struct.unpack(form, bytes.fromhex(bits))[0])):
        return []
    return [f"{where}: {text!r} is no {kind} text"]


def check_value(value, where, argument):
    if not isinstance(value, dict):
        return [f"{where}: a value is an object, not {value!r}"]
    if set(value) == {"ctor", "fields"}:
        problems = [] if isinstance(value["ctor"], str) else [f"{where}: a ctor names no constructor"]
        for i, field in enumerate(value["fields"]):
            problems += check_value(field, f"{where}.{i}", argument)
        return problems
    if len(value) != 1:
        return [f"{where}: a value has one kind, not {sorted(value)}"]
    ((kind, content),) = value.items()
    if kind in SCALARS:
        if not isinstance(content, str):
            return [f"{where}: {kind} is written as a string"]
        return check_float(content, kind, where) if kind in FLOAT_BITS else []
    if kind == "bool":
        return [] if isinstance(content, bool) else [f"{where}: bool is true or false"]
    if kind == "char":
        return [] if isinstance(content, int) else [f"{where}: char is a number"]
    if kind in ("unit",):
        return [] if content is None else [f"{where}: unit is null"]
    if kind == "float_array":
        if not all(isinstance(x, str) for x in content):
            return [f"{where}: float texts"]
        return [p for i, x in enumerate(content) for p in check_float(x, "float", f"{where}[{i}]")]
    if kind == "option":
        return [] if content is None else check_value(content, f"{where}.some", argument)
    if kind in ("list", "array"):
        return [p for i, x in enumerate(content) for p in check_value(x, f"{where}[{i}]", argument)]
    if kind == "pair" and len(content) == 2:
        return check_value(content[0], f"{where}.1", argument) + \
            check_value(content[1], f"{where}.2", argument)
    if kind in ("ok", "err"):
        return check_value(content, f"{where}.{kind}", argument)
    if argument and kind in ("ref", "host_function") and isinstance(content, str):
        return []
    if not argument and kind in ("opaque", "function") and content is None:
        return []
    return [f"{where}: {kind} is no {'argument' if argument else 'result'} of the table"]


def check_arithmetic(row, where):
    """A number row's result is the one Lean computes from its arguments."""
    kind, operation = ARITHMETIC[row["call"]]
    try:
        args = [int(arg[kind]) for arg in row["args"]]
    except (KeyError, TypeError, ValueError):
        return [f"{where}: {row['call']} takes {kind} arguments"]
    if "result" not in row:
        return []
    expected = operation(*args)
    if row["result"] != {kind: str(expected)}:
        return [f"{where}: {row['call']} of {args} is {expected}, not {row['result']}"]
    return []


def main():
    calls_path, response_path = sys.argv[1:]
    with open(calls_path, encoding="utf-8") as file:
        table = json.load(file)
    with open(response_path, encoding="utf-8") as file:
        response = json.load(file)
    exports = {e["name"]: e for e in response["outcome"]["success"]["interface"]["exports"]}
    problems, called, bound = [], set(), set()
    for n, row in enumerate(table["calls"]):
        where = f"row {n}"
        outcomes = [key for key in OUTCOMES if key in row]
        if len(outcomes) != 1:
            problems.append(f"{where}: one outcome of {OUTCOMES}, not {outcomes}")
        if ("call" in row) == ("apply" in row):
            problems.append(f"{where}: either call or apply")
        elif "call" in row:
            export = exports.get(row["call"])
            if export is None:
                problems.append(f"{where}: {row['call']} is no export of the program")
            else:
                called.add(row["call"])
                if row["call"] in ARITHMETIC:
                    problems += check_arithmetic(row, where)
                values = [p for p in export["params"] if p != "erased"]
                if len(values) != len(row["args"]):
                    problems.append(f"{where}: {len(row['args'])} arguments for "
                                    f"{len(values)} parameters")
                if len(export["type_params"]) != len(row.get("type_args", [])):
                    problems.append(f"{where}: type arguments for {export['type_params']}")
        elif row["apply"] not in bound:
            problems.append(f"{where}: {row['apply']} is bound by no earlier row")
        for i, arg in enumerate(row["args"]):
            problems += check_value(arg, f"{where} argument {i}", True)
        if "refused" in row and not isinstance(row["refused"], str):
            problems.append(f"{where}: refused is a part of the refusal's message")
        for key in ("result", "error"):
            if key in row:
                problems += check_value(row[key], f"{where} {key}", False)
        for i, ask in enumerate(row.get("asks", [])):
            problems += check_value(ask, f"{where} ask {i}", False)
        if "bind" in row:
            bound.add(row["bind"])
    for name in sorted(set(exports) - called):
        problems.append(f"{name} is called by no row")
    for problem in problems:
        print(problem)
    print(f"{len(table['calls'])} rows, {len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

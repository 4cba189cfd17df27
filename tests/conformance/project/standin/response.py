#!/usr/bin/env python3
"""Writes the stand-in worker's answer for the conformance program: the worker response that
the Lean worker gives for Conformance.lean, which the stand-in worker returns where no Lean
toolchain exists.

Usage: response.py DIR [--lean-oracle]

Writes DIR/program.json, DIR/response.json and DIR/response.cbor. With --lean-oracle the answer
is the one for mode LeanOracle, whose crate binds four of Lean's own definitions natively: the
program also carries the signatures of `Nat.reprFast` and `Int.repr` (Oracle.ir, module
Init.Data.Repr; their bodies are never compiled in that mode and stand as unreachable), and
the native symbols name those four definitions besides the exports. The program is
Conformance.ir (beside this script) converted by scripts/lean-ir-fixture: every export as
Lean's compiler lowers it, the Lean externs they call, the two operations of the facility
conformance.store, and the two definitions of Lean's prelude that the runtime calls
(`IO.userError`, `IO.Error.toString`). Of `IO.Error.toString` the IR carries only the
constructor `userError`, the one IO error that this program and its host can raise; the
other constructors are unreachable here. Around the program this script states what the worker
reports of the project: each export with its facade and trust, the types the facades name,
the extern requirements, the runtime exports, the assurance records of the two facilities,
sources, inputs and symbols. The response is encoded by scripts/cbor-fixture; its Lean commit
is the stand-in toolchain's, which the tool checks the answer against.
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
project = os.path.dirname(here)
sys.path.insert(0, os.path.join(here, "..", "..", "..", "standin"))
from answer import ProjectAnswer, read_program, value, write_response  # noqa: E402

out_dir, *flags = sys.argv[1:]
if flags not in ([], ["--lean-oracle"]):
    sys.exit("usage: response.py DIR [--lean-oracle]")
lean_oracle = flags == ["--lean-oracle"]
os.makedirs(out_dir, exist_ok=True)
program = read_program(os.path.join(here, "Conformance.ir"), "Conformance", out_dir)
BOUND_DEFINITIONS = ["Nat.reprFast", "Int.repr", "IO.Error.toString", "IO.userError"]
if lean_oracle:
    os.makedirs(os.path.join(out_dir, "oracle"), exist_ok=True)
    prelude = read_program(os.path.join(here, "Oracle.ir"), "Init.Data.Repr",
                           os.path.join(out_dir, "oracle"))
    program["modules"] += prelude["modules"]
    program["declarations"] = sorted(program["declarations"] + prelude["declarations"],
                                     key=lambda d: d["name"].encode())
answer = ProjectAnswer(project, "Conformance", "conformance", program)

# The project's operations: the two of the facility conformance.store.
OPERATION_SYMBOLS = {"Conformance.Store.get": "conformance_store_get",
                     "Conformance.Store.put": "conformance_store_put"}
answer.mark_operations(OPERATION_SYMBOLS)

ERASED = "erased"
NAT, INT, STRING = "nat", "int", "string"


def inductive(name, *args):
    return {"inductive": {"name": "Conformance." + name, "args": list(args)}}


COUNTER = {"opaque": {"head": "Conformance.Counter", "lean_type": "Conformance.Counter"}}
THUNK = {"opaque": {"head": "Thunk", "lean_type": "Thunk Nat"}}
THUNK_TEXT = {"opaque": {"head": "Thunk", "lean_type": "Thunk String"}}
NAT_TO_NAT = {"function": {"params": [NAT], "result": NAT}}


def binary(ty):
    return [value("a", ty), value("b", ty)]


# Each export: short name, Lean type, type parameters, facade parameters, facade result.
EXPORTS = [
    ("addNat", "Nat → Nat → Nat", [], binary(NAT), NAT),
    ("subInt", "Int → Int → Int", [], binary(INT), INT),
    *[(f"add{t}", f"{t} → {t} → {t}", [], binary(t.lower()), t.lower())
      for t in ("UInt8", "UInt16", "UInt32", "UInt64", "USize", "Int8", "Int16", "Int32",
                "Int64", "ISize")],
    ("mulFloat", "Float → Float → Float", [], binary("float"), "float"),
    ("mulFloat32", "Float32 → Float32 → Float32", [], binary("float32"), "float32"),
    ("largerPlusOne", "UInt64 → UInt64 → UInt64", [], binary("uint64"), "uint64"),
    ("negate", "Bool → Bool", [], [value("b", "bool")], "bool"),
    ("charCode", "Char → UInt32", [], [value("c", "char")], "uint32"),
    ("firstChar", "String → Char", [], [value("s", STRING)], "char"),
    ("greet", "String → String", [], [value("name", STRING)], STRING),
    ("length", "String → Nat", [], [value("s", STRING)], NAT),
    ("pushByte", "ByteArray → UInt8 → ByteArray", [],
     [value("bytes", "byte_array"), value("b", "uint8")], "byte_array"),
    ("pushFloat", "FloatArray → Float → FloatArray", [],
     [value("floats", "float_array"), value("x", "float")], "float_array"),
    ("bump", "Option Nat → Nat → Option Nat", [],
     [value("o", {"option": NAT}), value("n", NAT)], {"option": NAT}),
    ("safeDiv", "Nat → Nat → Except String Nat", [], binary(NAT),
     {"except": {"error": STRING, "value": NAT}}),
    ("doubleAll", "List Nat → List Nat", [], [value("xs", {"list": NAT})], {"list": NAT}),
    ("appendName", "Array String → String → Array String", [],
     [value("names", {"array": STRING}), value("name", STRING)], {"array": STRING}),
    ("swap", "Nat × String → String × Nat", [], [value("p", {"prod": [NAT, STRING]})],
     {"prod": [STRING, NAT]}),
    ("discardElems", "List Nat → List Unit", [], [value("xs", {"list": NAT})],
     {"list": "unit"}),
    ("pushUnit", "Array Unit → Array Unit", [], [value("xs", {"array": "unit"})],
     {"array": "unit"}),
    ("firstUnit", "List Unit → Option Unit", [], [value("xs", {"list": "unit"})],
     {"option": "unit"}),
    ("echo", "String → String", [], [value("s", STRING)], STRING),
    ("translate", "Conformance.Point → Float → Conformance.Point", [],
     [value("p", inductive("Point")), value("dx", "float")], inductive("Point")),
    ("mirror", "Conformance.Tree → Conformance.Tree", [], [value("t", inductive("Tree"))],
     inductive("Tree")),
    ("rebox", "{α : Type} → α → Conformance.Box α → Conformance.Box α", ["α"],
     [ERASED, value("x", {"param": 0}), value("b", inductive("Box", {"param": 0}))],
     inductive("Box", {"param": 0})),
    ("bigEcho", "Conformance.Big → Conformance.Big", [], [value("b", inductive("Big"))],
     inductive("Big")),
    ("counterNew", "Nat → Conformance.Counter", [], [value("start", NAT)], COUNTER),
    ("counterBump", "Conformance.Counter → Conformance.Counter", [], [value("c", COUNTER)],
     COUNTER),
    ("counterValue", "Conformance.Counter → Nat", [], [value("c", COUNTER)], NAT),
    ("delay", "Nat → Thunk Nat", [], [value("n", NAT)], THUNK),
    ("force", "Thunk Nat → Nat", [], [value("t", THUNK)], NAT),
    ("delayText", "String → Thunk String", [], [value("s", STRING)], THUNK_TEXT),
    ("forceText", "Thunk String → String", [], [value("t", THUNK_TEXT)], STRING),
    ("applyTwice", "(Nat → Nat) → Nat → Nat", [], [value("f", NAT_TO_NAT), value("x", NAT)],
     NAT),
    ("adder", "Nat → Nat → Nat", [], [value("n", NAT)], NAT_TO_NAT),
    ("remember", "String → Nat → IO (Option Nat)", [],
     [value("key", STRING), value("value", NAT), ERASED], {"io": {"option": NAT}}),
    ("recall", "String → IO Nat", [], [value("key", STRING), ERASED], {"io": NAT}),
    ("predecessor", "Nat → EIO String Nat", [], [value("n", NAT), ERASED],
     {"eio": {"error": STRING, "value": NAT}}),
    ("askTwice", "Nat → String → Vorpa.Async Conformance.Ask.Op (String × Nat)", [],
     [value("n", NAT), value("s", STRING)],
     {"async": {"op": "Conformance.Ask.Op", "rets": [NAT, STRING],
                "result": {"prod": [STRING, NAT]}}}),
    ("charString", "Char → String", [], [value("c", "char")], STRING),
    ("ofChars", "List Char → String", [], [value("cs", {"list": "char"})], STRING),
    ("chars", "String → List Char", [], [value("s", STRING)], {"list": "char"}),
    ("charAt", "String → Nat → Option Char", [], [value("s", STRING), value("i", NAT)],
     {"option": "char"}),
    ("floatOfBits", "UInt64 → Float", [], [value("b", "uint64")], "float"),
    ("floatToBits", "Float → UInt64", [], [value("x", "float")], "uint64"),
    ("floatRoundTrip", "UInt64 → UInt64", [], [value("b", "uint64")], "uint64"),
    ("float32OfBits", "UInt32 → Float32", [], [value("b", "uint32")], "float32"),
    ("float32ToBits", "Float32 → UInt32", [], [value("x", "float32")], "uint32"),
    ("float32RoundTrip", "UInt32 → UInt32", [], [value("b", "uint32")], "uint32"),
]


exports = answer.exports(EXPORTS)


def obj(slot):
    return {"object": slot}


def field(name, ty, kind):
    return {"name": name, "ty": ty, "kind": kind}


def ctor(name, tag, size, fields, ssize=0):
    return {"name": "Conformance." + name, "tag": tag, "size": size, "usize": 0,
            "ssize": ssize, "fields": fields}


def type_decl(name, ctors, params=(), opaque=False, structure=False, repr="object"):
    return {"name": "Conformance." + name, "opaque": opaque, "params": list(params),
            "repr": repr, "trivial": None, "structure": structure, "ctors": ctors}


TREE = inductive("Tree")
TYPES = [
    type_decl("Point", [ctor("Point.mk", 0, 1, [
        field("x", "float", {"scalar": {"size": 8, "offset": 0, "ty": "float"}}),
        field("y", "float", {"scalar": {"size": 8, "offset": 8, "ty": "float"}}),
        field("tag", STRING, obj(0))], ssize=16)], structure=True),
    type_decl("Tree", [ctor("Tree.leaf", 0, 0, []),
                       ctor("Tree.node", 1, 3, [field("left", TREE, obj(0)),
                                                field("value", NAT, obj(1)),
                                                field("right", TREE, obj(2))])]),
    type_decl("Box", [ctor("Box.mk", 0, 2, [field("value", {"param": 0}, obj(0)),
                                             field("count", NAT, obj(1))])],
              params=["α"], structure=True),
    type_decl("Counter", [ctor("Counter.mk", 0, 2, [
        field("value", NAT, obj(0)), field("step", NAT, obj(1)),
        field("positive", {"opaque": {"head": None, "lean_type": "step > 0"}}, "erased")])],
        opaque=True, structure=True),
    type_decl("Big", [ctor(f"Big.c{tag}", tag, 0, []) for tag in range(300)], repr="uint16"),
    type_decl("Ask.Op", [ctor("Ask.Op.double", 0, 1, [field("n", NAT, obj(0))]),
                         ctor("Ask.Op.shout", 1, 1, [field("text", STRING, obj(0))])]),
]

# The facades of the externs, by declaration: type parameters, parameters, result.
ALPHA = {"param": 0}
LEAN_EXTERN_FACADES = {
    "Nat.add": ([], binary(NAT), NAT), "Nat.sub": ([], binary(NAT), NAT),
    "Nat.div": ([], binary(NAT), NAT), "Nat.decEq": ([], binary(NAT), "bool"),
    "UInt64.decLt": ([], binary("uint64"), "bool"),
    "Int.sub": ([], binary(INT), INT),
    **{f"{t}.add": ([], binary(t.lower()), t.lower())
       for t in ("UInt8", "UInt16", "UInt32", "UInt64", "USize", "Int8", "Int16", "Int32",
                 "Int64", "ISize")},
    "Float.add": ([], binary("float"), "float"), "Float.mul": ([], binary("float"), "float"),
    "Float32.mul": ([], binary("float32"), "float32"),
    "String.get": ([], [value("s", STRING), value("p", NAT)], "char"),
    "String.length": ([], [value("s", STRING)], NAT),
    "String.append": ([], [value("s", STRING), value("t", STRING)], STRING),
    "ByteArray.push": ([], [value("a", "byte_array"), value("b", "uint8")], "byte_array"),
    "FloatArray.push": ([], [value("a", "float_array"), value("b", "float")], "float_array"),
    "Array.push": (["α"], [ERASED, value("a", {"array": ALPHA}), value("v", ALPHA)],
                   {"array": ALPHA}),
    "Thunk.pure": (["α"], [ERASED, value("a", ALPHA)],
                   {"opaque": {"head": "Thunk", "lean_type": "Thunk α"}}),
    "Thunk.get": (["α"], [ERASED, value("x", {"opaque": {"head": "Thunk", "lean_type": "Thunk α"}})],
                  ALPHA),
    "String.ofList": ([], [value("data", {"list": "char"})], STRING),
    "String.toList": ([], [value("s", STRING)], {"list": "char"}),
    "String.get?": ([], [value("s", STRING), value("p", NAT)], {"option": "char"}),
    "Float.ofBits": ([], [value("b", "uint64")], "float"),
    "Float.toBits": ([], [value("x", "float")], "uint64"),
    "Float32.ofBits": ([], [value("b", "uint32")], "float32"),
    "Float32.toBits": ([], [value("x", "float32")], "uint32"),
    "Conformance.Store.get": ([], [value("key", STRING), ERASED], {"io": {"option": NAT}}),
    "Conformance.Store.put": ([], [value("key", STRING), value("value", NAT), ERASED],
                              {"io": "unit"}),
}
LEAN_TYPES = {"Conformance.Store.get": "String → IO (Option Nat)",
              "Conformance.Store.put": "String → Nat → IO Unit"}
STORE = "Conformance.Store.store"
extern_requirements = answer.extern_requirements(LEAN_EXTERN_FACADES, LEAN_TYPES,
                                                 OPERATION_SYMBOLS, STORE)
assurance = answer.assurance(
    ("Conformance.Ask.ask", "conformance.ask", "Conformance.Ask.Op",
     ["Conformance.Ask.Op.double", "Conformance.Ask.Op.shout"]),
    (STORE, "conformance.store"), OPERATION_SYMBOLS, LEAN_TYPES)
success = answer.success(exports, TYPES, extern_requirements, assurance,
                         BOUND_DEFINITIONS if lean_oracle else ())
write_response(success, out_dir)

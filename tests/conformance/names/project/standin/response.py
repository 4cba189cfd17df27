#!/usr/bin/env python3
"""Writes the stand-in worker's answer for the names program (Names.lean): the worker response
that the Lean worker gives for it, which the stand-in worker returns where no Lean toolchain
exists.

Usage: response.py DIR

Writes DIR/program.json, DIR/response.json and DIR/response.cbor. The program is Names.ir
(beside this script) converted by scripts/lean-ir-fixture; around it this script states what
the worker reports of the project, as tests/conformance/project/standin/response.py does for the
conformance program. The Lean types of the exports are the printer's texts: a long signature
breaks across lines, and the type named «Odd */ /* \"\"\" ` ${x} \\» prints with its
guillemets.
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
project = os.path.dirname(here)
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "standin"))
from answer import ProjectAnswer, read_program, value, write_response  # noqa: E402

if len(sys.argv) != 2:
    sys.exit("usage: response.py DIR")
out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
program = read_program(os.path.join(here, "Names.ir"), "Names", out_dir)
answer = ProjectAnswer(project, "Names", "names", program)

OPERATION_SYMBOLS = {"Names.Svc.«get.it»": "names_svc_get_it", "Names.Svc.put": "names_svc_put"}
answer.mark_operations(OPERATION_SYMBOLS)

ERASED = "erased"
NAT, STRING = "nat", "string"
# A type name that ends comments, strings and lines in the bindings' languages: a line feed,
# a carriage return and U+2028 (a line terminator to JavaScript) each before text that would
# read as code.
ODD = "«Odd */ /* \"\"\" ` ${x} \\\n x = 1 \r y = 2 \u2028 z = 3»"


def inductive(name, *args):
    return {"inductive": {"name": "Names." + name, "args": list(args)}}


def nat_params(*names):
    return [value(name, NAT) for name in names]


BUILTINS = ["Array", "Promise", "Uint8Array", "String", "Obj", "Result", "Error", "Option"]
HELPERS = ["pointType", "performOp", "handler", "self", "type", "program", "L", "result", "err",
           "args"]
PAIR_AB = inductive("Pair", inductive("A"), inductive("B"))
PAIR_BA = inductive("Pair", inductive("B"), inductive("A"))

# Each export: short name, Lean type, type parameters, facade parameters, facade result.
EXPORTS = [
    ("pair", "{α β : Type} → α → β → Names.A → Names.B → Names.Pair α β", ["α", "β"],
     [ERASED, ERASED, value("x", {"param": 0}), value("y", {"param": 1}),
      value("a", inductive("A")), value("b", inductive("B"))],
     inductive("Pair", {"param": 0}, {"param": 1})),
    ("flip", "Names.Pair Names.A Names.B → Names.Pair Names.B Names.A", [],
     [value("p", PAIR_AB)], PAIR_BA),
    ("aField", "Names.A → Nat", [], [value("aType", inductive("A"))], NAT),
    ("paint", "Names.Color Nat → Names.Color Nat", [], [value("c", inductive("Color", NAT))],
     inductive("Color", NAT)),
    ("tagSum", "Names.Tagged Nat → Nat", [], [value("t", inductive("Tagged", NAT))], NAT),
    ("total", "Names.Array →\n    Names.Promise →\n      Names.Uint8Array →\n        "
     "Names.String → Names.Obj → Names.Result → Names.Error → Names.Option → Nat", [],
     [value(short, inductive(name)) for short, name in zip("apusoren", BUILTINS)], NAT),
    ("mkObj", "Nat → Names.Obj", [], nat_params("n"), inductive("Obj")),
    ("odd", f"Names.{ODD} → Names.{ODD}", [], [value("o", inductive(ODD))], inductive(ODD)),
    ("kwSum", "Names.Kw → Nat", [], [value("k", inductive("Kw"))], NAT),
    ("mkClass", "Nat → Names.Token", [], nat_params("n"), inductive("Token")),
    ("tokenCount", "Names.Token → Nat", [], [value("t", inductive("Token"))], NAT),
    *[(name, "Nat → Nat", [], nat_params("n"), NAT)
      for name in ["«then»", "«constructor»", "«type»", "new", "load", "toString", "main'",
                   "print", "len", "range", "set", "iota", "cap", "copy", "delete"]],
    ("makeTask", "Nat → Option Names.Task → Names.Task", [],
     [value("vorpa_fields", NAT), value("next", {"option": inductive("Task")})], inductive("Task")),
    ("taskFields", "Names.Task → Nat", [], [value("t", inductive("Task"))], NAT),
    ("«ünï cödé»", "Nat → Nat", [], nat_params("n"), NAT),
    ("helpers", "Nat →\n    Nat → Nat → Nat → Nat → Nat → Nat → Nat → Nat → Nat → Nat", [],
     nat_params(*HELPERS), NAT),
    ("useSvc", "String → Nat → IO Nat", [],
     [value("handler", STRING), value("type", NAT), ERASED], {"io": NAT}),
    ("runJob", "Nat → String → Vorpa.Async Names.Job.Op (String × Nat)", [],
     [value("handler", NAT), value("performOp", STRING)],
     {"async": {"op": "Names.Job.Op", "rets": [NAT, STRING],
                "result": {"prod": [STRING, NAT]}}}),
]


exports = answer.exports(EXPORTS)


def obj(slot):
    return {"object": slot}


def fields(*named):
    return [{"name": name, "ty": ty, "kind": obj(slot)} for slot, (name, ty) in enumerate(named)]


def ctor(name, tag, named):
    return {"name": "Names." + name, "tag": tag, "size": len(named), "usize": 0, "ssize": 0,
            "fields": fields(*named)}


def type_decl(name, ctors, params=(), structure=False, repr="object"):
    return {"name": "Names." + name, "opaque": False, "params": list(params), "repr": repr,
            "trivial": None, "structure": structure, "ctors": ctors}


def two_nats(name):
    return type_decl(name, [ctor(name + ".mk", 0, [("value", NAT), ("next", NAT)])],
                     structure=True)


KEYWORDS = ["fn", "func", "def", "class", "default", "match", "None", "nil", "chan", "interface",
            "impl", "crate", "super", "Self", "prototype", "__proto__", "protocol", "where"]
TYPES = [
    type_decl("A", [ctor("A.mk", 0, [("type", NAT), ("self", STRING)])], structure=True),
    type_decl("B", [ctor("B.mk", 0, [("constructor", NAT), ("then", STRING)])],
              structure=True),
    type_decl("Pair", [ctor("Pair.mk", 0, [("first", {"param": 0}), ("second", {"param": 1}),
                                           ("a", inductive("A")), ("b", inductive("B"))])],
              params=["α", "β"], structure=True),
    type_decl("Color", [{"name": f"Names.Color.{c}", "tag": tag, "size": 0, "usize": 0,
                         "ssize": 0, "fields": []} for tag, c in enumerate(["red", "green"])],
              params=["α"], repr="uint8"),
    type_decl("Tagged", [ctor("Tagged.mk", 0, [("n", NAT), ("m", NAT)])], params=["α"],
              structure=True),
    *[two_nats(name) for name in BUILTINS],
    two_nats(ODD),
    type_decl("Kw", [ctor("Kw.mk", 0, [(word, NAT) for word in KEYWORDS])], structure=True),
    type_decl("Token", [ctor("Token.fn", 0, []), ctor("Token.«class»", 1, [("n", NAT)]),
                        ctor("Token.None", 2, []), ctor("Token.nil", 3, [("self", STRING)]),
                        ctor("Token.Self", 4, [])]),
    type_decl("Task", [ctor("Task.mk", 0, [("vorpa_fields", NAT),
                                           ("next", {"option": inductive("Task")})])],
              structure=True),
    type_decl("Job.Op", [ctor("Job.Op.wait", 0, [("handler", NAT)]),
                         ctor("Job.Op.«match»", 1, [("self", STRING)])]),
]

LEAN_EXTERN_FACADES = {
    "Nat.add": ([], [value("a", NAT), value("b", NAT)], NAT),
    "Names.Svc.«get.it»": ([], [value("self", STRING), ERASED], {"io": NAT}),
    "Names.Svc.put": ([], [value("handler", STRING), value("type", NAT), ERASED], {"io": "unit"}),
}
LEAN_TYPES = {"Names.Svc.«get.it»": "String → IO Nat",
              "Names.Svc.put": "String → Nat → IO Unit"}
SVC = "Names.Svc.program"
extern_requirements = answer.extern_requirements(LEAN_EXTERN_FACADES, LEAN_TYPES,
                                                 OPERATION_SYMBOLS, SVC)
assurance = answer.assurance(
    ("Names.Job.job", "names.job", "Names.Job.Op", ["Names.Job.Op.wait", "Names.Job.Op.«match»"]),
    (SVC, "names.program"), OPERATION_SYMBOLS, LEAN_TYPES)
success = answer.success(exports, TYPES, extern_requirements, assurance)
write_response(success, out_dir)

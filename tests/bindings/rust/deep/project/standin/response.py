#!/usr/bin/env python3
"""Writes the stand-in worker's answer for the deep-values program (Deep.lean): the worker
response that the Lean worker gives for it, which the stand-in worker returns where no Lean
toolchain exists.

Usage: response.py DIR

Writes DIR/program.json, DIR/response.json and DIR/response.cbor. The program is Deep.ir (beside
this script) converted by scripts/lean-ir-fixture, with the two definitions of Lean's prelude
that the runtime calls; around it this script states what the worker reports of the project, as
tests/conformance/project/standin/response.py does for the conformance program.
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
project = os.path.dirname(here)
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "..", "standin"))
from answer import ProjectAnswer, read_program, value, write_response  # noqa: E402

if len(sys.argv) != 2:
    sys.exit("usage: response.py DIR")
out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
program = read_program(os.path.join(here, "Deep.ir"), "Deep", out_dir)
answer = ProjectAnswer(project, "Deep", "deep", program)

ERASED = "erased"
NAT = "nat"
ALPHA = {"param": 0}


def inductive(name, *args):
    return {"inductive": {"name": "Deep." + name, "args": list(args)}}


ROSE, CHAIN, EVEN, ODD, BUSH, HEDGE = (
    inductive(name) for name in ("Rose", "Chain", "Even", "Odd", "Bush", "Hedge"))
SPINE = inductive("Spine", ALPHA)
GROVE, ATTEMPT, PILE, CRATE, SACK, KNOT, TRIAL = (
    inductive(name) for name in ("Grove", "Attempt", "Pile", "Crate", "Sack", "Knot", "Trial"))
TREE, BRAID = inductive("Tree", ALPHA), inductive("Braid", ALPHA)
STRING = "string"

# Each export: short name, Lean type, type parameters, facade parameters, facade result.
EXPORTS = [
    ("roseId", "Deep.Rose → Deep.Rose", [], [value("r", ROSE)], ROSE),
    ("chainId", "Deep.Chain → Deep.Chain", [], [value("c", CHAIN)], CHAIN),
    ("evenId", "Deep.Even → Deep.Even", [], [value("e", EVEN)], EVEN),
    ("spineId", "{α : Type} → Deep.Spine α → Deep.Spine α", ["α"],
     [ERASED, value("s", SPINE)], SPINE),
    ("bushId", "Deep.Bush → Deep.Bush", [], [value("b", BUSH)], BUSH),
    ("hedgeId", "Deep.Hedge → Deep.Hedge", [], [value("h", HEDGE)], HEDGE),
    ("groveId", "Deep.Grove → Deep.Grove", [], [value("g", GROVE)], GROVE),
    ("attemptId", "Deep.Attempt → Deep.Attempt", [], [value("a", ATTEMPT)], ATTEMPT),
    ("pileId", "Deep.Pile → Deep.Pile", [], [value("p", PILE)], PILE),
    ("crateId", "Deep.Crate → Deep.Crate", [], [value("c", CRATE)], CRATE),
    ("sackId", "Deep.Sack → Deep.Sack", [], [value("s", SACK)], SACK),
    ("treeId", "{α : Type} → Deep.Tree α → Deep.Tree α", ["α"],
     [ERASED, value("t", TREE)], TREE),
    ("braidId", "{α : Type} → Deep.Braid α → Deep.Braid α", ["α"],
     [ERASED, value("b", BRAID)], BRAID),
    ("knotId", "Deep.Knot → Deep.Knot", [], [value("k", KNOT)], KNOT),
    ("trialId", "Deep.Trial → Deep.Trial", [], [value("t", TRIAL)], TRIAL),
    ("later", "Nat → Option (IO Nat)", [], [value("n", NAT)], {"option": {"io": NAT}}),
    ("runAction", "IO Nat → IO Nat", [], [value("a", {"io": NAT}), ERASED], {"io": NAT}),
]
exports = answer.exports(EXPORTS)


def ctor(name, tag, named):
    fields = [{"name": field, "ty": ty, "kind": {"object": slot}}
              for slot, (field, ty) in enumerate(named)]
    return {"name": "Deep." + name, "tag": tag, "size": len(named), "usize": 0, "ssize": 0,
            "fields": fields}


def type_decl(name, ctors, params=(), trivial=None):
    return {"name": "Deep." + name, "opaque": False, "params": list(params), "repr": "object",
            "trivial": trivial, "structure": trivial is not None, "ctors": ctors}


TYPES = [
    type_decl("Rose", [ctor("Rose.node", 0, [("value", NAT), ("children", {"array": ROSE})])]),
    type_decl("Chain", [ctor("Chain.link", 0, [("value", NAT), ("next", {"list": CHAIN})])]),
    type_decl("Even", [ctor("Even.zero", 0, []), ctor("Even.succ", 1, [("n", ODD)])]),
    type_decl("Odd", [ctor("Odd.succ", 0, [("n", EVEN), ("tag", NAT)])]),
    type_decl("Spine", [ctor("Spine.tip", 0, [("a", ALPHA)]),
                        ctor("Spine.more", 1, [("a", ALPHA), ("rest", {"option": SPINE})])],
              params=["α"]),
    # A structure of one field is that field: no object of its own.
    type_decl("Bush", [ctor("Bush.mk", 0, [("branches", {"array": BUSH})])],
              trivial={"ctor": "Deep.Bush.mk", "field": 0}),
    type_decl("Hedge", [ctor("Hedge.mk", 0, [("rows", {"list": HEDGE})])],
              trivial={"ctor": "Deep.Hedge.mk", "field": 0}),
    type_decl("Grove", [ctor("Grove.grove", 0, [("rows", {"option": {"list": GROVE}}),
                                                ("size", NAT)])]),
    type_decl("Attempt", [ctor("Attempt.attempt", 0, [
        ("tag", NAT), ("next", {"except": {"error": STRING, "value": {"array": ATTEMPT}}})])]),
    type_decl("Pile", [ctor("Pile.mk", 0, [("parts", {"prod": [NAT, {"array": PILE}]})])],
              trivial={"ctor": "Deep.Pile.mk", "field": 0}),
    type_decl("Tagged", [ctor("Tagged.mk", 0, [("tag", NAT), ("item", ALPHA)])], params=["α"]),
    type_decl("Crate", [ctor("Crate.crate", 0, [
        ("inner", inductive("Tagged", {"array": CRATE})), ("size", NAT)])]),
    type_decl("Sack", [ctor("Sack.mk", 0, [("inner", inductive("Tagged", {"array": SACK}))])],
              trivial={"ctor": "Deep.Sack.mk", "field": 0}),
    type_decl("Tree", [ctor("Tree.leaf", 0, [("a", ALPHA)]),
                       ctor("Tree.node", 1, [("l", TREE), ("r", TREE)])], params=["α"]),
    type_decl("Braid", [ctor("Braid.last", 0, [("a", ALPHA)]),
                        ctor("Braid.braid", 1, [("p", {"prod": [NAT, BRAID]})])],
              params=["α"]),
    type_decl("Knot", [ctor("Knot.tie", 0, []), ctor("Knot.knot", 1, [("p", {"prod": [NAT, KNOT]})])]),
    type_decl("Trial", [ctor("Trial.start", 0, []),
                        ctor("Trial.trial", 1, [
                            ("next", {"except": {"error": STRING, "value": TRIAL}})])]),
]

assurance = {
    "library": {"package": "vorpa", "schema_version": 1},
    "specs": [], "claims": [], "facilities": [], "operations": [], "assumptions": [],
    "roles": [], "definitions": [], "violations": [],
}
success = answer.success(exports, TYPES, [], assurance)
write_response(success, out_dir)

#!/usr/bin/env python3
"""Writes the stand-in worker's answer for this example: the worker response that the Lean
worker gives for Hello.lean, which the stand-in worker returns where no Lean toolchain exists.

Usage: response.py DIR

Writes DIR/program.json, DIR/response.json and DIR/response.cbor. The program is Hello.ir
(beside this script) converted by scripts/lean-ir-fixture: the Bridge IR of `add` and
`add._boxed` as Lean's compiler lowers them, with Lean's extern `Nat.add` that they call.
Around it this script states what the worker reports of the project: the export `add` with
its facade and trust, the extern requirement of `Nat.add`, sources, inputs and symbols. The
response is encoded by scripts/cbor-fixture; its Lean commit is the stand-in toolchain's, which
the tool checks the answer against.
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "standin"))
from answer import read_program, write_response  # noqa: E402

(out_dir,) = sys.argv[1:]
os.makedirs(out_dir, exist_ok=True)
program = read_program(os.path.join(here, "Hello.ir"), "Hello", out_dir)

HELLO = {"package": "hello", "origin": "root", "path": "Hello.lean"}
# The toolchain's file is named; its line numbers are not known here, so no range is given.
NAT_ADD_SOURCE = {"location": {"package": "lean", "origin": "toolchain",
                               "path": "Init/Prelude.lean"}, "range": None}
ADD_SOURCE = {"location": HELLO,
              "range": {"start": {"line": 1, "column": 1}, "end": {"line": 3, "column": 8}}}


def nat_param(name):
    return {"value": {"name": name, "ty": "nat"}}


def declaration(name):
    return next(d for d in program["declarations"] if d["name"] == name)


nat_add = declaration("Nat.add")
success = {
    "root_modules": ["Hello"],
    "oracle": {
        "symbols": [{"name": "add", "symbol": "l_add"}],
        "module_initializers": [{"module": "Hello", "symbol": "initialize_hello_Hello"}],
    },
    "module_graph": [{"name": "Hello", "imports": [], "source": HELLO}],
    "input_files": ["Hello.lean", "lake-manifest.json", "lakefile.toml", "lean-toolchain"],
    "bir": program,
    "extern_requirements": [{
        "operation": None,
        "declaration": "Nat.add",
        "entry": nat_add["body"]["extern"]["selected"],
        "lean_type": "Nat → Nat → Nat",
        "params": nat_add["params"],
        "result": nat_add["result"],
        "source": NAT_ADD_SOURCE,
        "facade": {"type_params": [], "params": [nat_param("n"), nat_param("m")],
                   "result": "nat"},
    }],
    "source_metadata": [{"name": "Nat.add", "source": NAT_ADD_SOURCE},
                        {"name": "add", "source": ADD_SOURCE}],
    "interface": {
        "exports": [{
            "name": "add",
            "module": "Hello",
            "lean_type": "Nat → Nat → Nat",
            "type_params": [],
            "params": [nat_param("a"), nat_param("b")],
            "result": "nat",
            "source": ADD_SOURCE,
            "trust": {"axioms": [], "depends_on_sorry": False, "unsafe_dependencies": [],
                      "partial_dependencies": [], "extern_dependencies": ["lean_nat_add"]},
        }],
        "types": [],
    },
    "entry_point": None,
    "runtime_exports": [],
    # Without vorpa's Lean library the project registers no assurance records.
    "assurance": {"library": None, "specs": [], "claims": [], "facilities": [],
                  "operations": [], "assumptions": [], "roles": [], "definitions": [],
                  "violations": []},
}
write_response(success, out_dir)

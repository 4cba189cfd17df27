#!/usr/bin/env python3
"""Wraps a Bridge IR program (JSON, as scripts/lean-ir-fixture writes it) into a worker
response whose one export is a UInt64 -> UInt64 function, so that a dump of Lean's compiler
becomes a whole C program a host can call.

Usage: program_response.py TEMPLATE.json PROGRAM.json EXPORT OUT.json
TEMPLATE is a success response fixture; its toolchain and program description are kept.
"""

import json
import sys

template_path, program_path, export, out_path = sys.argv[1:]
with open(template_path, encoding="utf-8") as file:
    response = json.load(file)
with open(program_path, encoding="utf-8") as file:
    program = json.load(file)
success = response["outcome"]["success"]
success["bir"] = program
success["extern_requirements"] = []
success["source_metadata"] = []
success["entry_point"] = None
success["runtime_exports"] = []
success["interface"] = {
    "exports": [{
        "name": export,
        "module": next(d["module"] for d in program["declarations"] if d["name"] == export),
        "lean_type": "UInt64 → UInt64",
        "type_params": [],
        "params": [{"value": {"name": "x", "ty": "uint64"}}],
        "result": "uint64",
        "source": None,
        "trust": {"axioms": [], "depends_on_sorry": False, "unsafe_dependencies": [],
                  "partial_dependencies": [], "extern_dependencies": []},
    }],
    "types": [],
}
assurance = success["assurance"]
for key in ("specs", "claims", "facilities", "operations", "assumptions", "roles", "definitions",
            "violations"):
    assurance[key] = []
with open(out_path, "w", encoding="utf-8") as file:
    json.dump(response, file, ensure_ascii=False, indent=1)

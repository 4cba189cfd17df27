"""What the stand-in worker's answers share (examples/hello/standin, tests/conformance): the
Bridge IR of a program written in Lean's IR notation, and the worker response around a success
record, written as JSON and encoded to CBOR by scripts/cbor-fixture.
"""

import json
import os
import re
import subprocess
import sys

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def read_program(ir_path, module, out_dir):
    """The program of the IR file as scripts/lean-ir-fixture converts it, kept in
    OUT_DIR/program.json."""
    program_path = os.path.join(out_dir, "program.json")
    subprocess.run([sys.executable, os.path.join(SCRIPTS, "lean-ir-fixture"), "--module", module,
                    ir_path, program_path], check=True)
    with open(program_path, encoding="utf-8") as file:
        return json.load(file)


def write_response(success, out_dir):
    """OUT_DIR/response.json and response.cbor: the success, answered by the stand-in
    toolchain's Lean, whose commit the tool checks the answer against."""
    response = {
        "protocol_version": 4,
        "toolchain": {"lean_version": "4.34.1",
                      "lean_githash": "0123456789abcdef0123456789abcdef01234567",
                      "adapter_version": 2, "bir_version": 3},
        "diagnostics": [],
        "outcome": {"success": success},
    }
    response_path = os.path.join(out_dir, "response.json")
    with open(response_path, "w", encoding="utf-8") as file:
        json.dump(response, file, ensure_ascii=False, indent=1)
    subprocess.run([sys.executable, os.path.join(SCRIPTS, "cbor-fixture"), response_path,
                    os.path.join(out_dir, "response.cbor")], check=True)


PRELUDE = {"location": {"package": "lean", "origin": "toolchain", "path": "Init/Prelude.lean"},
           "range": None}


def value(name, ty):
    """A facade parameter that is a value."""
    return {"value": {"name": name, "ty": ty}}


def oracle_symbol(name):
    """The C symbol under which Lean's compiler exports a plain declaration name."""
    return "l_" + name.replace("_", "__").replace(".", "_")


class ProjectAnswer:
    """The parts of a success record that follow from a project of one module, MODULE of
    package PACKAGE, whose source file is PROJECT_DIR/MODULE.lean, and from its program."""

    def __init__(self, project_dir, module, package, program):
        self.module = module
        self.package = package
        self.program = program
        self.source_file = module + ".lean"
        self.location = {"package": package, "origin": "root", "path": self.source_file}
        self.declarations = {d["name"]: d for d in program["declarations"]}
        with open(os.path.join(project_dir, self.source_file), encoding="utf-8") as file:
            self.source_lines = file.read().splitlines()

    def mark_operations(self, symbols):
        """The project's operations are Lean externs `@[extern "sym"]`: one standard entry for
        every back end, which the dump does not print. SYMBOLS maps name to symbol."""
        for name, symbol in symbols.items():
            entry = {"standard": {"backend": "all", "symbol": symbol}}
            self.declarations[name]["body"] = {"extern": {"entries": [entry], "selected": entry,
                                                          "exported_by": None}}

    def source(self, short_name):
        """The range of the declaration's first line in the source file."""
        pattern = re.compile(r"(def|opaque|structure|inductive) " + re.escape(short_name)
                             + r"[\s(:{]")
        for number, line in enumerate(self.source_lines, 1):
            if pattern.match(line + " "):
                return {"location": self.location,
                        "range": {"start": {"line": number, "column": 1},
                                  "end": {"line": number, "column": len(line) + 1}}}
        sys.exit(f"response.py: {short_name} is not declared in {self.source_file}")

    def called(self, name, seen):
        """The externs a declaration reaches through calls and closures, by symbol."""
        if name in seen:
            return set()
        seen.add(name)
        body = self.declarations[name]["body"]
        if "extern" in body:
            entry = body["extern"]["selected"]
            return {entry["standard"]["symbol"]} if "standard" in entry else set()
        found = set()
        for callee in re.findall(r'"(?:fap|pap)": \{"function": "([^"]+)"', json.dumps(body, ensure_ascii=False)):
            found |= self.called(callee, seen)
        return found

    def exports(self, table):
        """The interface's exports from rows (short name, Lean type, type parameters, facade
        parameters, facade result)."""
        exports = []
        for short, lean_type, type_params, params, result in table:
            name = f"{self.module}.{short}"
            trust = {"axioms": [], "depends_on_sorry": False, "unsafe_dependencies": [],
                     "partial_dependencies": [],
                     "extern_dependencies": sorted(self.called(name, set()))}
            exports.append({"name": name, "module": self.module, "lean_type": lean_type,
                            "type_params": type_params, "params": params, "result": result,
                            "source": self.source(short), "trust": trust})
        return exports

    def extern_requirements(self, facades, lean_types, operations, facility):
        """One requirement per extern of the program: FACADES maps its name to (type
        parameters, parameters, result); those named in OPERATIONS belong to FACILITY."""
        requirements = []
        for declaration in self.program["declarations"]:
            if "extern" not in declaration["body"]:
                continue
            name = declaration["name"]
            type_params, params, result = facades[name]
            operation = {"facility": facility} if name in operations else None
            requirements.append({
                "operation": operation, "declaration": name,
                "entry": declaration["body"]["extern"]["selected"],
                "lean_type": lean_types.get(name, name),
                "params": declaration["params"], "result": declaration["result"],
                "source": self.source(name.split(".", 1)[1]) if operation else PRELUDE,
                "facade": {"type_params": type_params, "params": params, "result": result},
            })
        return requirements

    def assurance(self, async_facility, facility, operations, lean_types):
        """The assurance records of one async facility (name, id, op type, operations) and one
        extern facility (name, id) whose OPERATIONS map name to symbol."""
        origin = {"module": self.module, "package": self.package, "source": None}
        name, ident, op_type, async_operations = async_facility
        extern_name, extern_id = facility
        return {
            "library": {"package": "vorpa", "schema_version": 1},
            "specs": [], "claims": [],
            "facilities": [
                {"name": name, "id": ident,
                 "kind": {"async": {"op_type": op_type, "operations": async_operations}},
                 "origin": origin,
                 "fingerprint_material": f"facility {ident}\nVorpa.Async.Interface {op_type}",
                 "dependencies": []},
                {"name": extern_name, "id": extern_id, "kind": "extern", "origin": origin,
                 "fingerprint_material": f"facility {extern_id}\nType", "dependencies": []},
            ],
            "operations": [
                {"name": op, "facility": extern_name, "symbol": symbol, "reachable": True,
                 "origin": origin,
                 "fingerprint_material": f"operation {symbol}\n{lean_types[op]}",
                 "dependencies": []}
                for op, symbol in operations.items()],
            "assumptions": [], "roles": [], "definitions": [], "violations": [],
        }

    def success(self, exports, types, requirements, assurance, bound_definitions=()):
        """The success record; BOUND_DEFINITIONS are Lean's own definitions that the native
        symbols name besides the exports."""
        return {
            "root_modules": [self.module],
            "oracle": {
                "symbols": [{"name": name, "symbol": oracle_symbol(name)}
                            for name in [e["name"] for e in exports] + list(bound_definitions)],
                "module_initializers": [{
                    "module": self.module,
                    "symbol": f"initialize_{self.package}_{self.module}"}],
            },
            "module_graph": [{"name": self.module, "imports": [], "source": self.location}],
            "input_files": [self.source_file, "lake-manifest.json", "lakefile.toml",
                            "lean-toolchain"],
            "bir": self.program,
            "extern_requirements": requirements,
            "source_metadata": [{"name": e["name"], "source": e["source"]} for e in exports],
            "interface": {"exports": exports, "types": types},
            "entry_point": None,
            "runtime_exports": [
                {"symbol": "lean_io_error_to_string", "declaration": "IO.Error.toString"},
                {"symbol": "lean_mk_io_user_error", "declaration": "IO.userError"}],
            "assurance": assurance,
        }

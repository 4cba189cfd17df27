"""What the stand-in worker's answers share (examples/hello/standin, tests/conformance): the
Bridge IR of a program written in Lean's IR notation, and the worker response around a success
record, written as JSON and encoded to CBOR by scripts/cbor-fixture.
"""

import json
import os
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

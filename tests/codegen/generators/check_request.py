"""Checks a generate request read from standard input, independently of the tool's writer:
compact text, every record's keys in protocol order, maps in byte order of their keys.
Prints "ok", or the first problem and exits with status 1."""

import json
import sys

REQUEST = ["protocol_version", "program", "boundary", "program_files", "runtime", "options",
           "extern_types", "assurance"]
PROGRAM = ["name", "lean_version", "lean_githash", "bir_version", "root_modules"]
BOUNDARY = ["id", "prefix", "table", "types", "functions", "facilities", "async_facilities",
            "run_main", "set_host_extern", "types_symbol", "initialize"]
FUNCTION = ["lean_name", "module", "lean_type", "symbol", "type_params", "params", "returns",
            "source"]
RUNTIME = ["version", "abi_version", "distribution"]
ARTIFACT = ["url", "sha256"]
DOCUMENT = ["schema_version", "program", "provenance", "library", "specifications",
            "facilities", "assumptions", "claims", "roles", "exports"]


def fail(message):
    print(message)
    sys.exit(1)


def keys(pairs, expected, where):
    names = [name for name, _ in pairs]
    if names != expected:
        fail(f"{where}: keys {names}, expected {expected}")
    return dict(pairs)


def sorted_map(pairs, where):
    names = [name for name, _ in pairs]
    if [n.encode() for n in names] != sorted(n.encode() for n in names):
        fail(f"{where}: keys {names} not in byte order")
    return dict(pairs)


def main():
    text = sys.stdin.buffer.read().decode("utf-8")
    request = json.loads(text, object_pairs_hook=lambda pairs: pairs)
    if json.dumps(json.loads(text), ensure_ascii=False, separators=(",", ":")) != text:
        fail("the text is not compact JSON")
    top = keys(request, REQUEST, "request")
    if top["protocol_version"] != 3:
        fail("protocol_version is not 3")
    keys(top["program"], PROGRAM, "program")
    boundary = keys(top["boundary"], BOUNDARY, "boundary")
    for function in boundary["functions"]:
        keys(function, FUNCTION, "function")
    sorted_map(top["program_files"], "program_files")
    runtime = keys(top["runtime"], RUNTIME, "runtime")
    (kind, content), = runtime["distribution"]
    if kind == "local":
        keys(content, ["dir"], "local")
    elif kind == "release":
        (_, artifacts), = keys(content, ["artifacts"], "release").items()
        for _, artifact in sorted_map(artifacts, "artifacts").items():
            keys(artifact, ARTIFACT, "artifact")
    else:
        fail(f"unknown distribution {kind}")
    options = sorted_map(top["options"], "options")
    extern_types = {name: keys(extern_type, ["package", "name"], "extern type")
                    for name, extern_type in sorted_map(top["extern_types"], "extern_types").items()}
    keys(top["assurance"], DOCUMENT, "assurance")
    print(json.dumps({"options": options, "extern_types": extern_types,
                      "run_main": boundary["run_main"],
                      "sources": [dict(f)["source"] for f in boundary["functions"]],
                      "distribution": kind}, separators=(",", ":")))


main()

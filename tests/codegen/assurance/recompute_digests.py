#!/usr/bin/env python3
"""Recomputes every fingerprint of an assurance.json from the worker response it was built
from, with hashlib and a component search of its own (mutual reachability, not Tarjan).

Usage: recompute_digests.py RESPONSE.json ASSURANCE.json
Prints each mismatch and exits 1 when there is one."""

import hashlib
import json
import sys

LABEL = "vorpa-assurance-1"


def sha(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def definition_digests(definitions, lean):
    by_name = {d["name"]: d for d in definitions}
    uses = {d["name"]: set(d["dependencies"]) for d in definitions}

    def reachable(start):
        seen, todo = set(), [start]
        while todo:
            for used in uses[todo.pop()]:
                if used not in seen:
                    seen.add(used)
                    todo.append(used)
        return seen

    reach = {name: reachable(name) for name in by_name}
    component = {
        name: frozenset([name] + [o for o in reach[name] if name in reach[o]]) for name in by_name
    }
    digests = {}

    def digest(name):
        if name in digests:
            return digests[name]
        members = sorted(component[name], key=lambda n: n.encode())
        text = f"{LABEL} definitions\nlean {lean}\n"
        for member in members:
            text += f"member {member}\n{by_name[member]['material']}\n"
            outside = sorted({u for u in uses[member] if u not in component[name]},
                             key=lambda n: n.encode())
            for used in outside:
                text += f"uses {used} {digest(used)}\n"
        component_digest = sha(text)
        for member in members:
            digests[member] = sha(f"{component_digest}\n{member}")
        return digests[name]

    for name in by_name:
        digest(name)
    return digests


def main():
    response = json.load(open(sys.argv[1], encoding="utf-8"))
    document = json.load(open(sys.argv[2], encoding="utf-8"))
    lean = response["toolchain"]["lean_version"]
    assurance = response["outcome"]["success"]["assurance"]
    digests = definition_digests(assurance["definitions"], lean)

    def fingerprint(record):
        text = f"{LABEL}\nlean {lean}\n{record['fingerprint_material']}"
        for used in record["dependencies"]:
            text += f"\nuses {used} {digests[used]}"
        return sha(text)

    expected = {}
    for kind, records in [("spec", assurance["specs"]), ("facility", assurance["facilities"]),
                          ("assumption", assurance["assumptions"])]:
        for record in records:
            expected[(kind, record["name"])] = fingerprint(record)
    for record in assurance["claims"]:
        expected[("claim", record["evidence"])] = fingerprint(record)
    for record in assurance["operations"]:
        if record["reachable"]:
            expected[("operation", record["name"])] = fingerprint(record)

    found = {}
    for record in document["specifications"]:
        found[("spec", record["name"])] = record["fingerprint"]
    for record in document["assumptions"]:
        found[("assumption", record["name"])] = record["fingerprint"]
    for record in document["claims"]:
        found[("claim", record["name"])] = record["fingerprint"]
    for record in document["facilities"]:
        found[("facility", record["name"])] = record["fingerprint"]
        for operation in record["operations"]:
            if operation["fingerprint"] is not None:
                found[("operation", operation["name"])] = operation["fingerprint"]

    mismatches = [f"{key}: expected {expected.get(key)}, found {found.get(key)}"
                  for key in sorted(set(expected) | set(found))
                  if expected.get(key) != found.get(key)]
    for mismatch in mismatches:
        print(mismatch)
    print(f"{len(found)} fingerprints checked")
    sys.exit(1 if mismatches else 0)


if __name__ == "__main__":
    main()

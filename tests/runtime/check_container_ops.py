#!/usr/bin/env python3
"""Runs container_ops (optionally under another program, such as valgrind) and replays its
transcript on Python lists: every result the runtime printed must be the list's.

usage: check_container_ops.py SEED COUNT COMMAND...
       (COMMAND ends with the container_ops program; SEED and COUNT are passed to it)
"""
import subprocess
import sys

from reference_values import murmur_hash64a

ZERO_BITS = "0000000000000000"


def joined(values) -> str:
    return ",".join(str(v) for v in values)


class Replay:
    def __init__(self):
        self.models = {"A": [], "B": [], "F": []}
        self.snapshots = {}
        self.source = []
        self.mismatches = 0

    def expect(self, line: str, ours: str, python) -> None:
        if ours != str(python):
            self.mismatches += 1
            if self.mismatches <= 10:
                print(f"mismatch: {line}\n  python: {python}")

    def step(self, line: str) -> None:
        left, ours = line.split(" = ", 1)
        kind, op, *args = left.split()
        model = self.models[kind]
        if op == "source":
            self.source = [int(v) for v in ours.split(",")]
            return
        if op == "push":
            model.append(int(args[0]) if kind == "B" else args[0])
            self.expect(line, ours, len(model))
        elif op == "pop":
            if model:
                model.pop()
            self.expect(line, ours, len(model))
        elif op == "get":
            i = int(args[0])
            default = {"A": None, "B": 0, "F": ZERO_BITS}[kind]
            self.expect(line, ours, model[i] if i < len(model) else default)
        elif op == "set":
            i = int(args[0])
            if i < len(model):
                model[i] = int(args[1]) if kind == "B" else args[1]
            self.expect(line, ours, len(model))
        elif op == "swap":
            i, j = int(args[0]), int(args[1])
            if i < len(model) and j < len(model):
                model[i], model[j] = model[j], model[i]
            self.expect(line, ours, len(model))
        elif op == "snap":
            self.snapshots[kind] = list(model)
            self.expect(line, ours, len(model))
        elif op == "release":
            self.expect(line, ours, joined(self.snapshots.pop(kind)))
        elif op == "mk":
            self.models[kind] = model = [args[1]] * int(args[0])
            self.expect(line, ours, joined(model))
        elif op == "slice":
            source = list(model) if args[0] == "self" else self.source
            so, to, n = (int(v) for v in args[1:4])
            if so <= len(source):
                count = min(n, len(source) - so)
                to = min(to, len(model))
                if to + count > len(model):
                    model.extend([0] * (to + count - len(model)))
                model[to : to + count] = source[so : so + count]
            self.expect(line, ours, joined(model))
        elif op == "cut":
            del model[int(args[0]) :]
            self.expect(line, ours, joined(model))
        elif op == "hash":
            self.expect(line, ours, format(murmur_hash64a(bytes(model), 11), "016x"))
        elif op == "equal":
            self.expect(line, ours, 1)
        elif op in ("dump", "list", "copy", "data"):
            self.expect(line, ours, joined(model))
        else:
            raise SystemExit(f"unknown operation in: {line}")


def main() -> int:
    seed, count, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    run = subprocess.run(command + [seed, count], capture_output=True, text=True)
    sys.stderr.write(run.stderr)
    if run.returncode != 0:
        print(f"container_ops exited with status {run.returncode}")
        return 1
    replay = Replay()
    lines = run.stdout.splitlines()
    for line in lines:
        replay.step(line)
    if replay.mismatches:
        print(f"{replay.mismatches} mismatches in {len(lines)} operations")
        return 1
    print(f"{len(lines)} operations agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())

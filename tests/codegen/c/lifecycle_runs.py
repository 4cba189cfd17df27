#!/usr/bin/env python3
"""Runs the host of the compiled program of tests/fixtures/c/lifecycle.json (hosts/lifecycle_host.c)
in each of its modes and checks its exit status, stdout and stderr exactly.

Usage: lifecycle_runs.py [--hostile] [WRAPPER...] HOST
WRAPPER is a command that runs the host, such as valgrind and its options. --hostile expects
the names that hostile_names.py gives the program.
"""

import subprocess
import sys

from hostile_names import HOSTILE


def cases(namespace):
    """(arguments, status, stdout, stderr) of each run."""
    def missing(operation):
        return (f"the host provides no operation {operation} of the facility demo.log, which "
                f"{namespace}.Log.{operation} needs\n")

    return [
        # The initializer's body runs once, and every caller waits for it.
        (["threads"], 0, "write initialized\nwrites 1, early returns 0\n", ""),
        # `main` runs after the initializer; its UInt32 is the process's exit status.
        (["main"], 3, "write initialized\nflush\n", ""),
        # A left-out operation stops the program before any Lean code runs, also one that only
        # `main` calls.
        (["missing", "flush"], 1, "", missing("flush")),
        (["missing", "write"], 1, "", missing("write")),
    ]


def main():
    command = sys.argv[1:]
    namespace = "Demo"
    if command[0] == "--hostile":
        command, namespace = command[1:], HOSTILE
    failures = 0
    for args, status, out, err in cases(namespace):
        run = subprocess.run(command + args, capture_output=True, encoding="utf-8",
                             timeout=60)
        if (run.returncode, run.stdout, run.stderr) != (status, out, err):
            failures += 1
            print(f"{' '.join(args)}: expected status {status}, stdout {out!r}, stderr {err!r}\n"
                  f"  got status {run.returncode}, stdout {run.stdout!r}, "
                  f"stderr {run.stderr!r}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

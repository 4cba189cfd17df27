"""A stack overflow in a native host ends it with Lean's words; other faults stay the host's.

usage: stack_overflow.py <shared runtime> <probe library> <C host>

Runs the probe (stack_overflow_probe.c) from the C host and from Python through ctypes, on the
main thread and on a thread of Python's own, and checks each one's end: a stack overflow says
"Stack overflow detected. Aborting." and aborts; a wild pointer still ends with SIGSEGV and no
such word; a handler the host installed before still gets the faults that are not overflows."""

import signal
import subprocess
import sys

runtime, probe, host = sys.argv[1:]
MESSAGE = "\nStack overflow detected. Aborting.\n"
PYTHON = """
import ctypes, sys, threading
ctypes.CDLL(sys.argv[1], mode=ctypes.RTLD_GLOBAL)
probe = ctypes.CDLL(sys.argv[2]).stack_overflow_probe
if sys.argv[4] == "thread":
    thread = threading.Thread(target=probe, args=(sys.argv[3].encode(),))
    thread.start()
    thread.join()
else:
    probe(sys.argv[3].encode())
"""

# (what, command, status, standard error)
CASES = [
    *[(f"C host: {mode}", [host, mode], status, err) for mode, status, err in [
        ("overflow", -signal.SIGABRT, MESSAGE),
        ("fault", -signal.SIGSEGV, ""),
        ("host-handler", 3, "the host's handler\n"),
    ]],
    *[(f"Python on its {where} thread: {mode}",
       [sys.executable, "-c", PYTHON, runtime, probe, mode, where], status, err)
      for where in ("main", "thread") for mode, status, err in [
        ("overflow", -signal.SIGABRT, MESSAGE),
        ("fault", -signal.SIGSEGV, ""),
    ]],
]

failed = 0
for what, command, status, err in CASES:
    run = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if run.returncode != status or run.stderr != err:
        failed += 1
        print(f"{what}: status {run.returncode}, not {status}; standard error {run.stderr!r}, "
              f"not {err!r}")
print(f"{len(CASES) - failed} of {len(CASES)} ends as expected")
sys.exit(1 if failed else 0)

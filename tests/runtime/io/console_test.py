"""Standard output as a terminal shows each line as it is written, and a prompt before input
is read; redirected to a file it is held until the program ends, and nothing is lost unless
the program ends without running its exit hooks."""

import os
import pty
import select
import subprocess
import sys
import tempfile
import time

PROGRAM = sys.argv[1]
DEADLINE = 10.0  # seconds for any one wait


def read_until(fd, wanted):
    seen = b""
    end = time.monotonic() + DEADLINE
    while wanted not in seen:
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"{wanted!r} did not appear; saw {seen!r}")
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal closed
            chunk = b""
        if not chunk:
            raise AssertionError(f"{wanted!r} did not appear before the end; saw {seen!r}")
        seen += chunk
    return seen


def on_terminal():
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(PROGRAM, [PROGRAM, "return"])
    # The line and the prompt show while the program waits for input (its standard error
    # shares the terminal).
    seen = read_until(fd, b"prompt> ")
    assert seen.startswith(b"one\r\n"), seen
    os.write(fd, b"go\n")
    read_until(fd, b"two\r\n")
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, status
    os.close(fd)


def redirected(ending, expected):
    with tempfile.NamedTemporaryFile() as out:
        child = subprocess.Popen([PROGRAM, ending], stdin=subprocess.PIPE, stdout=out,
                                 stderr=subprocess.PIPE)
        read_until(child.stderr.fileno(), b"waiting\n")
        paused = open(out.name, "rb").read()
        assert paused == b"", f"written while paused: {paused!r}"
        child.stdin.write(b"go\n")
        child.stdin.close()
        assert child.wait(timeout=DEADLINE) == 0
        child.stderr.close()
        got = open(out.name, "rb").read()
        assert got == expected, f"{ending}: {got!r}"


on_terminal()
redirected("return", b"one\nprompt> two\n")
redirected("exit", b"one\nprompt> two\n")
redirected("force", b"")
print("console behaviour as expected")

"""SIGINT reaches a running signal handle; once the handle stops, SIGINT ends the program."""
import os
import signal
import subprocess
import sys

program = sys.argv[1]
shell = subprocess.Popen(["sh", "-c", '"$0"; echo "status $?"', program],
                         stdout=subprocess.PIPE, text=True)


def line():
    return shell.stdout.readline().strip()


first = line()
assert first.startswith("ready "), first
pid = int(first.split()[1])
os.kill(pid, signal.SIGINT)
assert line() == "got 2"
assert line() == "stopped"
os.kill(pid, signal.SIGINT)
ending = line()
shell.wait(timeout=10)
assert ending == "status 130", ending
print("ok")

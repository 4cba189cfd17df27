"""vorpa_py's own locks across os.fork: a child forked while other threads take them finds them
free, as it finds the runtime's."""

import os
import signal
import threading
import time

import pytest

from vorpa_py import callbacks, handles

FORKS = 40
# A child that has not finished by then waits on a lock that no thread of it will release.
PATIENCE_SECONDS = 10


def _take_the_locks() -> None:
    """What every call that passes a Python function or holds a handle does with the locks."""
    callbacks.release(callbacks.register(len, (), None, None))
    handles._counted(1)
    handles._counted(-1)


def _churn(stop: threading.Event) -> None:
    while not stop.is_set():
        _take_the_locks()


def _wait_all(children):
    """The children that did not finish in time, killed; those that did must have exited 0."""
    deadline = time.monotonic() + PATIENCE_SECONDS
    hung = []
    for pid in children:
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                assert os.waitstatus_to_exitcode(status) == 0
                break
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                hung.append(pid)
                break
            time.sleep(0.01)
    return hung


@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded")
def test_children_forked_while_threads_take_the_locks_all_finish():
    stop = threading.Event()
    threads = [threading.Thread(target=_churn, args=(stop,)) for _ in range(4)]
    for thread in threads:
        thread.start()
    children = []
    try:
        for _ in range(FORKS):
            pid = os.fork()
            if pid == 0:
                try:
                    _take_the_locks()
                finally:
                    os._exit(0)
            children.append(pid)
            time.sleep(0.002)  # the threads run between two forks
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    assert _wait_all(children) == []
    # The parent's locks were given back too.
    _take_the_locks()

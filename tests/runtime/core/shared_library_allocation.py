"""The shared runtime as bindings load it: dlopen'ed by python3 (ctypes), it allocates and
frees objects on several threads, also freeing objects made by another thread; and its
allocation and free paths read the thread's heap without a __tls_get_addr call.

Usage: shared_library_allocation.py LIBRARY OBJDUMP"""

import ctypes
import subprocess
import sys
import threading

FAST_PATHS = ("vorpa_alloc_ctor", "vorpa_alloc_closure", "vorpa_free_object")


def load(path):
    lib = ctypes.CDLL(path)
    lib.vorpa_alloc_ctor.restype = ctypes.c_void_p
    lib.vorpa_alloc_ctor.argtypes = (ctypes.c_uint32, ctypes.c_uint32, ctypes.c_size_t)
    lib.vorpa_free_object.restype = None
    lib.vorpa_free_object.argtypes = (ctypes.c_void_p,)
    return lib


def churn(lib, count, handed_over, received):
    """Makes `count` objects of several sizes, frees half of them and hands the rest over;
    then frees what another thread handed over."""
    made = [lib.vorpa_alloc_ctor(0, 0, 8 * (i % 40)) for i in range(count)]
    if any(o is None for o in made):
        raise SystemExit("an allocation failed")
    for o in made[::2]:
        lib.vorpa_free_object(o)
    handed_over.extend(made[1::2])
    received.wait()


def check_threads(lib):
    lists = [[] for _ in range(4)]
    barrier = threading.Barrier(4)
    threads = [threading.Thread(target=churn, args=(lib, 20000, lists[i], barrier))
               for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    # Objects of ended threads, freed by threads that did not make them.
    def free_all(objects):
        for o in objects:
            lib.vorpa_free_object(o)
    freers = [threading.Thread(target=free_all, args=(lists[(i + 1) % 4],)) for i in range(4)]
    for thread in freers:
        thread.start()
    for thread in freers:
        thread.join()


def check_fast_paths(path, objdump):
    for symbol in FAST_PATHS:
        listing = subprocess.run([objdump, "-d", "--disassemble=" + symbol, path],
                                 check=True, capture_output=True, text=True).stdout
        body = listing[listing.find("<" + symbol + ">:"):]
        if "<" + symbol + ">:" not in listing:
            raise SystemExit(f"{symbol} not found in {path}")
        if "__tls_get_addr" in body:
            raise SystemExit(f"{symbol} calls __tls_get_addr:\n{body}")
        if "%fs:" not in body:
            raise SystemExit(f"{symbol} does not read the thread's heap inline:\n{body}")


def main():
    path, objdump = sys.argv[1], sys.argv[2]
    check_threads(load(path))
    check_fast_paths(path, objdump)
    print("loaded, allocated on 4 threads, fast paths without __tls_get_addr")


main()

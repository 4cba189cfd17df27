"""The cost of the Python binding, measured against plain Python in the same run, on the
conformance program's package:

- a UInt32 addition through the generated function `add_uint32`, against a ctypes call of the
  same compiled Lean function (`conformance__l_Conformance_daddUInt32`, a C function of two
  uint32_t) in the package's library: the binding's overhead per call (goal: at most 3 times);
- a 1 MB ByteArray through `push_byte` (1 MB in, 1 MB and one byte out), against copying the
  same bytes there and back in Python (`bytes(bytearray(data))`): the throughput of large
  values (goal: at least 0.3 times). Both run with the C library's heap warmed first: in a
  fresh process it gives each freed megabyte back to the system and faults it in again on the
  next allocation, which slows the copy to about 1 GB/s (and whichever side first freed a
  larger block would leave the other the faster heap). Warmed, the copy runs at its best and
  the ratio compares the copies alone;
- values of a recursive type (no goal: to compare before and after a change of the descriptors
  or of vorpa_py.nesting): a balanced Tree of 255 nodes mirrored by Lean, the shape of nearly
  all real data, and a Tree 10,000 levels deep handed back by `rebox`, which goes past the
  levels written and read by recursion into the loop.

Run it with bench/codegen/python/run, which builds and installs the package first.
"""

import ctypes
import time
import timeit

import conformance


def best(statement, number, repeat=7):
    """The least CPU time of the process per run: a shared machine's load inflates wall time
    more than the work."""
    runs = timeit.repeat(statement, number=number, repeat=repeat, timer=time.process_time)
    return min(runs) / number


class Quiet:
    def get(self, key):
        return None

    def put(self, key, value):
        pass


def warm_heap():
    """Frees one 8 MB block: the C library then serves blocks up to that size from a heap it
    keeps instead of from the system."""
    block = bytearray(8 << 20)
    del block


def balanced_tree(depth):
    if depth == 0:
        return conformance.TreeLeaf()
    return conformance.TreeNode(balanced_tree(depth - 1), depth, balanced_tree(depth - 1))


def deep_tree(depth):
    tree = conformance.TreeLeaf()
    for _ in range(depth):
        tree = conformance.TreeNode(tree, 1, conformance.TreeLeaf())
    return tree


def main():
    warm_heap()
    conformance.set_store(Quiet())
    library = ctypes.CDLL(conformance._program.path)
    add = library.conformance__l_Conformance_daddUInt32
    add.restype = ctypes.c_uint32
    add.argtypes = (ctypes.c_uint32, ctypes.c_uint32)
    assert add(2, 3) == conformance.add_uint32(2, 3) == 5
    binding = best(lambda: conformance.add_uint32(2, 3), 20_000)
    plain = best(lambda: add(2, 3), 200_000)
    print(f"UInt32 add: binding {binding * 1e9:.0f} ns, ctypes {plain * 1e9:.0f} ns, "
          f"{binding / plain:.1f} times (goal: at most 3)")

    data = bytes(range(256)) * 4096
    assert conformance.push_byte(data, 1) == data + b"\x01"
    binding = best(lambda: conformance.push_byte(data, 1), 20)
    plain = best(lambda: bytes(bytearray(data)), 200)
    megabytes = len(data) / 1e6
    print(f"1 MB ByteArray: binding {megabytes / binding:.0f} MB/s, copying {megabytes / plain:.0f} "
          f"MB/s, {plain / binding:.2f} of it (goal: at least 0.3)")

    balanced = balanced_tree(7)
    print(f"Tree of 255 nodes mirrored: binding "
          f"{best(lambda: conformance.mirror(balanced), 300) * 1e6:.0f} µs")
    deep = deep_tree(10_000)
    box = conformance.Box(conformance.TreeLeaf(), 0)
    tree = conformance.tree_type()
    print(f"Tree 10,000 levels deep reboxed: binding "
          f"{best(lambda: conformance.rebox(tree, deep, box), 10) * 1e3:.1f} ms")


if __name__ == "__main__":
    main()

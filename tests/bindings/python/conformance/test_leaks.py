"""Nothing leaks across the boundary: after 10^4 rounds of calls that make handles, closures,
host callbacks, facility calls, IO errors and async programs, the handles Python holds, the
callbacks Lean can call, the async programs waiting, the Python objects and the process's
memory are where they were."""

import asyncio
import gc

import conformance
import conformance_host as host
import vorpa_py

ROUNDS = 10_000


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def census():
    gc.collect()
    return {
        "handles": vorpa_py.live_handles(),
        "callbacks": vorpa_py.live_callbacks(),
        "async programs": conformance._program.async_outstanding(),
        "objects": len(gc.get_objects()),
    }


def rounds(count):
    for i in range(count):
        counter = conformance.counter_bump(conformance.counter_new(i))
        assert conformance.counter_value(counter) == i + 1
        assert conformance.adder(i)(1) == i + 1
        assert conformance.apply_twice(lambda n: n + 1, i) == i + 2
        conformance.remember("key", i)
        try:
            conformance.recall("missing")
        except vorpa_py.LeanIOError:
            pass
        assert conformance.mirror(conformance.TreeLeaf()) == conformance.TreeLeaf()
        if i % 10 == 0:
            assert asyncio.run(conformance.ask_twice(i, "x", host.Asker())) == ("x!", 2 * i + 1)


def test_ten_thousand_rounds_leave_nothing_behind():
    conformance.set_store(host.Store())
    rounds(ROUNDS // 10)  # the allocators' pools and Python's caches settle
    before, memory = census(), resident_bytes()
    rounds(ROUNDS)
    after = census()
    grown = resident_bytes() - memory
    assert after["handles"] == before["handles"]
    assert after["callbacks"] == before["callbacks"]
    assert after["async programs"] == 0
    assert after["objects"] - before["objects"] < 100, (before, after)
    # A round makes a dozen runtime objects; leaking one of them, even a small IO error, grows
    # the process by 2 MiB (it grows by about 0.5 MiB otherwise).
    assert grown < 3 << 19, f"the process grew by {grown} bytes"

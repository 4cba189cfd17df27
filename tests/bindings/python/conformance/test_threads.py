"""The binding used from several Python threads at once: the calls, the host's facility and the
Lean closures each thread holds stay its own."""

import gc
import threading
import weakref

import conformance
import conformance_host as host
import vorpa_py


def test_calls_from_several_threads_at_once():
    conformance.set_store(host.Store())
    failures = []

    def calls(worker):
        try:
            for i in range(300):
                key = f"{worker}-{i % 7}"
                conformance.remember(key, i)
                assert conformance.recall(key) == i
                assert conformance.add_nat(2**70, worker) == 2**70 + worker
                assert conformance.adder(worker)(i) == worker + i
                assert conformance.add_uint32(worker, i) == worker + i
                if i % 30 == 0:
                    # Each thread gathers its large inputs in an area of its own.
                    data = bytes([worker]) * (2**17 + i)
                    assert conformance.push_byte(data, worker) == data + bytes([worker])
        except BaseException as error:  # reported on the main thread
            failures.append(error)

    threads = [threading.Thread(target=calls, args=(worker,)) for worker in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_installing_the_facility_again_while_threads_call_it():
    # Every store answers from one map, so each call sees the value whichever store it reached.
    shared = host.Store()
    conformance.set_store(shared)
    failures = []
    done = threading.Event()

    def calls(worker):
        try:
            for i in range(400):
                key = f"again-{worker}"
                conformance.remember(key, i)
                assert conformance.recall(key) == i
        except BaseException as error:  # reported on the main thread
            failures.append(error)

    def installs():
        while not done.is_set():
            store = host.Store()
            store.entries = shared.entries
            conformance.set_store(store)

    threads = [threading.Thread(target=calls, args=(worker,)) for worker in range(4)]
    installer = threading.Thread(target=installs)
    installer.start()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    done.set()
    installer.join()
    assert failures == []


def test_installing_again_keeps_nothing_of_what_it_replaced():
    # Calls on other threads all along; what the binding keeps is counted after 2,000 installs.
    shared = host.Store()
    conformance.set_store(shared)
    conformance.remember("warm", 1)
    callbacks = vorpa_py.live_callbacks()
    registered = dict(conformance._program._host_externs)
    replaced = []
    done = threading.Event()
    failures = []

    def calls(worker):
        try:
            i = 0
            while not done.is_set() and i < 100_000:
                conformance.remember(f"kept-{worker}", i)
                assert conformance.recall(f"kept-{worker}") == i
                i += 1
        except BaseException as error:  # reported on the main thread
            failures.append(error)

    threads = [threading.Thread(target=calls, args=(worker,)) for worker in range(3)]
    for thread in threads:
        thread.start()
    try:
        for _ in range(2000):
            store = host.Store()
            store.entries = shared.entries
            replaced.append(weakref.ref(store))
            conformance.set_store(store)
            del store
    finally:
        done.set()
        for thread in threads:
            thread.join()
    assert failures == []
    gc.collect()
    # Every operation keeps its one callback, and every store but the last is gone.
    assert vorpa_py.live_callbacks() == callbacks
    assert conformance._program._host_externs == registered
    assert sum(ref() is not None for ref in replaced) == 1

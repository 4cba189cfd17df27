"""The binding used from several Python threads at once: the calls, the host's facility and the
Lean closures each thread holds stay its own."""

import threading

import conformance
import conformance_host as host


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

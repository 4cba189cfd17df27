"""The conformance table replayed through the generated Python package: every row in order, in
one process, with the facility installed once."""

import conformance
import conformance_host as host


def test_every_row_of_the_table():
    table = host.load_table()
    assert table["program"] == "conformance"
    conformance.set_store(host.Store())
    bound = {}
    failures = []
    for number, row in enumerate(table["calls"], 1):
        failure = host.replay(row, bound)
        if failure:
            failures.append(f"row {number} ({row.get('call') or row.get('apply')}): {failure}")
    rows = len(table["calls"])
    print(f"{rows - len(failures)} passed, {len(failures)} failed")
    assert not failures, "\n".join(failures)

"""The Python binding's side of the Swift benchmark's big values (Sources/SwiftBench): the same
operations on the same sizes, timed as the Swift side times them (the least CPU time of 3 runs),
written as JSON into the file named by the first argument for the Swift side to print beside its
own. bench/codegen/swift/run --big runs it with the conformance package installed."""

import json
import random
import sys
import time

import conformance


def best(body, rounds=3):
    least = float("inf")
    for _ in range(rounds):
        start = time.process_time()
        body()
        least = min(least, time.process_time() - start)
    return least


class Quiet:
    """The exports need the store facility installed, though these never use it."""

    def get(self, key):
        return None

    def put(self, key, value):
        pass


def main():
    # Python refuses to convert more than 4,300 digits unless told otherwise.
    sys.set_int_max_str_digits(0)
    conformance.set_store(Quiet())
    figures = {}
    text = "9" + "".join(random.choice("0123456789") for _ in range(10**6 - 1))
    number = int(text)
    assert conformance.add_nat(number, 0) == number
    figures["Nat of 10^6 digits parsed"] = best(lambda: int(text))
    figures["Nat of 10^6 digits printed"] = best(lambda: str(number))

    piece = "héllo, wörld ✓ "
    string = piece * ((256 << 20) // len(piece.encode()))
    assert conformance.echo(string) == string
    figures["256 MiB String echoed"] = best(lambda: conformance.echo(string))
    data = bytes(256 << 20)
    figures["256 MiB ByteArray pushed"] = best(lambda: conformance.push_byte(data, 1))
    with open(sys.argv[1], "w") as out:
        json.dump(figures, out)


if __name__ == "__main__":
    main()

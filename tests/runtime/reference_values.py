#!/usr/bin/env python3
"""Reference values for the runtime's tests, computed independently of the runtime.

usage: reference_values.py MODE INPUT_FILE

Each line of INPUT_FILE is one case; one line of output answers it.

  murmur  "SEED DATA" (hex; DATA may be empty)  ->  MurmurHash64A of DATA, 16 hex digits
  float   "g P BITS" or "f 6 BITS" (BITS: the double's 64 bits in hex)
          ->  Python's '%.*g' or '%.*f' of the double, with the runtime's own texts for the
              values without digits (NaN, inf, -inf) and "0" for a zero in the g form
  sharecommon  "TAG OTHER DATA" (hex DATA: the object's bytes after its header)  ->  the
          content hash of ShareCommon, 16 hex digits: MurmurHash64A with the seed made from
          the object's tag and `other` byte
  bigint  "OP A B" with OP add, sub, mul, quo or rem and A, B signed hex  ->  the result,
          signed hex (quo and rem: division rounding toward zero)
          "dec DIGITS"  ->  the value of the decimal digits, hex
  numbers "PRIMITIVE ARGS..."  ->  Lean's result, as number_calls.c prints it (see
          number_reference.py), with a 64-bit machine word
  numbers32  the same with a 32-bit machine word, as on wasm32
"""
import struct
import sys

import number_reference

MASK = (1 << 64) - 1


def murmur_hash64a(data: bytes, seed: int) -> int:
    m = 0xC6A4A7935BD1E995
    r = 47
    h = (seed ^ (len(data) * m)) & MASK
    full = len(data) // 8 * 8
    for i in range(0, full, 8):
        k = int.from_bytes(data[i : i + 8], "little")
        k = (k * m) & MASK
        k ^= k >> r
        k = (k * m) & MASK
        h ^= k
        h = (h * m) & MASK
    tail = data[full:]
    if tail:
        for i, b in enumerate(tail):
            h ^= b << (8 * i)
        h = (h * m) & MASK
    h ^= h >> r
    h = (h * m) & MASK
    h ^= h >> r
    return h


def sharecommon_hash(tag: int, other: int, data: bytes) -> int:
    m = 0xC6A4A7935BD1E995
    k = (other * m) & MASK
    s = (k & 0xFFFFFFFF) ^ tag ^ ((k >> 47) & 0xFFFFFFFF) ^ 0x5BD1E995
    seed = (s * 0x5BD1E995) & 0xFFFFFFFF
    return murmur_hash64a(data, seed)


def float_case(form: str, precision: int, bits: int) -> str:
    x = struct.unpack("<d", bits.to_bytes(8, "little"))[0]
    if x != x:
        return "NaN"
    if x in (float("inf"), float("-inf")):
        return "inf" if x > 0 else "-inf"
    if form == "g":
        return "0" if x == 0 else "%.*g" % (precision, x)
    return "%.*f" % (precision, x)


def signed_hex(v: int) -> str:
    return "-" + format(-v, "x") if v < 0 else format(v, "x")


def bigint_case(fields):
    if fields[0] == "dec":
        return format(int(fields[1], 10), "x")
    a, b = int(fields[1], 16), int(fields[2], 16)
    if fields[0] in ("quo", "rem"):
        quotient = abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1)
        return signed_hex(quotient if fields[0] == "quo" else a - b * quotient)
    return signed_hex({"add": a + b, "sub": a - b, "mul": a * b}[fields[0]])


def main() -> int:
    mode, path = sys.argv[1], sys.argv[2]
    out = []
    with open(path, encoding="ascii") as cases:
        for line in cases:
            fields = line.split()
            if mode == "murmur":
                data = bytes.fromhex(fields[1]) if len(fields) > 1 else b""
                out.append(format(murmur_hash64a(data, int(fields[0], 16)), "016x"))
            elif mode == "sharecommon":
                data = bytes.fromhex(fields[2]) if len(fields) > 2 else b""
                digest = sharecommon_hash(int(fields[0]), int(fields[1]), data)
                out.append(format(digest, "016x"))
            elif mode == "float":
                out.append(float_case(fields[0], int(fields[1]), int(fields[2], 16)))
            elif mode == "bigint":
                out.append(bigint_case(fields))
            elif mode == "numbers":
                out.append(number_reference.expected(line))
            elif mode == "numbers32":
                out.append(number_reference.expected(line, word_bits=32))
            else:
                print("unknown mode " + mode, file=sys.stderr)
                return 2
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())

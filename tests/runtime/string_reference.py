#!/usr/bin/env python3
"""Answers for the string primitives' tests, computed from Python's own UTF-8 decoder.

usage: string_reference.py INPUT_FILE

Each line of INPUT_FILE is "S T C I J N": S and T byte strings in hex ("-" when empty), C a
character (hex), and I, J, N the offsets and count of a comparison of S and T. One line of
output answers it with these fields, separated by blanks:

  valid hash compare(S,T) memcmp(S,T,I,J,N)
  then for each position p in 0 ... len(S) + 2: "get/next/prev/valid_pos/at_end/set(p,C)"
  then for each pair b, e in 0 ... len(S) + 2: the hex of extract(S, b, e) ("-" when empty)

Positions are byte offsets. A character is read at p when the bytes that S[p] announces
decode strictly; otherwise get gives 'A' (0x41) and set leaves S as it is.
"""
import sys

from reference_values import murmur_hash64a


def sequence_length(lead: int) -> int:
    if lead < 0x80:
        return 1
    if lead & 0xE0 == 0xC0:
        return 2
    if lead & 0xF0 == 0xE0:
        return 3
    if lead & 0xF8 == 0xF0:
        return 4
    return 1


def is_continuation(b: int) -> bool:
    return b & 0xC0 == 0x80


def char_at(s: bytes, p: int):
    if p >= len(s):
        return None
    try:
        text = s[p : p + sequence_length(s[p])].decode("utf-8")
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


def next_pos(s: bytes, p: int) -> int:
    return p + 1 if p >= len(s) else p + sequence_length(s[p])


def prev_pos(s: bytes, p: int) -> int:
    if p == 0 or p > len(s):
        return 0
    q = p - 1
    while q > 0 and is_continuation(s[q]):
        q -= 1
    return q


def set_char(s: bytes, p: int, c: int) -> bytes:
    if char_at(s, p) is None:
        return s
    return s[:p] + chr(c).encode("utf-8") + s[p + sequence_length(s[p]) :]


def extract(s: bytes, b: int, e: int) -> bytes:
    if b >= e or b >= len(s) or is_continuation(s[b]):
        return b""
    if e > len(s) or (e < len(s) and is_continuation(s[e])):
        e = len(s)
    return s[b:e]


def hex_or_dash(data: bytes) -> str:
    return data.hex() if data else "-"


def answer(fields) -> str:
    s = b"" if fields[0] == "-" else bytes.fromhex(fields[0])
    t = b"" if fields[1] == "-" else bytes.fromhex(fields[1])
    c = int(fields[2], 16)
    i, j, n = (int(x) for x in fields[3:6])
    try:
        s.decode("utf-8")
        valid = 1
    except UnicodeDecodeError:
        valid = 0
    compare = 0 if s < t else 1 if s == t else 2
    same = int(i + n <= len(s) and j + n <= len(t) and s[i : i + n] == t[j : j + n])
    out = [str(valid), format(murmur_hash64a(s, 11), "016x"), str(compare), str(same)]
    positions = range(len(s) + 3)
    for p in positions:
        got = char_at(s, p)
        out.append(
            "%x/%d/%d/%d/%d/%s"
            % (
                0x41 if got is None else got,
                next_pos(s, p),
                prev_pos(s, p),
                int(p == len(s) or (p < len(s) and not is_continuation(s[p]))),
                int(p >= len(s)),
                hex_or_dash(set_char(s, p, c)),
            )
        )
    out.extend(hex_or_dash(extract(s, b, e)) for b in positions for e in positions)
    return " ".join(out)


def main() -> int:
    with open(sys.argv[1], encoding="ascii") as cases:
        sys.stdout.write("".join(answer(line.split()) + "\n" for line in cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())

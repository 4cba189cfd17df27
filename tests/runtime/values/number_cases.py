#!/usr/bin/env python3
"""Generated cases for the number primitives, one a line as number_calls.c reads them.

usage: number_cases.py FAMILY COUNT SEED [WORD_BITS]

FAMILY is nat, int, unsigned, signed, conversions, float, float32 or math. Every family's
cases mix the edge values (0, 1, -1, the limits of each width, 2^30, 2^31, 2^32, 2^63, 2^64,
2^128, NaN, the infinities, -0.0, subnormals) with random ones, and cover every primitive of
the family. USize and ISize have WORD_BITS bits (64 unless given).
"""
import random
import struct
import sys

UNSIGNED_FAMILIES = {"uint8": 8, "uint16": 16, "uint32": 32, "uint64": 64, "usize": 64}
SIGNED_FAMILIES = {"int8": 8, "int16": 16, "int32": 32, "int64": 64, "isize": 64}
WIDTH_OPS = ["add", "sub", "mul", "div", "mod", "land", "lor", "xor", "shift_left",
             "shift_right", "complement", "neg", "dec_eq", "dec_lt", "dec_le"]
UNARY_WIDTH_OPS = {"complement", "neg", "log2", "abs"}
MATH_UNARY = ["acos", "acosh", "asin", "asinh", "atan", "atanh", "cbrt", "ceil", "cos", "cosh",
              "exp", "exp2", "fabs", "floor", "log", "log10", "log2", "round", "sin", "sinh",
              "sqrt", "tan", "tanh"]
MATH_BINARY = ["atan2", "pow"]
FLOAT_BINARY = ["add", "sub", "mul", "div", "beq", "decLe", "decLt"]
FLOAT_UNARY = ["negate", "isnan", "isfinite", "isinf", "to_string", "to_bits", "to_uint8",
               "to_uint16", "to_uint32", "to_uint64", "to_usize", "to_int8", "to_int16",
               "to_int32", "to_int64", "to_isize", "frexp"]

EDGE_NATS = sorted({0, 1, 2, 3, 7, 10, 255, 256, 2**30 - 1, 2**30, 2**30 + 1, 2**31 - 1, 2**31, 2**31 + 1, 2**32 - 1, 2**32,
                    2**32 + 1, 2**62, 2**63 - 1, 2**63, 2**63 + 1, 2**64 - 1, 2**64, 2**64 + 1,
                    10**19, 2**127, 2**128 - 1, 2**128, 2**128 + 1, 2**256 - 1, 2**256})


def nat(rng):
    if rng.random() < 0.3:
        return rng.choice(EDGE_NATS)
    bits = rng.choice([4, 16, 31, 32, 62, 63, 64, 65, 100, 128, 192, 256, 256, 4096])
    if bits == 4096 and rng.random() < 0.8:
        bits = 300
    return rng.getrandbits(rng.randint(1, bits))


def integer(rng):
    value = nat(rng)
    return -value if rng.random() < 0.5 else value


def fixed(rng, width):
    edges = [0, 1, 2, 3, 2**width - 1, 2**width - 2, 2**(width - 1), 2**(width - 1) - 1,
             2**(width - 1) + 1, width - 1, width, width + 1, 2 * width + 1]
    if rng.random() < 0.35:
        return rng.choice(edges) % 2**width
    return rng.getrandbits(rng.randint(1, width))


def double_bits(rng):
    edges = [0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, 2.5, -2.5, 127.5, 128.0, -128.0, -128.5,
             -129.0, 255.5, 256.0, 300.0, 32767.9, 32768.0, 65535.9, 65536.0, 2.0**31,
             -2.0**31, -2.0**31 - 1, 2.0**32, 2.0**32 - 1, 2.0**63, -2.0**63, 2.0**64,
             2.0**64 - 2048, 2.0**128, 1e308, -1e308, 5e-324, -5e-324, 2.2250738585072009e-308,
             2.2250738585072014e-308, 1.7976931348623157e308, 3.4028234663852886e38,
             3.4028235677973366e38, 1.1754943508222875e-38, 1.401298464324817e-45,
             7.006492321624085e-46, float("inf"), float("-inf"), 0.1, 1e-7, 100.0, 1e21]
    choice = rng.random()
    if choice < 0.3:
        return struct.unpack("<Q", struct.pack("<d", rng.choice(edges)))[0]
    if choice < 0.35:
        return rng.choice([0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001,
                           0x7FF4000000000000, 0xFFFFFFFFFFFFFFFF])
    if choice < 0.6:
        value = rng.uniform(-1, 1) * 2.0 ** rng.randint(-30, 70)
        if rng.random() < 0.3:
            value = float(round(value))
        return struct.unpack("<Q", struct.pack("<d", value))[0]
    return rng.getrandbits(64)


def float32_bits(rng):
    choice = rng.random()
    if choice < 0.3:
        edges = [0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x00000001, 0x80000001,
                 0x007FFFFF, 0x00800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000,
                 0x7FC00000, 0xFFC00000, 0x7F800001, 0x7FA00000, 0x43800000, 0x437F8000,
                 0x4F000000, 0xCF000000, 0x4F800000, 0x5F000000, 0xDF000000, 0x5F800000,
                 0x3F000000, 0x40200000, 0xC3010000, 0x477FFF00, 0x47800000, 0x4B000000]
        return rng.choice(edges)
    if choice < 0.6:
        value = rng.uniform(-1, 1) * 2.0 ** rng.randint(-30, 70)
        if rng.random() < 0.3:
            value = float(round(value))
        return struct.unpack("<I", struct.pack("<f", value))[0]
    return rng.getrandbits(32)


def scale_exponent(rng):
    return rng.choice([0, 1, -1, 2, 52, 53, -1022, -1074, -1075, 1023, 1024, -149, -150,
                       127, 128, rng.randint(-1100, 1100), rng.randint(-1100, 1100),
                       2**30 - 1, -2**30, 2**30, -2**30 - 1, 2**31 - 1, -2**31, 2**31,
                       -2**31 - 1, 2**64, -2**64])


def nat_cases(rng):
    op = rng.choice(["add", "sub", "mul", "div", "div_exact", "mod", "dec_eq", "dec_le",
                     "dec_lt", "land", "lor", "lxor", "shiftl", "shiftr", "pow", "gcd",
                     "log2", "pred"])
    a = nat(rng)
    if op in ("log2", "pred"):
        return "lean_nat_%s %d" % (op, a)
    b = nat(rng)
    if op == "dec_eq" and rng.random() < 0.3:
        b = a
    if op == "div_exact":
        a = a * b
    if op == "shiftl":
        if a == 0 and rng.random() < 0.2:
            b = 2**64
        else:
            b = rng.randint(0, 200)
    if op == "shiftr" and rng.random() < 0.8:
        b = rng.choice([rng.randint(0, 300), 63, 64, 65, 2**63, 2**64])
    if op == "pow":
        a = a if a < 2**64 else a % 1000
        b = rng.randint(0, 4096 // max(a.bit_length(), 1))
    return "lean_nat_%s %d %d" % (op, a, b)


def int_cases(rng):
    op = rng.choice(["nat_to_int", "nat_abs", "neg", "neg_succ_of_nat", "add", "sub", "mul",
                     "div", "div_exact", "mod", "ediv", "emod", "dec_eq", "dec_le", "dec_lt",
                     "dec_nonneg"])
    if op in ("nat_to_int", "neg_succ_of_nat"):
        name = "lean_" + op if op == "nat_to_int" else "lean_int_" + op
        return "%s %d" % (name, nat(rng))
    a = integer(rng)
    if rng.random() < 0.05:
        a = rng.choice([-2**30, -2**30 - 1, 2**30 - 1, 2**30, -2**31, -2**31 - 1, -2**63,
                        -2**64, 2**31 - 1, 2**31, -1])
    if op == "nat_abs":
        return "lean_nat_abs %d" % a
    if op in ("neg", "dec_nonneg"):
        return "lean_int_%s %d" % (op, a)
    b = integer(rng)
    if rng.random() < 0.05:
        b = rng.choice([0, 1, -1, 2, -2, -2**30, -2**31])
    if op == "dec_eq" and rng.random() < 0.3:
        b = a
    if op == "div_exact":
        a = a * b
    return "lean_int_%s %d %d" % (op, a, b)


def width_cases(rng, families, extra):
    family = rng.choice(sorted(families))
    width = families[family]
    op = rng.choice(WIDTH_OPS + extra)
    if op in ("of_nat", "of_nat_mk"):
        return "lean_%s_%s %d" % (family, op, nat(rng))
    if op == "of_int":
        return "lean_%s_of_int %d" % (family, integer(rng))
    a = fixed(rng, width)
    if op in UNARY_WIDTH_OPS:
        return "lean_%s_%s %d" % (family, op, a)
    b = fixed(rng, width)
    if op in ("div", "mod") and rng.random() < 0.1:
        b = rng.choice([0, 2**width - 1])
    return "lean_%s_%s %d %d" % (family, op, a, b)


def conversion_cases(rng):
    choice = rng.random()
    if choice < 0.05:
        return "lean_uint64_mix_hash %d %d" % (fixed(rng, 64), fixed(rng, 64))
    if choice < 0.08:
        return "lean_strict_%s %d %d" % (rng.choice(["and", "or"]), rng.randint(0, 1),
                                         rng.randint(0, 1))
    if choice < 0.15:
        target = rng.choice(sorted(UNSIGNED_FAMILIES) + sorted(SIGNED_FAMILIES))
        return "lean_bool_to_%s %d" % (target, rng.randint(0, 1))
    signed = rng.random() < 0.5
    families = SIGNED_FAMILIES if signed else UNSIGNED_FAMILIES
    family = rng.choice(sorted(families))
    targets = ["to_" + other for other in sorted(families) if other != family]
    targets += ["to_float", "to_float32"]
    targets.append("to_int" if signed else "to_nat")
    op = rng.choice(targets)
    if op == "to_int" and family == "int64":
        op = "to_int_sint"
    return "lean_%s_%s %d" % (family, op, fixed(rng, families[family]))


def float_cases(rng, pre, bits, width):
    op = rng.choice(FLOAT_BINARY + FLOAT_UNARY + ["of_bits", "scaleb",
                                                  "to_float32" if pre == "float" else "to_float"])
    a = bits(rng)
    if op in FLOAT_BINARY:
        b = a if rng.random() < 0.1 else bits(rng)
        return "lean_%s_%s %0*x %0*x" % (pre, op, width, a, width, b)
    if op == "of_bits":
        return "lean_%s_of_bits %d" % (pre, a)
    if op == "scaleb":
        return "lean_%s_scaleb %0*x %d" % (pre, width, a, scale_exponent(rng))
    return "lean_%s_%s %0*x" % (pre, op, width, a)


def math_cases(rng):
    name = rng.choice(MATH_UNARY + MATH_BINARY)
    single = rng.random() < 0.5
    bits, width = (float32_bits, 8) if single else (double_bits, 16)
    suffix = "f" if single else ""
    if name in MATH_BINARY:
        return "%s%s %0*x %0*x" % (name, suffix, width, bits(rng), width, bits(rng))
    return "%s%s %0*x" % (name, suffix, width, bits(rng))


GENERATORS = {
    "nat": nat_cases,
    "int": int_cases,
    "unsigned": lambda rng: width_cases(rng, UNSIGNED_FAMILIES, ["log2", "of_nat", "of_nat_mk"]),
    "signed": lambda rng: width_cases(rng, SIGNED_FAMILIES, ["abs", "of_int", "of_nat"]),
    "conversions": conversion_cases,
    "float": lambda rng: float_cases(rng, "float", double_bits, 16),
    "float32": lambda rng: float_cases(rng, "float32", float32_bits, 8),
    "math": math_cases,
}


def main():
    family, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if len(sys.argv) > 4:
        UNSIGNED_FAMILIES["usize"] = SIGNED_FAMILIES["isize"] = int(sys.argv[4])
    rng = random.Random(seed)
    generate = GENERATORS[family]
    sys.stdout.write("".join(generate(rng) + "\n" for _ in range(count)))


main()

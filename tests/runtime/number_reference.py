"""Lean's results for the runtime's number primitives, computed with Python's integers, exact
rationals and IEEE doubles, independently of the runtime.

A case is a primitive's name and its arguments as number_calls.c reads them; the answer is
the text number_calls.c prints for a correct result. The C math functions have no entry:
their reference is the C library itself. USize and ISize have the width of the machine word,
64 or 32 bits: word_bits says which, and so do the scalar ranges of Nat and Int.
"""
import math
import re
import struct
from fractions import Fraction

QUIET_NAN64 = 0x7FF8000000000000
QUIET_NAN32 = 0x7FC00000
WIDTHS = {"8": 8, "16": 16, "32": 32, "64": 64}


# ---- floating point ----

def double_of_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def bits_of_double(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def float_of_bits32(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def bits_of_float32(x):
    """The bits of a double that is a Float32 value (exact, infinite or NaN)."""
    return struct.unpack("<I", struct.pack("<f", x))[0]


def round_to_binary(q, mantissa_bits, min_exponent, max_exponent):
    """The nearest value (ties to even) of a binary format to a non-zero rational, as a
    (mantissa, exponent) pair with value mantissa * 2^exponent, or None on overflow."""
    magnitude = abs(q)
    e = magnitude.numerator.bit_length() - magnitude.denominator.bit_length()
    if Fraction(2) ** e > magnitude:
        e -= 1
    shift = max(e, min_exponent) - (mantissa_bits - 1)
    m = round(magnitude / Fraction(2) ** shift)
    if m == 1 << mantissa_bits:
        m >>= 1
        shift += 1
    if m != 0 and m.bit_length() + shift - 1 > max_exponent:
        return None
    return m, shift


def float32_of_rational(q):
    """q rounded once to a Float32, as its bits."""
    if q == 0:
        return 0
    sign = 0x80000000 if q < 0 else 0
    rounded = round_to_binary(q, 24, -126, 127)
    if rounded is None:
        return sign | 0x7F800000
    m, shift = rounded
    if m < 1 << 23:
        return sign | m
    return sign | ((shift + 23 + 127) << 23) | (m - (1 << 23))


def double_of_rational(q):
    if q == 0:
        return 0.0
    try:
        return float(q)
    except OverflowError:
        return math.inf if q > 0 else -math.inf


def show_double(x):
    return "nan" if x != x else "%016x" % bits_of_double(x)


def show_float32_bits(bits):
    return "nan" if float_of_bits32(bits) != float_of_bits32(bits) else "%08x" % bits


def float_text(x):
    if x != x:
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    return "%.6f" % x


def is_finite(x):
    return not (x != x or math.isinf(x))


def double_arithmetic(op, a, b):
    """An operation of doubles, with IEEE results where Python raises."""
    if op == "div" and b == 0:
        if a != a or a == 0:
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return {"add": a + b, "sub": a - b, "mul": a * b, "div": a / b if b != 0 else 0}[op]


def float32_arithmetic(op, a, b):
    """An operation of Float32 values (given as doubles), rounded once from the exact result."""
    exact_possible = is_finite(a) and is_finite(b) and not (op == "div" and b == 0)
    if exact_possible:
        x, y = Fraction(a), Fraction(b)
        q = {"add": x + y, "sub": x - y, "mul": x * y, "div": x / y if y != 0 else 0}[op]
        if q != 0:
            return float32_of_rational(q)
    # Zeros (their signs), infinities and NaN come out of the double operation exactly.
    return bits_of_float32(double_arithmetic(op, a, b))


def float_to_unsigned(x, width):
    if x != x or x < 0:
        return 0
    if x >= 2 ** width:
        return 2 ** width - 1
    return math.trunc(x)


def float_to_signed(x, width):
    if x != x:
        return 0
    low, high = -(2 ** (width - 1)), 2 ** (width - 1) - 1
    if x <= low:
        return low % 2 ** width
    if x >= high + 1:
        return high
    return math.trunc(x) % 2 ** width


def int_scalar_bits(word_bits):
    """The width of the signed integers that an Int scalar holds: 32 bits on a 64-bit word, 31
    (what a tagged 32-bit word has room for) on a 32-bit one."""
    return 32 if word_bits == 64 else word_bits - 1


def scaleb(x, i, single, word_bits):
    # An exponent beyond the Int scalars (a bignum) gives 0 when negative or when x is zero.
    half = 2 ** (int_scalar_bits(word_bits) - 1)
    if not (-half <= i < half):
        return 0.0 if i < 0 or x == 0 else x * math.inf
    if not is_finite(x) or x == 0:
        return x
    # Beyond these exponents every finite value has overflowed or vanished.
    i = max(min(i, 2200), -2200)
    q = Fraction(x) * Fraction(2) ** i
    if single:
        bits = float32_of_rational(q)
        if bits & 0x7FFFFFFF == 0:
            return math.copysign(0.0, x)
        return float_of_bits32(bits)
    result = double_of_rational(q)
    return math.copysign(0.0, x) if result == 0 else result


def float_case(pre, op, args, word_bits):
    single = pre == "float32"
    to_value = (lambda t: float_of_bits32(int(t, 16))) if single else (
        lambda t: double_of_bits(int(t, 16)))
    show = (lambda x: show_float32_bits(bits_of_float32(x))) if single else show_double
    # Bit for bit, but every NaN is the quiet one. The bits are read from the text: a float32
    # that passed through a Python float would lose a signalling NaN's quiet bit.
    if op in ("of_bits", "to_bits"):
        bits = int(args[0]) if op == "of_bits" else int(args[0], 16)
        x = float_of_bits32(bits) if single else double_of_bits(bits)
        if x != x:
            bits = QUIET_NAN32 if single else QUIET_NAN64
        if op == "to_bits":
            return str(bits)
        return "%08x" % bits if single else "%016x" % bits
    x = to_value(args[0])
    if op in ("add", "sub", "mul", "div"):
        y = to_value(args[1])
        if single:
            return show_float32_bits(float32_arithmetic(op, x, y))
        return show_double(double_arithmetic(op, x, y))
    if op == "negate":
        return show(-x)
    if op in ("beq", "decLe", "decLt"):
        y = to_value(args[1])
        return str(int({"beq": x == y, "decLe": x <= y, "decLt": x < y}[op]))
    if op == "isnan":
        return str(int(x != x))
    if op == "isfinite":
        return str(int(is_finite(x)))
    if op == "isinf":
        return str(int(x == x and math.isinf(x)))
    if op == "to_string":
        return float_text(x)
    if op == "to_float32":
        if not is_finite(x) or x == 0:
            return show_float32_bits(bits_of_float32(x))
        return show_float32_bits(float32_of_rational(Fraction(x)))
    if op == "to_float":
        return show_double(x)
    match = re.fullmatch(r"to_(u?int(?:8|16|32|64)|usize|isize)", op)
    if match:
        width = family_width(match.group(1), word_bits)
        if match.group(1).startswith("u"):
            return str(float_to_unsigned(x, width))
        return str(float_to_signed(x, width))
    if op == "scaleb":
        return show(scaleb(x, int(args[1]), single, word_bits))
    if op == "frexp":
        if not is_finite(x):
            return show(x) + " 0"
        mantissa, exponent = math.frexp(x)
        return show(mantissa) + " " + signed_hex(exponent)
    raise ValueError("no reference for lean_%s_%s" % (pre, op))


# ---- Nat and Int ----

def signed_hex(v):
    return "-" + format(-v, "x") if v < 0 else format(v, "x")


def truncated_division(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def truncated_remainder(a, b):
    return a - b * truncated_division(a, b)


TESTS = {"dec_eq": lambda a, b: a == b, "dec_le": lambda a, b: a <= b,
         "dec_lt": lambda a, b: a < b, "dec_nonneg": lambda a, b: a >= 0}

# Division by 0 gives 0 and leaves the dividend as the remainder.
NAT_OPERATIONS = {
    "add": lambda a, b: a + b,
    "sub": lambda a, b: max(a - b, 0),
    "mul": lambda a, b: a * b,
    "div": lambda a, b: a // b if b else 0,
    "div_exact": lambda a, b: a // b if b else 0,
    "mod": lambda a, b: a % b if b else a,
    "land": lambda a, b: a & b,
    "lor": lambda a, b: a | b,
    "lxor": lambda a, b: a ^ b,
    "shiftl": lambda a, b: a << b,
    "shiftr": lambda a, b: a >> b,
    "pow": lambda a, b: a ** b,
    "gcd": math.gcd,
    "log2": lambda a, b: max(a.bit_length() - 1, 0),
    "pred": lambda a, b: max(a - 1, 0),
    "to_int": lambda a, b: a,
    "abs": lambda a, b: abs(a),
}

INT_OPERATIONS = {
    "neg_succ_of_nat": lambda a, b: -(a + 1),
    "neg": lambda a, b: -a,
    "add": lambda a, b: a + b,
    "sub": lambda a, b: a - b,
    "mul": lambda a, b: a * b,
    "div": lambda a, b: truncated_division(a, b) if b else 0,
    "div_exact": lambda a, b: truncated_division(a, b) if b else 0,
    "mod": lambda a, b: truncated_remainder(a, b) if b else a,
    "ediv": lambda a, b: (a - a % abs(b)) // b if b else 0,
    "emod": lambda a, b: a % abs(b) if b else a,
}


def object_case(operations, op, args):
    """A Nat or Int primitive: its arguments in decimal, the result as number_calls.c shows it."""
    a = int(args[0])
    b = int(args[1]) if len(args) > 1 else 0
    if op in TESTS:
        return str(int(TESTS[op](a, b)))
    return signed_hex(operations[op](a, b))


# ---- fixed-width integers ----

def family_width(family, word_bits):
    """The width of uint8 … uint64, int8 … int64, usize and isize (the word's) and Bool."""
    if family == "bool":
        return 8
    if family in ("usize", "isize"):
        return word_bits
    return WIDTHS[re.sub(r"^u?int", "", family)]


def as_signed(v, width):
    return v - 2 ** width if v >= 2 ** (width - 1) else v


def fixed_width_case(family, op, args, word_bits):
    signed = family.startswith("int") or family == "isize"
    width = family_width(family, word_bits)
    modulus = 2 ** width
    if op.startswith("of_"):
        return str(int(args[0]) % modulus)
    # An argument is read as number_calls.c reads it: its bits modulo the width.
    a = int(args[0]) % modulus
    b = int(args[1]) % modulus if len(args) > 1 else 0
    value = as_signed(a, width) if signed else a
    match = re.fullmatch(r"to_(u?int(8|16|32|64)|usize|isize)", op)
    if match:
        return str(value % 2 ** family_width(match.group(1), word_bits))
    if op == "to_float":
        return show_double(float(value))
    if op == "to_float32":
        return show_float32_bits(float32_of_rational(Fraction(value)) if value else 0)
    if op in ("to_nat", "to_int", "to_int_sint"):
        return signed_hex(value)
    if op == "mix_hash":
        m = 0xC6A4A7935BD1E995
        k = (b * m) % modulus
        k ^= k >> 47
        k ^= m
        return str(((a ^ k) * m) % modulus)
    x, y = (as_signed(a, width), as_signed(b, width)) if signed else (a, b)
    if op == "add":
        v = x + y
    elif op == "sub":
        v = x - y
    elif op == "mul":
        v = x * y
    elif op == "div":
        v = (truncated_division(x, y) if signed else x // y) if y else 0
    elif op == "mod":
        v = (truncated_remainder(x, y) if signed else x % y) if y else x
    elif op == "land":
        v = a & b
    elif op == "lor":
        v = a | b
    elif op == "xor":
        v = a ^ b
    elif op == "shift_left":
        v = a << (b % width)
    elif op == "shift_right":
        v = x >> (b % width)
    elif op == "complement":
        v = ~a
    elif op == "neg":
        v = -x
    elif op == "abs":
        v = abs(x)
    elif op == "log2":
        v = max(a.bit_length() - 1, 0)
    elif op in ("dec_eq", "dec_lt", "dec_le"):
        return str(int({"dec_eq": x == y, "dec_lt": x < y, "dec_le": x <= y}[op]))
    else:
        raise ValueError("no reference for lean_%s_%s" % (family, op))
    return str(v % modulus)


def expected(line, word_bits=64):
    fields = line.split()
    name, args = fields[0], fields[1:]
    if name in ("lean_strict_and", "lean_strict_or"):
        a, b = int(args[0]) != 0, int(args[1]) != 0
        return str(int(a and b if name == "lean_strict_and" else a or b))
    match = re.fullmatch(r"lean_(float32|float)_(\w+)", name)
    if match:
        return float_case(match.group(1), match.group(2), args, word_bits)
    # lean_nat_to_int and lean_nat_abs (of an Int) are among the Nat operations.
    match = re.fullmatch(r"lean_(nat|int)_(\w+)", name)
    if match:
        operations = NAT_OPERATIONS if match.group(1) == "nat" else INT_OPERATIONS
        return object_case(operations, match.group(2), args)
    match = re.fullmatch(r"lean_(u?int(?:8|16|32|64)|usize|isize|bool)_(\w+)", name)
    if match:
        return fixed_width_case(match.group(1), match.group(2), args, word_bits)
    raise ValueError("no reference for " + name)

// Nat and Int objects: where the scalar range ends, conversions to and from big integers,
// numerals, machine values, and the arithmetic interface beside Python's integers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/values/bigint_arith.h"
#include "runtime/values/bignum.h"
#include "runtime/values/nat_int.h"
#include "tests/runtime/python_reference.h"

namespace vorpa::runtime {
namespace {

// The digits are least significant first: {0, 1} is 2^64.
BigInt big(BigSign sign, const std::vector<uint64_t>& digits) {
    return make_bigint(sign, digits.data(), digits.size());
}

// A value as the test reads it: "s:" and the scalar's unboxed word, or "b:", the sign and
// the digits from the most significant one.
std::string shape(vorpa_obj o) {
    // Forty characters hold the two-character prefix with 16 hex digits, and also each "_" plus
    // 16-digit group.
    char text[40];
    if (vorpa_is_scalar(o)) {
        // A negative Int scalar's unboxed word shows as 32-bit two's complement; the cases below
        // expect -1 to print as ffffffff.
        std::snprintf(text, sizeof(text), "s:%zx", vorpa_unbox(o));
        return text;
    }
    EXPECT_EQ(object_tag(o), ObjectTag::Bignum);
    const BigInt& value = bignum_value(o);
    std::string out = value.sign == BigSign::Negative ? "b:-" : "b:+";
    // Walks from the top digit down. The top digit is unpadded and the rest are padded to 16 with
    // "_" between them, so {0, 1} prints as b:+1_0000000000000000.
    for (size_t i = value.size; i-- > 0;) {
        std::snprintf(text, sizeof(text), i + 1 == value.size ? "%llx" : "_%016llx",
                      static_cast<unsigned long long>(bigint_digits(value)[i]));
        out += text;
    }
    return out;
}

// Shapes a fresh object and releases it.
std::string take_shape(vorpa_obj o) {
    std::string text = shape(o);
    // The object's reference passes to this helper, so callers can hand it a freshly made result
    // without releasing it themselves.
    vorpa_dec(o);
    return text;
}

// These are the scalar limits the tables probe: Int scalars reach 2^31 - 1 and down to -2^31, and
// Nat scalars reach 2^63 - 1.
const uint64_t k2to31 = uint64_t{1} << 31;
const uint64_t k2to63 = uint64_t{1} << 63;

// Values one step inside and one step outside the Int scalar range must become a scalar or a
// bignum as listed, and then convert back to the same sign and digits.
TEST(IntObjects, ScalarRange) {
    const struct {
        BigSign sign;
        std::vector<uint64_t> digits;
        const char* shape;
    } cases[] = {
        {BigSign::Zero, {}, "s:0"},
        {BigSign::Positive, {k2to31 - 1}, "s:7fffffff"},
        {BigSign::Positive, {k2to31}, "b:+80000000"},
        {BigSign::Negative, {1}, "s:ffffffff"},
        {BigSign::Negative, {k2to31}, "s:80000000"},  // the boxed word's bit 32 is the sign
        {BigSign::Negative, {k2to31 + 1}, "b:-80000001"},
        {BigSign::Positive, {k2to63}, "b:+8000000000000000"},
        {BigSign::Negative, {k2to63}, "b:-8000000000000000"},
        {BigSign::Negative, {0, 1}, "b:-1_0000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        vorpa_obj o = int_object_from_bigint(big(c.sign, c.digits));
        EXPECT_EQ(shape(o), c.shape);
        // And back.
        BigInt back = int_to_bigint(o);
        EXPECT_EQ(back.sign, c.sign);
        EXPECT_EQ(back.size, c.digits.size());
        for (size_t i = 0; i < back.size; ++i)
            EXPECT_EQ(bigint_digits(back)[i], c.digits[i]);
        free_bigint(back);
        vorpa_dec(o);
    }
    // Boxing INT32_MIN gives the raw word 0x80000000 shifted left once with the low bit set, that
    // is 0x100000001.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(int_scalar(INT32_MIN)), (uint64_t{0x80000000} << 1) | 1);
    EXPECT_EQ(int_scalar_value(int_scalar(-1)), -1);
}

// 2^63 - 1 is the largest Nat scalar and 2^63 the smallest Nat bignum; the four constructors must
// agree on each value.
TEST(NatObjects, ScalarRange) {
    const struct {
        std::vector<uint64_t> digits;
        const char* shape;
    } cases[] = {
        {{}, "s:0"},
        {{5}, "s:5"},
        {{k2to63 - 1}, "s:7fffffffffffffff"},
        {{k2to63}, "b:+8000000000000000"},
        {{k2to63 + 1}, "b:+8000000000000001"},
        {{UINT64_MAX}, "b:+ffffffffffffffff"},
        {{0, 1}, "b:+1_0000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        EXPECT_EQ(take_shape(nat_object_from_bigint(big(BigSign::Positive, c.digits))), c.shape);
        EXPECT_EQ(take_shape(nat_object_from_biguint(big(BigSign::Positive, c.digits))), c.shape);
        // Only values of at most one digit fit the uint64_t taken by the size and u64
        // constructors.
        if (c.digits.size() <= 1) {
            const uint64_t v = c.digits.empty() ? 0 : c.digits[0];
            EXPECT_EQ(take_shape(vorpa_usize_to_nat(v)), c.shape);
            EXPECT_EQ(take_shape(nat_object_from_u64(v)), c.shape);
            vorpa_obj o = nat_object_from_u64(v);
            BigInt back = nat_to_biguint(o);
            EXPECT_EQ(back.size, c.digits.size());
            // Zero converts back as sign Zero with no digits, not as a Positive value with one
            // zero digit.
            EXPECT_EQ(back.sign, c.digits.empty() ? BigSign::Zero : BigSign::Positive);
            free_bigint(back);
            vorpa_dec(o);
        }
    }
}

// A non-negative Int scalar comes back as the very same object. A positive bignum of 2^40 becomes
// a Nat scalar, because 2^40 is below 2^63.
TEST(IntObjects, ToNatStrict) {
    vorpa_obj seven = int_scalar(7);
    EXPECT_EQ(int_to_nat_strict(seven), seven);
    // An Int bignum may hold a value that a Nat scalar holds.
    EXPECT_EQ(take_shape(int_to_nat_strict(mk_bignum(big(BigSign::Positive, {uint64_t{1} << 40})))),
              "s:10000000000");
    EXPECT_EQ(take_shape(int_to_nat_strict(mk_bignum(big(BigSign::Positive, {0, 4})))),
              "b:+4_0000000000000000");
}

// Each negative input ends the process with status 1. A negative scalar and a negative bignum give
// different messages.
TEST(NatIntDeathTest, NegativeValues) {
    EXPECT_EXIT(int_to_nat_strict(int_scalar(-1)), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: negative Int converted to Nat\n$");
    EXPECT_EXIT(int_to_nat_strict(mk_bignum(big(BigSign::Negative, {uint64_t{1} << 40}))),
                testing::ExitedWithCode(1), "^INTERNAL PANIC: negative value converted to Nat\n$");
    EXPECT_EXIT(nat_object_from_bigint(big(BigSign::Negative, {3})), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: negative value converted to Nat\n$");
    EXPECT_EXIT(nat_to_biguint(mk_bignum(big(BigSign::Negative, {0, 1}))),
                testing::ExitedWithCode(1),
                "^INTERNAL PANIC: Nat object holds a negative value\n$");
}

// The same text is parsed as a Nat and as an Int. 2147483648 and 2^63 - 1 are Nat scalars but Int
// bignums, and the Nat parser refuses any minus sign, even on -0.
TEST(Numerals, ValidTexts) {
    const struct {
        const char* text;
        const char* nat;  // null: not a Nat numeral
        const char* integer;
    } cases[] = {
        {"0", "s:0", "s:0"},
        {"007", "s:7", "s:7"},
        {"+5", "s:5", "s:5"},
        {"-0", nullptr, "s:0"},
        {"-1", nullptr, "s:ffffffff"},
        {"2147483647", "s:7fffffff", "s:7fffffff"},
        {"2147483648", "s:80000000", "b:+80000000"},
        {"-2147483648", nullptr, "s:80000000"},
        {"-2147483649", nullptr, "b:-80000001"},
        {"9223372036854775807", "s:7fffffffffffffff", "b:+7fffffffffffffff"},
        {"9223372036854775808", "b:+8000000000000000", "b:+8000000000000000"},
        {"18446744073709551616", "b:+1_0000000000000000", "b:+1_0000000000000000"},
        {"-18446744073709551616", nullptr, "b:-1_0000000000000000"},
        {"340282366920938463463374607431768211455", "b:+ffffffffffffffff_ffffffffffffffff",
         "b:+ffffffffffffffff_ffffffffffffffff"},
    };
    // The two Nat parsers are compared only where the table gives a Nat shape.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.nat != nullptr) {
            EXPECT_EQ(take_shape(nat_from_decimal(c.text)), c.nat);
            EXPECT_EQ(take_shape(vorpa_cstr_to_nat(c.text)), c.nat);
        }
        EXPECT_EQ(take_shape(int_from_decimal(c.text)), c.integer);
    }
}

// The message of an internal panic that names `text`, as a death test's pattern.
std::string panic_naming(const std::string& prefix, const std::string& text) {
    // Regex metacharacters in the text are escaped so it is matched literally; for example ++1
    // becomes \+\+1 in the pattern.
    std::string pattern = "^INTERNAL PANIC: " + prefix;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "\n$";
}

// Nat texts are refused for a sign other than a single leading plus followed by digits, for spaces
// anywhere, for separators, hex prefixes and letters, and for bytes outside 0 to 9.
TEST(NumeralsDeathTest, InvalidTexts) {
    // Each is refused before it reaches the big-integer library, which would take white
    // space between digits.
    for (const char* text :
         {"12a", "1 2", " 12", "12 ", "", "+", "-1", "1_000", "0x10", "++1", "\xD9\xA1\xD9\xA2"}) {
        SCOPED_TRACE(text);
        EXPECT_EXIT(nat_from_decimal(text), testing::ExitedWithCode(1),
                    panic_naming("invalid Nat literal ", text));
    }
    // Int texts are refused for more than one sign, a sign with no digits, a trailing sign, a
    // space after the sign, and an exponent.
    for (const char* text : {"-+5", "--5", "+-5", "-", "- 5", "5-", "1e3", "-12a"}) {
        SCOPED_TRACE(text);
        EXPECT_EXIT(int_from_decimal(text), testing::ExitedWithCode(1),
                    panic_naming("invalid Int literal ", text));
    }
    EXPECT_EXIT(vorpa_cstr_to_nat("12a"), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: invalid Nat literal 12a\n$");
}

// nat_to_size reads a one-digit bignum of 2^63 as 2^63 and an empty bignum as 0. exponent_to_u32
// accepts UINT32_MAX.
TEST(NatObjects, MachineValues) {
    EXPECT_EQ(nat_to_size(vorpa_box(5)), 5u);
    EXPECT_EQ(nat_to_size(mk_bignum(big(BigSign::Positive, {k2to63}))), k2to63);
    EXPECT_EQ(nat_to_size(mk_bignum(alloc_bigint(0))), 0u);

    vorpa_obj small = vorpa_box(UINT32_MAX);
    EXPECT_EQ(exponent_to_u32(small, "Nat.pow"), UINT32_MAX);

    // bigint_log2 is the index of the highest set bit: for {5, 0, 7}, 7 in digit 2 gives 2*64 + 2
    // = 130. The table expects 0 for a negative value and for zero.
    const struct {
        std::vector<uint64_t> digits;
        BigSign sign;
        uint64_t log2;
    } logs[] = {{{1}, BigSign::Positive, 0},
                {{3}, BigSign::Positive, 1},
                {{k2to63}, BigSign::Positive, 63},
                {{0, 1}, BigSign::Positive, 64},
                {{5, 0, 7}, BigSign::Positive, 130},
                {{5}, BigSign::Negative, 0},
                {{}, BigSign::Zero, 0}};
    for (const auto& c : logs) {
        BigInt x = big(c.sign, c.digits);
        EXPECT_EQ(bigint_log2(x), c.log2);
        free_bigint(x);
    }
}

// A two-digit Nat cannot be a size and is reported as out of memory. An exponent of 2^32 or more
// is too big, and the name passed in appears in the message.
TEST(NatIntDeathTest, MachineValuesOutOfRange) {
    EXPECT_EXIT(nat_to_size(mk_bignum(big(BigSign::Positive, {0, 1}))), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: out of memory\n$");
    EXPECT_EXIT(exponent_to_u32(vorpa_box(uint64_t{1} << 32), "Nat.pow"),
                testing::ExitedWithCode(1), "^INTERNAL PANIC: Nat.pow exponent is too big\n$");
    EXPECT_EXIT(exponent_to_u32(mk_bignum(big(BigSign::Positive, {k2to63})), "Int.pow"),
                testing::ExitedWithCode(1), "^INTERNAL PANIC: Int.pow exponent is too big\n$");
}

// Adding 1 to 2^64 - 1 carries into a second digit. Adding 0 keeps the value, and the predecessor
// subtracts within one digit.
TEST(NatObjects, BignumArithmetic) {
    vorpa_obj top = mk_bignum(big(BigSign::Positive, {UINT64_MAX}));
    EXPECT_EQ(take_shape(nat_add_u32(top, 1)), "b:+1_0000000000000000");
    EXPECT_EQ(take_shape(nat_add_u32(top, 0)), "b:+ffffffffffffffff");
    EXPECT_EQ(take_shape(nat_big_pred(top)), "b:+fffffffffffffffe");
    vorpa_dec(top);

    vorpa_obj half = mk_bignum(big(BigSign::Positive, {k2to63}));
    // The predecessor of the bignum 2^63 is 2^63 - 1, which fits a scalar and comes back as one.
    EXPECT_EQ(take_shape(nat_big_pred(half)), "s:7fffffffffffffff");
    vorpa_dec(half);

    // A bignum that a scalar could hold comes back canonical.
    vorpa_obj loose = mk_bignum(big(BigSign::Positive, {5}));
    // The non-canonical bignum 5 plus 0 gives scalar 5, and plus 7 gives scalar 12, shown as c.
    EXPECT_EQ(take_shape(nat_add_u32(loose, 0)), "s:5");
    EXPECT_EQ(take_shape(nat_add_u32(loose, 7)), "s:c");
    vorpa_dec(loose);
}

// Each case is checked in both operand orders. For max = 2^63 - 1, max*max = 2^126 - 2^64 + 1,
// which is digits 3fff…f and 0…01. 2^32 * 2^31 = 2^63 lands just past the scalar range.
TEST(NatObjects, AddAndMultiply) {
    const uint64_t max = k2to63 - 1;
    const struct {
        vorpa_obj a;
        vorpa_obj b;
        const char* sum;
        const char* product;
    } cases[] = {
        {vorpa_box(2), vorpa_box(3), "s:5", "s:6"},
        {vorpa_box(0), vorpa_box(max), "s:7fffffffffffffff", "s:0"},
        {vorpa_box(max), vorpa_box(1), "b:+8000000000000000", "s:7fffffffffffffff"},
        {vorpa_box(max), vorpa_box(max), "b:+fffffffffffffffe",
         "b:+3fffffffffffffff_0000000000000001"},
        {vorpa_box(uint64_t{1} << 32), vorpa_box(uint64_t{1} << 31), "s:180000000",
         "b:+8000000000000000"},
        {vorpa_box(uint64_t{1} << 32), vorpa_box(uint64_t{1} << 32), "s:200000000",
         "b:+1_0000000000000000"},
        {mk_bignum(big(BigSign::Positive, {0, 1})), vorpa_box(3), "b:+1_0000000000000003",
         "b:+3_0000000000000000"},
        {vorpa_box(0), mk_bignum(big(BigSign::Positive, {0, 1})), "b:+1_0000000000000000", "s:0"},
        {mk_bignum(big(BigSign::Positive, {UINT64_MAX, UINT64_MAX})),
         mk_bignum(big(BigSign::Positive, {1})), "b:+1_0000000000000000_0000000000000000",
         "b:+ffffffffffffffff_ffffffffffffffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sum);
        EXPECT_EQ(take_shape(vorpa_lean_nat_add(c.a, c.b)), c.sum);
        EXPECT_EQ(take_shape(vorpa_lean_nat_mul(c.a, c.b)), c.product);
        EXPECT_EQ(take_shape(vorpa_lean_nat_add(c.b, c.a)), c.sum);
        EXPECT_EQ(take_shape(vorpa_lean_nat_mul(c.b, c.a)), c.product);
        // Each operand is released once after its four uses.
        vorpa_dec(c.a);
        vorpa_dec(c.b);
    }
}

// Two zero bignums compare equal whatever their storage. A scalar 5 and a bignum 5 compare unequal
// in both orders, so equality here expects canonical forms.
TEST(Numbers, Equality) {
    // Zero bignums, one with its digits inside and one with an empty block.
    BigInt blocked = alloc_bigint(4);
    vorpa_obj zero_inline = mk_bignum(alloc_bigint(0));
    vorpa_obj zero_block = mk_bignum(blocked);
    EXPECT_TRUE(number_equal(zero_inline, zero_block));

    vorpa_obj five = mk_bignum(big(BigSign::Positive, {5}));
    EXPECT_FALSE(number_equal(vorpa_box(5), five));
    EXPECT_FALSE(number_equal(five, vorpa_box(5)));
    EXPECT_TRUE(number_equal(vorpa_box(5), vorpa_box(5)));
    EXPECT_FALSE(number_equal(vorpa_box(5), vorpa_box(6)));

    vorpa_obj parsed = nat_from_decimal("36893488147419103232");  // 2^65
    // 2^33 times (2^63 >> 31) = 2^33 * 2^32 = 2^65, the same value as the parsed numeral.
    vorpa_obj product = vorpa_lean_nat_mul(vorpa_box(uint64_t{1} << 33), vorpa_box(k2to63 >> 31));
    EXPECT_TRUE(number_equal(parsed, product));
    EXPECT_TRUE(vorpa_lean_nat_dec_eq(parsed, product));
    vorpa_obj negative = mk_bignum(big(BigSign::Negative, {0, 2}));
    // {0, 2} is 2 * 2^64 = 2^65 with a negative sign, so only the sign differs from `parsed`.
    EXPECT_FALSE(vorpa_lean_int_dec_eq(parsed, negative));
    vorpa_obj shorter = mk_bignum(big(BigSign::Positive, {2}));
    // {2} is a one-digit value against two digits, so the sizes differ.
    EXPECT_FALSE(number_equal(parsed, shorter));

    for (vorpa_obj o : {zero_inline, zero_block, five, parsed, product, negative, shorter})
        vorpa_dec(o);
}

// The low 64 bits are read as two's complement int64: -(2^64 + 1) gives -1, 2^64 gives 0, and 2^64
// - 1 gives -1.
TEST(Numbers, LowBits) {
    const struct {
        BigSign sign;
        std::vector<uint64_t> digits;
        int64_t low;
    } cases[] = {
        {BigSign::Negative, {1, 1}, -1},  // -2^64 - 1
        {BigSign::Positive, {0, 1}, 0},   // 2^64
        {BigSign::Negative, {5}, -5},    {BigSign::Positive, {UINT64_MAX}, -1},
        {BigSign::Zero, {}, 0},
    };
    for (const auto& c : cases) {
        BigInt x = big(c.sign, c.digits);
        EXPECT_EQ(bignum_low_bits(x), c.low);
        free_bigint(x);
    }
}

// Signed hexadecimal, as the Python reference writes it.
std::string signed_hex(const BigInt& x) {
    // Zero has no digits and prints as 0 with no sign. Other values print like `shape` but without
    // the separators.
    if (x.size == 0) return "0";
    std::string out = x.sign == BigSign::Negative ? "-" : "";
    char digit[20];
    for (size_t i = x.size; i-- > 0;) {
        std::snprintf(digit, sizeof(digit), i + 1 == x.size ? "%llx" : "%016llx",
                      static_cast<unsigned long long>(bigint_digits(x)[i]));
        out += digit;
    }
    return out;
}

// Random add, sub and mul results, plus decimal parses, are checked against Python. Each result
// must have no zero top digit and a capacity of 1 exactly when it has at most one digit.
TEST(BigIntArithmetic, MatchesPythonIntegers) {
    std::mt19937_64 random(99);
    // Operands of zero to five digits; digits near the edges make carries and borrows run
    // far, and equal magnitudes with opposite signs cancel.
    auto random_bigint = [&random]() {
        std::vector<uint64_t> digits(random() % 6);
        for (uint64_t& d : digits) {
            const uint64_t pick = random() % 4;
            d = pick == 0 ? UINT64_MAX : pick == 1 ? 0 : random();
        }
        return big(random() % 2 ? BigSign::Positive : BigSign::Negative, digits);
    };
    std::vector<std::string> cases;
    std::vector<std::string> ours;
    for (int i = 0; i < 2000; ++i) {
        BigInt a = random_bigint();
        // One pair in ten uses a copy of `a`. Every twentieth pair is also one of these copies,
        // and its sign is flipped, so add and sub meet exact cancellation.
        BigInt b = i % 10 == 0 ? copy_bigint(a) : random_bigint();
        // A zero operand is skipped because its sign is Zero, not Positive or Negative, and cannot
        // be flipped.
        if (i % 20 == 0 && a.size > 0) {
            b.sign = a.sign == BigSign::Positive ? BigSign::Negative : BigSign::Positive;
        }
        for (auto [name, operation] : {std::pair{"add", &bigint_add}, std::pair{"sub", &bigint_sub},
                                       std::pair{"mul", &bigint_mul}}) {
            BigInt result = operation(a, b);
            cases.push_back(std::string(name) + " " + signed_hex(a) + " " + signed_hex(b));
            ours.push_back(signed_hex(result));
            EXPECT_TRUE(result.size == 0 || bigint_digits(result)[result.size - 1] != 0);
            EXPECT_EQ(result.size <= 1, result.capacity == 1);
            free_bigint(result);
        }
        free_bigint(a);
        free_bigint(b);
    }
    for (int i = 0; i < 500; ++i) {
        // One to 80 random decimal digits, with leading zeros allowed.
        std::string digits(1 + random() % 80, '0');
        for (char& c : digits)
            c = static_cast<char>('0' + random() % 10);
        BigInt value = bigint_from_decimal_digits(digits.data(), digits.size());
        cases.push_back("dec " + digits);
        ours.push_back(signed_hex(value));
        free_bigint(value);
    }
    test::expect_python_agrees("bigint", cases, ours);
}

// Divisors of 1 to 20 digits and dividends from one digit shorter to 20 longer, so that the
// quotient alone, the remainder alone and both together take every path a division has.
TEST(BigIntArithmetic, TruncatedDivisionMatchesPython) {
    std::mt19937_64 random(7);
    auto random_bigint = [&random](size_t size) {
        std::vector<uint64_t> digits(size);
        for (uint64_t& d : digits) {
            const uint64_t pick = random() % 4;
            d = pick == 0 ? UINT64_MAX : pick == 1 ? 0 : random();
        }
        // The top digit is forced nonzero so each operand has exactly `size` digits.
        if (size > 0 && digits.back() == 0) digits.back() = 1 + random() % 3;
        return big(random() % 2 ? BigSign::Positive : BigSign::Negative, digits);
    };
    auto record = [](BigInt& result, std::vector<std::string>& ours) {
        ours.push_back(signed_hex(result));
        EXPECT_TRUE(result.size == 0 || bigint_digits(result)[result.size - 1] != 0);
        EXPECT_EQ(result.size <= 1, result.capacity == 1);
        free_bigint(result);
    };
    std::vector<std::string> cases;
    std::vector<std::string> ours;
    for (size_t divisor_size = 1; divisor_size <= 20; ++divisor_size) {
        // The dividend starts one digit shorter than the divisor; with a one-digit divisor, that
        // first dividend has no digits at all.
        for (size_t dividend_size = divisor_size - 1; dividend_size <= divisor_size + 20;
             ++dividend_size) {
            BigInt a = random_bigint(dividend_size);
            BigInt b = random_bigint(divisor_size);
            const std::string operands = " " + signed_hex(a) + " " + signed_hex(b);
            BigInt quotient;
            BigInt remainder;
            // A null output pointer asks for just the other part. The three calls cover quotient
            // only, remainder only, and both.
            bigint_divide_truncated(a, b, &quotient, nullptr);
            cases.push_back("quo" + operands);
            record(quotient, ours);
            bigint_divide_truncated(a, b, nullptr, &remainder);
            cases.push_back("rem" + operands);
            record(remainder, ours);
            bigint_divide_truncated(a, b, &quotient, &remainder);
            cases.push_back("quo" + operands);
            record(quotient, ours);
            cases.push_back("rem" + operands);
            record(remainder, ours);
            free_bigint(a);
            free_bigint(b);
        }
    }
    test::expect_python_agrees("bigint", cases, ours);
}

}  // namespace
}  // namespace vorpa::runtime

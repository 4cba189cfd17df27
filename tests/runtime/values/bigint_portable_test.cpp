// The portable big numbers of wasm32-wasip1 (values/bigint_portable.cpp), built natively and
// compared with GMP's integer functions on the same random operands: every operation of
// bigint_arith.h, on digits near the edges that make carries, borrows and the quotient
// estimates of long division go wrong first.

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/values/bigint_arith.h"
#include "runtime/values/bignum.h"

namespace vorpa::runtime {
namespace {

// An mpz of a BigInt's value.
struct Mpz {
    mpz_t value;
    // Starts at zero, for results GMP writes in.
    Mpz() { mpz_init(value); }
    explicit Mpz(const BigInt& x) {
        mpz_init(value);
        // Imports x.size 64-bit words, least significant first (order −1), in native byte order
        // with no nail bits; then flips the sign if x is negative.
        mpz_import(value, x.size, -1, sizeof(uint64_t), 0, 0, bigint_digits(x));
        if (x.sign == BigSign::Negative) mpz_neg(value, value);
    }
    // Copying is barred because each copy would call mpz_clear on the same limbs.
    Mpz(const Mpz&) = delete;
    ~Mpz() { mpz_clear(value); }
    std::string text() const {
        // GMP allocates the hex text with its own allocator, so it is freed through GMP's free
        // function with length + 1 bytes for the terminator.
        char* digits = mpz_get_str(nullptr, 16, value);
        std::string out(digits);
        void (*free_function)(void*, size_t);
        mp_get_memory_functions(nullptr, nullptr, &free_function);
        free_function(digits, out.size() + 1);
        return out;
    }
};

// The value as GMP reads it, checking that the BigInt is normalized as the runtime expects.
std::string text(BigInt& x) {
    // Checks that the top digit is never zero, that size 0 matches exactly the Zero sign, and that
    // values of at most one digit have capacity 1; then x is freed, so each result can be passed
    // here only once.
    EXPECT_TRUE(x.size == 0 || bigint_digits(x)[x.size - 1] != 0);
    EXPECT_EQ(x.size == 0, x.sign == BigSign::Zero);
    EXPECT_EQ(x.size <= 1, x.capacity == 1);
    std::string out = Mpz(x).text();
    free_bigint(x);
    return out;
}

class Operands {
  public:
    // A fixed seed makes every run draw the same operands.
    explicit Operands(uint64_t seed) : random_(seed) {}

    // Up to `most` digits, each all ones, zero, a lone high or low bit, or random; the top
    // digit is non-zero. Negative at random when `signed_values`.
    BigInt next(size_t most, bool signed_values = true) {
        // The digit count is uniform over 0..most; zero digits make the value zero.
        std::vector<uint64_t> digits(random_() % (most + 1));
        for (uint64_t& d : digits) {
            switch (random_() % 6) {
                case 0:
                    d = UINT64_MAX;
                    break;
                case 1:
                    d = 0;
                    break;
                case 2:
                    d = uint64_t{1} << 63;
                    break;
                case 3:
                    // All high 32 bits set with a random low nibble, digits that push carries and
                    // borrows through the top half.
                    d = 0xFFFFFFFF00000000ull | (random_() & 0xF);
                    break;
                case 4:
                    d = random_() & 0xFFFFFFFF;
                    break;
                default:
                    d = random_();
                    break;
            }
        }
        // A zero top digit is replaced by 1 to 7, so the value is normalized without changing its
        // length.
        if (!digits.empty() && digits.back() == 0) digits.back() = 1 + random_() % 7;
        const bool negative = signed_values && random_() % 2 == 0;
        return make_bigint(negative ? BigSign::Negative : BigSign::Positive, digits.data(),
                           digits.size());
    }

    // `bound` must be non-zero.
    uint64_t below(uint64_t bound) { return random_() % bound; }

  private:
    std::mt19937_64 random_;
};

TEST(PortableBigInt, ArithmeticAgreesWithGmp) {
    Operands operands(2024);
    for (int i = 0; i < 4000; ++i) {
        BigInt a = operands.next(9);
        // Every fifteenth pass divides b from a copy of a, so a − b is zero and both comparisons
        // report equality.
        BigInt b = i % 15 == 0 ? copy_bigint(a) : operands.next(9);
        const Mpz x(a);
        const Mpz y(b);
        Mpz expected;
        BigInt sum = bigint_add(a, b);
        mpz_add(expected.value, x.value, y.value);
        EXPECT_EQ(text(sum), expected.text()) << "add " << x.text() << " " << y.text();
        BigInt difference = bigint_sub(a, b);
        mpz_sub(expected.value, x.value, y.value);
        EXPECT_EQ(text(difference), expected.text()) << "sub " << x.text() << " " << y.text();
        BigInt product = bigint_mul(a, b);
        mpz_mul(expected.value, x.value, y.value);
        EXPECT_EQ(text(product), expected.text()) << "mul " << x.text() << " " << y.text();
        const int order = mpz_cmp(x.value, y.value);
        // mpz_cmp gives any sign-carrying int; (order > 0) − (order < 0) maps it to −1, 0 or 1 for
        // comparison.
        EXPECT_EQ(bigint_compare(a, b), (order > 0) - (order < 0));
        const int magnitude_order = mpz_cmpabs(x.value, y.value);
        EXPECT_EQ(bigint_compare_magnitude(a, b), (magnitude_order > 0) - (magnitude_order < 0));
        free_bigint(a);
        free_bigint(b);
    }
}

// Divisors of one to twelve digits against dividends up to 24 digits: the quotient and the
// remainder together and each alone.
TEST(PortableBigInt, TruncatedDivisionAgreesWithGmp) {
    Operands operands(77);
    for (int i = 0; i < 6000; ++i) {
        BigInt a = operands.next(24);
        BigInt b = operands.next(12);
        // A zero divisor is replaced by 3, since division by zero is not compared.
        if (b.size == 0) {
            free_bigint(b);
            b = bigint_from_u64(3);
        }
        const Mpz x(a);
        const Mpz y(b);
        Mpz q;
        Mpz r;
        // Truncated division rounds the quotient toward zero, so the remainder has the dividend's
        // sign, e.g. −7 / 2 is −3 remainder −1.
        mpz_tdiv_qr(q.value, r.value, x.value, y.value);
        BigInt quotient = alloc_bigint(0);
        BigInt remainder = alloc_bigint(0);
        bigint_divide_truncated(a, b, &quotient, &remainder);
        EXPECT_EQ(text(quotient), q.text()) << x.text() << " / " << y.text();
        EXPECT_EQ(text(remainder), r.text()) << x.text() << " % " << y.text();
        BigInt alone = alloc_bigint(0);
        // Even passes ask for the quotient alone, odd passes for the remainder alone, with the
        // other output null.
        bigint_divide_truncated(a, b, i % 2 == 0 ? &alone : nullptr, i % 2 == 0 ? nullptr : &alone);
        EXPECT_EQ(text(alone), i % 2 == 0 ? q.text() : r.text());
        free_bigint(a);
        free_bigint(b);
    }
}

TEST(PortableBigInt, BitsGcdAndPowersAgreeWithGmp) {
    Operands operands(5);
    for (int i = 0; i < 3000; ++i) {
        // Non-negative operands only, so the bitwise results need no two's-complement view of
        // negative values.
        BigInt a = operands.next(7, false);
        BigInt b = operands.next(7, false);
        const Mpz x(a);
        const Mpz y(b);
        Mpz expected;
        BigInt both = bigint_and(a, b);
        mpz_and(expected.value, x.value, y.value);
        EXPECT_EQ(text(both), expected.text());
        BigInt either = bigint_or(a, b);
        mpz_ior(expected.value, x.value, y.value);
        EXPECT_EQ(text(either), expected.text());
        BigInt one = bigint_xor(a, b);
        mpz_xor(expected.value, x.value, y.value);
        EXPECT_EQ(text(one), expected.text());
        // Shift counts from 0 to 299 cross both whole-digit and within-digit boundaries.
        const uint64_t bits = operands.below(300);
        BigInt left = bigint_shift_left(a, bits);
        mpz_mul_2exp(expected.value, x.value, bits);
        EXPECT_EQ(text(left), expected.text()) << x.text() << " << " << bits;
        BigInt right = bigint_shift_right(a, bits);
        // For non-negative values a floor shift equals a truncating one, so fdiv_q_2exp is the
        // reference.
        mpz_fdiv_q_2exp(expected.value, x.value, bits);
        EXPECT_EQ(text(right), expected.text()) << x.text() << " >> " << bits;
        BigInt divisor = bigint_gcd(a, b);
        mpz_gcd(expected.value, x.value, y.value);
        EXPECT_EQ(text(divisor), expected.text()) << "gcd " << x.text() << " " << y.text();
        free_bigint(a);
        free_bigint(b);
    }
    for (int i = 0; i < 300; ++i) {
        // Signed bases of up to two digits with exponents 0 to 39, so exponent 0 and odd powers of
        // negative bases occur.
        BigInt base = operands.next(2);
        const uint32_t exponent = static_cast<uint32_t>(operands.below(40));
        const Mpz x(base);
        Mpz expected;
        mpz_pow_ui(expected.value, x.value, exponent);
        BigInt power = bigint_pow(base, exponent);
        EXPECT_EQ(text(power), expected.text()) << x.text() << " ^ " << exponent;
        free_bigint(base);
    }
}

TEST(PortableBigInt, DecimalTextAgreesWithGmp) {
    Operands operands(11);
    for (int i = 0; i < 1000; ++i) {
        std::string digits(1 + operands.below(120), '0');
        for (char& c : digits)
            c = static_cast<char>('0' + operands.below(10));
        // Every tenth text begins with three zeros, which must not change the value.
        if (i % 10 == 0) digits.insert(0, "000");
        Mpz expected;
        mpz_set_str(expected.value, digits.c_str(), 10);
        BigInt value = bigint_from_decimal_digits(digits.data(), digits.size());
        EXPECT_EQ(text(value), expected.text()) << digits;

        BigInt magnitude = operands.next(10, false);
        const Mpz x(magnitude);
        char* decimal = mpz_get_str(nullptr, 10, x.value);
        // The magnitude's decimal text must match GMP's; an empty magnitude reads as GMP's "0".
        EXPECT_EQ(magnitude_decimal_text(bigint_digits(magnitude), magnitude.size), decimal);
        void (*free_function)(void*, size_t);
        mp_get_memory_functions(nullptr, nullptr, &free_function);
        free_function(decimal, std::string(decimal).size() + 1);
        free_bigint(magnitude);
    }
}

}  // namespace
}  // namespace vorpa::runtime

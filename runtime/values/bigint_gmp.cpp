// bigint_arith.h on GMP's low-level (mpn) functions, which work on digit arrays in place:
// a bignum's digits are GMP limbs as they are, so operands are read without a copy and
// results are written straight into the runtime's own blocks.

#include <gmp.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/alloc.h"
#include "runtime/values/bigint_arith.h"
#include "runtime/values/bigint_signs.h"

namespace vorpa::runtime {

static_assert(sizeof(mp_limb_t) == sizeof(uint64_t) && GMP_NAIL_BITS == 0,
              "bignum digits are used as GMP limbs");

namespace {

const mp_limb_t* limbs(const BigInt& value) {
    return reinterpret_cast<const mp_limb_t*>(bigint_digits(value));
}

mp_limb_t* limbs(BigInt& value) {
    return reinterpret_cast<mp_limb_t*>(bigint_digits(value));
}

mp_size_t limb_count(const BigInt& value) {
    return static_cast<mp_size_t>(value.size);
}

// |a| + |b| with the given sign (one named result, as in bigint_mul).
BigInt add_magnitudes(const BigInt& a, const BigInt& b, BigSign sign) {
    const BigInt& longer = a.size >= b.size ? a : b;
    const BigInt& shorter = a.size >= b.size ? b : a;
    const size_t count = checked_add(longer.size, 1);
    BigInt sum = alloc_bigint(count);
    mp_limb_t* out = limbs(sum);
    if (shorter.size == 0) {
        std::memcpy(out, limbs(longer), longer.size * sizeof(mp_limb_t));
        out[longer.size] = 0;
    } else {
        out[longer.size] =
            mpn_add(out, limbs(longer), limb_count(longer), limbs(shorter), limb_count(shorter));
    }
    finish_bigint(sum, count, sign);
    return sum;
}

// |a| - |b| when |a| > |b| > 0, with the given sign.
BigInt sub_magnitudes(const BigInt& a, const BigInt& b, BigSign sign) {
    BigInt difference = alloc_bigint(a.size);
    mpn_sub(limbs(difference), limbs(a), limb_count(a), limbs(b), limb_count(b));
    finish_bigint(difference, a.size, sign);
    return difference;
}

// Divisors from this many digits on give their quotient alone through GMP's integer functions
// (faster from here on, measured); shorter ones through its digit functions.
constexpr size_t kQuotientOnlyDigits = 3;

// An unwanted part of a division up to this many digits is computed on the stack.
constexpr size_t kScratchDigits = 8;

// The most digits that GMP's integer functions take (their size field is an int).
constexpr size_t kMaxIntegerDigits = INT_MAX;

// A read-only GMP integer over a BigInt's digits, set up as GMP's MPZ_ROINIT_N does (without
// a call): integer functions never write through a source operand.
mpz_srcptr mpz_view(const BigInt& value, mpz_t view) {
    const int count = static_cast<int>(value.size);
    view->_mp_alloc = 0;
    view->_mp_size = value.sign == BigSign::Negative ? -count : count;
    view->_mp_d = const_cast<mp_limb_t*>(limbs(value));
    return view;
}

// A BigInt of a GMP integer's value, which the caller then clears.
BigInt bigint_from_mpz(const mpz_t value) {
    const int sign = mpz_sgn(value);
    const auto* digits = reinterpret_cast<const uint64_t*>(mpz_limbs_read(value));
    return make_bigint(sign < 0 ? BigSign::Negative : BigSign::Positive, digits, mpz_size(value));
}

// A bitwise operation on the digits both magnitudes have; the longer one's further digits
// are kept by `or` and `xor` and dropped by `and`.
template <void (*operation)(mp_limb_t*, const mp_limb_t*, const mp_limb_t*, mp_size_t)>
BigInt bitwise(const BigInt& a, const BigInt& b, bool keep_tail) {
    const BigInt& longer = a.size >= b.size ? a : b;
    const BigInt& shorter = a.size >= b.size ? b : a;
    const size_t count = keep_tail ? longer.size : shorter.size;
    BigInt result = alloc_bigint(count);
    mp_limb_t* out = limbs(result);
    if (shorter.size > 0) operation(out, limbs(a), limbs(b), limb_count(shorter));
    if (count > shorter.size) {
        std::memcpy(out + shorter.size, limbs(longer) + shorter.size,
                    (count - shorter.size) * sizeof(mp_limb_t));
    }
    finish_bigint(result, count, BigSign::Positive);
    return result;
}

}  // namespace

int bigint_compare_magnitude(const BigInt& a, const BigInt& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    if (a.size == 0) return 0;
    const int order = mpn_cmp(limbs(a), limbs(b), limb_count(a));
    return (order > 0) - (order < 0);
}

BigInt bigint_add(const BigInt& a, const BigInt& b) {
    return add_signed<add_magnitudes, sub_magnitudes>(a, b, b.sign);
}

BigInt bigint_sub(const BigInt& a, const BigInt& b) {
    return add_signed<add_magnitudes, sub_magnitudes>(a, b, negated(b.sign));
}

// One return of one named result, so that it is built where the caller wants it: a copy of
// the record through the stack would stall on its partly written fields.
BigInt bigint_mul(const BigInt& a, const BigInt& b) {
    const BigInt& longer = a.size >= b.size ? a : b;
    const BigInt& shorter = a.size >= b.size ? b : a;
    const size_t count = shorter.size == 0 ? 0 : checked_add(longer.size, shorter.size);
    BigInt product = alloc_bigint(count);
    if (count != 0) {
        mpn_mul(limbs(product), limbs(longer), limb_count(longer), limbs(shorter),
                limb_count(shorter));
        finish_bigint(product, count, a.sign == b.sign ? BigSign::Positive : BigSign::Negative);
    }
    return product;
}

int bigint_compare(const BigInt& a, const BigInt& b) {
    return compare_signed(a, b);
}

// The parts are built where the caller wants them (see alloc_bigint_in).
void bigint_divide_truncated(const BigInt& a, const BigInt& b, BigInt* quotient,
                             BigInt* remainder) {
    if (a.size < b.size) {
        if (quotient != nullptr) *quotient = alloc_bigint(0);
        if (remainder != nullptr) *remainder = copy_bigint(a);
        return;
    }
    const size_t quotient_size = a.size - b.size + 1;
    const BigSign quotient_sign = a.sign == b.sign ? BigSign::Positive : BigSign::Negative;
    if (remainder == nullptr && b.size >= kQuotientOnlyDigits && a.size <= kMaxIntegerDigits) {
        // GMP has a faster division for the quotient alone, which its digit functions lack.
        // An integer function reallocates its result only when the limbs it has are too few,
        // so a quotient given room for its largest size is written into the result's block.
        BigInt& q = *quotient;
        alloc_bigint_in(q, quotient_size);
        __mpz_struct q_in_place;
        q_in_place._mp_alloc = static_cast<int>(quotient_size);
        q_in_place._mp_size = 0;
        q_in_place._mp_d = limbs(q);
        mpz_t a_view;
        mpz_t b_view;
        mpz_tdiv_q(&q_in_place, mpz_view(a, a_view), mpz_view(b, b_view));
        finish_bigint(q, static_cast<size_t>(std::abs(q_in_place._mp_size)), quotient_sign);
        return;
    }
    // An unwanted part that fits the scratch digits is computed there, not in a block.
    mp_limb_t quotient_scratch[kScratchDigits];
    mp_limb_t remainder_scratch[kScratchDigits];
    BigInt unwanted_quotient = alloc_bigint(0);
    BigInt unwanted_remainder = alloc_bigint(0);
    BigInt& q = quotient != nullptr ? *quotient : unwanted_quotient;
    BigInt& r = remainder != nullptr ? *remainder : unwanted_remainder;
    mp_limb_t* quotient_limbs = quotient_scratch;
    mp_limb_t* remainder_limbs = remainder_scratch;
    if (quotient != nullptr || quotient_size > kScratchDigits) {
        alloc_bigint_in(q, quotient_size);
        quotient_limbs = limbs(q);
    }
    if (remainder != nullptr || b.size > kScratchDigits) {
        alloc_bigint_in(r, b.size);
        remainder_limbs = limbs(r);
    }
    mpn_tdiv_qr(quotient_limbs, remainder_limbs, 0, limbs(a), limb_count(a), limbs(b),
                limb_count(b));
    if (quotient != nullptr) {
        finish_bigint(q, quotient_size, quotient_sign);
    } else {
        free_bigint(q);
    }
    if (remainder != nullptr) {
        finish_bigint(r, b.size, a.sign);
    } else {
        free_bigint(r);
    }
}

BigInt bigint_and(const BigInt& a, const BigInt& b) {
    return bitwise<mpn_and_n>(a, b, false);
}

BigInt bigint_or(const BigInt& a, const BigInt& b) {
    return bitwise<mpn_ior_n>(a, b, true);
}

BigInt bigint_xor(const BigInt& a, const BigInt& b) {
    return bitwise<mpn_xor_n>(a, b, true);
}

BigInt bigint_shift_left(const BigInt& a, uint64_t bits) {
    if (a.size == 0) return alloc_bigint(0);
    const size_t whole = static_cast<size_t>(bits / 64);
    const unsigned part = static_cast<unsigned>(bits % 64);
    const size_t count = checked_add(checked_add(a.size, whole), 1);
    BigInt result = alloc_bigint(count);
    mp_limb_t* out = limbs(result);
    std::fill(out, out + whole, mp_limb_t{0});
    if (part == 0) {
        std::memcpy(out + whole, limbs(a), a.size * sizeof(mp_limb_t));
        out[count - 1] = 0;
    } else {
        out[count - 1] = mpn_lshift(out + whole, limbs(a), limb_count(a), part);
    }
    finish_bigint(result, count, a.sign);
    return result;
}

BigInt bigint_shift_right(const BigInt& a, uint64_t bits) {
    if (bits / 64 >= a.size) return alloc_bigint(0);
    const size_t whole = static_cast<size_t>(bits / 64);
    const unsigned part = static_cast<unsigned>(bits % 64);
    const size_t count = a.size - whole;
    BigInt result = alloc_bigint(count);
    if (part == 0) {
        std::memcpy(limbs(result), limbs(a) + whole, count * sizeof(mp_limb_t));
    } else {
        mpn_rshift(limbs(result), limbs(a) + whole, static_cast<mp_size_t>(count), part);
    }
    finish_bigint(result, count, a.sign);
    return result;
}

BigInt bigint_gcd(const BigInt& a, const BigInt& b) {
    mpz_t a_view;
    mpz_t b_view;
    mpz_t gcd;
    mpz_init(gcd);
    mpz_gcd(gcd, mpz_view(a, a_view), mpz_view(b, b_view));
    BigInt result = bigint_from_mpz(gcd);
    mpz_clear(gcd);
    return result;
}

BigInt bigint_pow(const BigInt& a, uint32_t exponent) {
    mpz_t a_view;
    mpz_t power;
    mpz_init(power);
    mpz_pow_ui(power, mpz_view(a, a_view), exponent);
    BigInt result = bigint_from_mpz(power);
    mpz_clear(power);
    return result;
}

BigInt bigint_from_decimal_digits(const char* digits, size_t count) {
    while (count > 0 && *digits == '0') {
        ++digits;
        --count;
    }
    if (count == 0) return alloc_bigint(0);
    // GMP reads digit values, most significant first, and wants room for the largest value
    // of that many digits plus one limb; a limb holds more than 19 decimal digits.
    std::vector<unsigned char> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<unsigned char>(digits[i] - '0');
    const size_t capacity = count / 19 + 2;
    BigInt value = alloc_bigint(capacity);
    const mp_size_t used = mpn_set_str(limbs(value), values.data(), count, 10);
    finish_bigint(value, static_cast<size_t>(used), BigSign::Positive);
    return value;
}

}  // namespace vorpa::runtime

namespace vorpa::runtime {

std::string magnitude_decimal_text(const uint64_t* digits, size_t count) {
    if (count == 0) return "0";
    // mpn_get_str overwrites its input and wants room for every digit the limbs can hold
    // (at most 20 per limb), one more than needed being allowed.
    std::vector<mp_limb_t> scratch(digits, digits + count);
    std::vector<unsigned char> values(count * 20 + 1);
    size_t used = mpn_get_str(values.data(), 10, scratch.data(), static_cast<mp_size_t>(count));
    size_t first = 0;
    while (first + 1 < used && values[first] == 0)
        ++first;
    std::string text;
    text.reserve(used - first);
    for (size_t i = first; i < used; ++i)
        text.push_back(static_cast<char>('0' + values[i]));
    return text;
}

}  // namespace vorpa::runtime

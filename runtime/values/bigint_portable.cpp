// bigint_arith.h in plain C++, for targets without GMP (wasm32-wasip1). Addition, subtraction,
// comparison, shifts and bitwise operations work on the 64-bit digits as they are;
// multiplication, division and the decimal conversions work on 32-bit halves of them, whose
// products and partial remainders fit 64 bits on every target (schoolbook multiplication and
// Knuth's algorithm D). Quadratic throughout: the numbers Lean programs pass to a WebAssembly
// module are short.

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/core/alloc.h"
#include "runtime/values/bigint_arith.h"
#include "runtime/values/bigint_signs.h"

namespace vorpa::runtime {
namespace {

using Halves = std::vector<uint32_t>;

// The magnitude as 32-bit halves, least significant first, without leading zero halves.
Halves halves_of(const uint64_t* digits, size_t count) {
    // Each 64-bit digit splits into its low half, then its high half, so the order stays least
    // significant first. The top digit's high half may be zero, and the trim removes it; the
    // division code relies on a non-zero top half.
    Halves out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<uint32_t>(digits[i]));
        out.push_back(static_cast<uint32_t>(digits[i] >> 32));
    }
    while (!out.empty() && out.back() == 0)
        out.pop_back();
    return out;
}

Halves halves_of(const BigInt& value) {
    return halves_of(bigint_digits(value), value.size);
}

// Halves pair back into digits, halves[2i] low and halves[2i+1] high; an odd count pairs the last
// half with zero, so 3 halves make 2 digits. Empty halves make count 0, and finish_bigint then
// gives sign Zero whatever sign is passed.
BigInt bigint_from_halves(const Halves& halves, BigSign sign) {
    const size_t count = (halves.size() + 1) / 2;
    BigInt value = alloc_bigint(count);
    uint64_t* out = bigint_digits(value);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t low = halves[2 * i];
        const uint64_t high = 2 * i + 1 < halves.size() ? halves[2 * i + 1] : 0;
        out[i] = low | high << 32;
    }
    finish_bigint(value, count, sign);
    return value;
}

// |a| + |b| with the given sign.
BigInt add_magnitudes(const BigInt& a, const BigInt& b, BigSign sign) {
    const BigInt& longer = a.size >= b.size ? a : b;
    const BigInt& shorter = a.size >= b.size ? b : a;
    const size_t count = checked_add(longer.size, 1);
    BigInt sum = alloc_bigint(count);
    uint64_t* out = bigint_digits(sum);
    const uint64_t* x = bigint_digits(longer);
    const uint64_t* y = bigint_digits(shorter);
    uint64_t carry = 0;
    for (size_t i = 0; i < longer.size; ++i) {
        const uint64_t addend = i < shorter.size ? y[i] : 0;
        const uint64_t partial = x[i] + addend;
        const uint64_t total = partial + carry;
        // At most one of the two additions can wrap. With x[i] = 2^64-1, addend 1 and carry 1,
        // partial wraps to 0, which is below x[i], and total is 1, so carry is 1.
        carry = (partial < x[i]) | (total < partial);
        out[i] = total;
    }
    out[longer.size] = carry;
    finish_bigint(sum, count, sign);
    return sum;
}

// |a| - |b| when |a| > |b|, with the given sign.
BigInt sub_magnitudes(const BigInt& a, const BigInt& b, BigSign sign) {
    BigInt difference = alloc_bigint(a.size);
    uint64_t* out = bigint_digits(difference);
    const uint64_t* x = bigint_digits(a);
    const uint64_t* y = bigint_digits(b);
    uint64_t borrow = 0;
    for (size_t i = 0; i < a.size; ++i) {
        const uint64_t subtrahend = i < b.size ? y[i] : 0;
        const uint64_t partial = x[i] - subtrahend;
        const uint64_t total = partial - borrow;
        // A borrow comes from the digit subtraction or from taking the old borrow off a zero
        // partial. With x[i] = 0, subtrahend 0 and borrow 1, total is 2^64-1 and borrow stays 1.
        // Because |a| > |b|, the final borrow is 0.
        borrow = (x[i] < subtrahend) | (partial < borrow);
        out[i] = total;
    }
    finish_bigint(difference, a.size, sign);
    return difference;
}

// Each step fits 64 bits: (2^32-1)^2 plus two terms below 2^32 is at most 2^64-1. Row i's last
// carry goes to product[i + y.size()], which no earlier row has written.
Halves multiply_halves(const Halves& x, const Halves& y) {
    if (x.empty() || y.empty()) return {};
    Halves product(x.size() + y.size(), 0);
    for (size_t i = 0; i < x.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < y.size(); ++j) {
            const uint64_t t = static_cast<uint64_t>(x[i]) * y[j] + product[i + j] + carry;
            product[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product[i + y.size()] = static_cast<uint32_t>(carry);
    }
    while (!product.empty() && product.back() == 0)
        product.pop_back();
    return product;
}

// x = x * factor + addend, in place.
void multiply_add_small(Halves& x, uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& half : x) {
        const uint64_t t = static_cast<uint64_t>(half) * factor + carry;
        half = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    if (carry != 0) x.push_back(static_cast<uint32_t>(carry));
}

// x = x / divisor in place; the remainder.
uint32_t divide_small(Halves& x, uint32_t divisor) {
    uint64_t remainder = 0;
    // This runs from the most significant half down. The remainder stays below divisor, so current
    // < divisor * 2^32 and each quotient half fits 32 bits.
    for (size_t i = x.size(); i-- > 0;) {
        const uint64_t current = remainder << 32 | x[i];
        x[i] = static_cast<uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    while (!x.empty() && x.back() == 0)
        x.pop_back();
    return static_cast<uint32_t>(remainder);
}

// It counts the zero bits above the highest set bit, and 0 gives 32. divide_long passes a trimmed
// top half, so its shift is 0 to 31.
int leading_zeros(uint32_t half) {
    int count = 0;
    for (uint32_t bit = 0x80000000u; bit != 0 && (half & bit) == 0; bit >>= 1)
        ++count;
    return count;
}

// Knuth's algorithm D (The Art of Computer Programming, vol. 2, 4.3.1) on halves: u / v with
// v of at least two halves and u at least as long as v. Quotient and remainder, trimmed.
void divide_long(const Halves& u, const Halves& v, Halves& quotient, Halves& remainder) {
    const size_t n = v.size();
    const size_t m = u.size() - n;
    // Shifting both numbers by this amount sets vn's top bit, which keeps the estimate qhat close
    // to the true quotient half. The quotient is unchanged, but the remainder must be shifted back
    // at the end.
    const int shift = leading_zeros(v.back());
    // Normalized copies: the divisor's top bit is set; the dividend gets one more half.
    Halves vn(n);
    Halves un(u.size() + 1);
    for (size_t i = n; i-- > 0;) {
        const uint64_t below = i > 0 ? v[i - 1] : 0;
        vn[i] = static_cast<uint32_t>((static_cast<uint64_t>(v[i]) << shift) |
                                      (shift == 0 ? 0 : below >> (32 - shift)));
    }
    un[u.size()] = shift == 0 ? 0 : static_cast<uint32_t>(u.back() >> (32 - shift));
    for (size_t i = u.size(); i-- > 0;) {
        const uint64_t below = i > 0 ? u[i - 1] : 0;
        un[i] = static_cast<uint32_t>((static_cast<uint64_t>(u[i]) << shift) |
                                      (shift == 0 ? 0 : below >> (32 - shift)));
    }
    quotient.assign(m + 1, 0);
    constexpr uint64_t kBase = uint64_t{1} << 32;
    for (size_t j = m + 1; j-- > 0;) {
        // The estimate of this quotient half from the top two halves, corrected at most twice.
        const uint64_t top = static_cast<uint64_t>(un[j + n]) << 32 | un[j + n - 1];
        uint64_t qhat = top / vn[n - 1];
        uint64_t rhat = top % vn[n - 1];
        // Once rhat reaches 2^32 the test can no longer hold, and rhat << 32 would not fit 64
        // bits, so the loop stops.
        while (qhat >= kBase || qhat * vn[n - 2] > (rhat << 32 | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= kBase) break;
        }
        // Multiply and subtract; add back when the estimate was one too large.
        int64_t borrow = 0;
        uint64_t carry = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t product = qhat * vn[i] + carry;
            carry = product >> 32;
            // t is at least 0 - 1 - (2^32 - 1) = -2^32, so a single borrow of 2^32 corrects a
            // negative t. The cast to uint32_t keeps t's value mod 2^32.
            const int64_t t = static_cast<int64_t>(un[i + j]) - borrow -
                              static_cast<int64_t>(product & 0xFFFFFFFFu);
            un[i + j] = static_cast<uint32_t>(t);
            borrow = t < 0 ? 1 : 0;
        }
        const int64_t t = static_cast<int64_t>(un[j + n]) - borrow - static_cast<int64_t>(carry);
        un[j + n] = static_cast<uint32_t>(t);
        // A negative top means qhat was one too large, so the divisor is added back once. The
        // carry out of the top half, dropped by the cast, cancels the earlier wrap.
        if (t < 0) {
            --qhat;
            uint64_t sum_carry = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t sum = static_cast<uint64_t>(un[i + j]) + vn[i] + sum_carry;
                un[i + j] = static_cast<uint32_t>(sum);
                sum_carry = sum >> 32;
            }
            un[j + n] = static_cast<uint32_t>(un[j + n] + sum_carry);
        }
        quotient[j] = static_cast<uint32_t>(qhat);
    }
    // The remainder is the low n halves of the dividend, shifted back.
    remainder.assign(n, 0);
    // un[i + 1] exists because un has one half more than u, and u has at least n halves.
    for (size_t i = 0; i < n; ++i) {
        const uint64_t above = un[i + 1];
        remainder[i] = static_cast<uint32_t>((static_cast<uint64_t>(un[i]) >> shift) |
                                             (shift == 0 ? 0 : above << (32 - shift)));
    }
    while (!quotient.empty() && quotient.back() == 0)
        quotient.pop_back();
    while (!remainder.empty() && remainder.back() == 0)
        remainder.pop_back();
}

// |u| / |v| for a non-zero v.
void divide_magnitudes(const Halves& u, const Halves& v, Halves& quotient, Halves& remainder) {
    // Both vectors are trimmed, so fewer halves means a smaller value: the quotient is 0 and the
    // remainder is u. A one-half divisor goes to divide_small, because divide_long needs two
    // divisor halves for its estimate.
    if (u.size() < v.size()) {
        quotient.clear();
        remainder = u;
    } else if (v.size() == 1) {
        quotient = u;
        const uint32_t rest = divide_small(quotient, v[0]);
        remainder.clear();
        if (rest != 0) remainder.push_back(rest);
    } else {
        divide_long(u, v, quotient, remainder);
    }
}

// The magnitudes are combined digit by digit into a Positive result. AND keeps only the shorter
// length, since its higher digits meet zeros; OR and XOR copy the longer tail, because x | 0 and x
// ^ 0 equal x. Equal operands under XOR trim to Zero.
template <typename Operation>
BigInt bitwise(const BigInt& a, const BigInt& b, bool keep_tail, Operation operation) {
    const BigInt& longer = a.size >= b.size ? a : b;
    const BigInt& shorter = a.size >= b.size ? b : a;
    const size_t count = keep_tail ? longer.size : shorter.size;
    BigInt result = alloc_bigint(count);
    uint64_t* out = bigint_digits(result);
    const uint64_t* x = bigint_digits(longer);
    const uint64_t* y = bigint_digits(shorter);
    for (size_t i = 0; i < shorter.size; ++i)
        out[i] = operation(x[i], y[i]);
    for (size_t i = shorter.size; i < count; ++i)
        out[i] = x[i];
    finish_bigint(result, count, BigSign::Positive);
    return result;
}

}  // namespace

int bigint_compare_magnitude(const BigInt& a, const BigInt& b) {
    // Sizes carry no leading zero digit, so the longer magnitude is the larger one. Equal sizes
    // compare from the top digit down.
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    const uint64_t* x = bigint_digits(a);
    const uint64_t* y = bigint_digits(b);
    for (size_t i = a.size; i-- > 0;) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

int bigint_compare(const BigInt& a, const BigInt& b) {
    return compare_signed(a, b);
}

BigInt bigint_add(const BigInt& a, const BigInt& b) {
    return add_signed<add_magnitudes, sub_magnitudes>(a, b, b.sign);
}

BigInt bigint_sub(const BigInt& a, const BigInt& b) {
    // The negated sign makes a - b into a + (-b) under the same sign rules.
    return add_signed<add_magnitudes, sub_magnitudes>(a, b, negated(b.sign));
}

BigInt bigint_mul(const BigInt& a, const BigInt& b) {
    // The product is Positive when the signs match, so -3 * -4 is 12.
    if (a.size == 0 || b.size == 0) return alloc_bigint(0);
    return bigint_from_halves(multiply_halves(halves_of(a), halves_of(b)),
                              a.sign == b.sign ? BigSign::Positive : BigSign::Negative);
}

void bigint_divide_truncated(const BigInt& a, const BigInt& b, BigInt* quotient,
                             BigInt* remainder) {
    Halves q;
    Halves r;
    // Division truncates: the quotient is negative when the signs differ, and the remainder takes
    // the dividend's sign. So -7 / 2 gives -3 remainder -1, and 7 / -2 gives -3 remainder 1. A
    // null output is skipped.
    divide_magnitudes(halves_of(a), halves_of(b), q, r);
    if (quotient != nullptr) {
        *quotient = bigint_from_halves(q, a.sign == b.sign ? BigSign::Positive : BigSign::Negative);
    }
    if (remainder != nullptr) *remainder = bigint_from_halves(r, a.sign);
}

BigInt bigint_and(const BigInt& a, const BigInt& b) {
    return bitwise(a, b, false, [](uint64_t x, uint64_t y) { return x & y; });
}

BigInt bigint_or(const BigInt& a, const BigInt& b) {
    return bitwise(a, b, true, [](uint64_t x, uint64_t y) { return x | y; });
}

BigInt bigint_xor(const BigInt& a, const BigInt& b) {
    return bitwise(a, b, true, [](uint64_t x, uint64_t y) { return x ^ y; });
}

BigInt bigint_shift_left(const BigInt& a, uint64_t bits) {
    if (a.size == 0) return alloc_bigint(0);
    // For one digit 2^63 shifted by 65, whole is 1 and part is 1. The extra digit in count then
    // receives the top bit, so out[2] = 1, which is 2^128.
    const size_t whole = static_cast<size_t>(bits / 64);
    const unsigned part = static_cast<unsigned>(bits % 64);
    const size_t count = checked_add(checked_add(a.size, whole), 1);
    BigInt result = alloc_bigint(count);
    uint64_t* out = bigint_digits(result);
    const uint64_t* x = bigint_digits(a);
    std::fill(out, out + count, uint64_t{0});
    for (size_t i = 0; i < a.size; ++i) {
        // The |= is needed because the previous iteration already stored x[i - 1]'s spill into
        // this digit. The part != 0 guard avoids a shift by 64, which C++ leaves undefined.
        out[whole + i] |= x[i] << part;
        if (part != 0) out[whole + i + 1] = x[i] >> (64 - part);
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
    uint64_t* out = bigint_digits(result);
    const uint64_t* x = bigint_digits(a) + whole;
    for (size_t i = 0; i < count; ++i) {
        // Each digit takes the low bits of the source digit above it. The top digit has none above
        // it, and part 0 needs none, which also avoids a shift by 64.
        const uint64_t above = i + 1 < count && part != 0 ? x[i + 1] << (64 - part) : 0;
        out[i] = x[i] >> part | above;
    }
    // Only the magnitude shifts, so -5 shifted right by 1 gives -2.
    finish_bigint(result, count, a.sign);
    return result;
}

// Euclid's algorithm on the magnitudes.
BigInt bigint_gcd(const BigInt& a, const BigInt& b) {
    // The swaps turn (x, y) into (y, x mod y) each round. For 12 and 18 this gives (18, 12), (12,
    // 6), (6, 0), so the result is 6. Signs are ignored.
    Halves x = halves_of(a);
    Halves y = halves_of(b);
    Halves quotient;
    Halves remainder;
    while (!y.empty()) {
        divide_magnitudes(x, y, quotient, remainder);
        x.swap(y);
        y.swap(remainder);
    }
    return bigint_from_halves(x, BigSign::Positive);
}

BigInt bigint_pow(const BigInt& a, uint32_t exponent) {
    Halves result{1};
    Halves base = halves_of(a);
    // Square-and-multiply works from the lowest exponent bit. For 5 (binary 101), result becomes
    // b, then b * b^4 = b^5, and the e > 1 test skips the square after the last bit. Exponent 0
    // gives 1.
    for (uint32_t e = exponent; e != 0; e >>= 1) {
        if (e & 1) result = multiply_halves(result, base);
        if (e > 1) base = multiply_halves(base, base);
    }
    const bool negative = a.sign == BigSign::Negative && (exponent & 1) != 0;
    return bigint_from_halves(result, negative ? BigSign::Negative : BigSign::Positive);
}

// Nine digits at a time: 10^9 fits a half.
BigInt bigint_from_decimal_digits(const char* digits, size_t count) {
    Halves value;
    size_t i = 0;
    // The first chunk takes count % 9 digits so that every later chunk is exactly nine; 20 digits
    // split as 2, 9, 9. Each chunk multiplies the value by 10 to its length and then adds the
    // chunk.
    const size_t first = count % 9 == 0 ? 9 : count % 9;
    for (size_t chunk = first; i < count; i += chunk, chunk = 9) {
        uint32_t part = 0;
        uint32_t factor = 1;
        for (size_t k = 0; k < chunk; ++k) {
            part = part * 10 + static_cast<uint32_t>(digits[i + k] - '0');
            factor *= 10;
        }
        multiply_add_small(value, factor, part);
    }
    while (!value.empty() && value.back() == 0)
        value.pop_back();
    return bigint_from_halves(value, BigSign::Positive);
}

std::string magnitude_decimal_text(const uint64_t* digits, size_t count) {
    Halves value = halves_of(digits, count);
    if (value.empty()) return "0";
    std::vector<uint32_t> chunks;  // nine digits each, least significant first
    while (!value.empty())
        chunks.push_back(divide_small(value, 1000000000u));
    // The top chunk prints without padding, and every lower chunk is padded to nine digits. So
    // 10^9, with chunks 0 and 1, prints as 1 followed by nine zeros.
    std::string text = std::to_string(chunks.back());
    for (size_t i = chunks.size() - 1; i-- > 0;) {
        const std::string part = std::to_string(chunks[i]);
        text.append(9 - part.size(), '0');
        text += part;
    }
    return text;
}

}  // namespace vorpa::runtime

#pragma once

// Nat and Int values between their object form and big integers. A Nat is a scalar below half
// the word's range (2^63 or 2^31) and a bignum above. Where the word has 64 bits, an Int is a
// scalar from -2^31 to 2^31 - 1, boxed as its 32-bit two's-complement pattern zero-extended
// (so bit 32 of the boxed word is the sign); where it has 32, the tag bit leaves 31: a scalar
// from -2^30 to 2^30 - 1, boxed as the word's own two's complement. Outside that range an Int
// is a bignum. Every object made here is canonical: a value that a scalar can hold is never a
// bignum, which is what equality and the wire format rely on.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/core/vorpa_api.h"
#include "runtime/values/bignum.h"

namespace vorpa::runtime {

inline constexpr uint64_t kMaxNatScalar = SIZE_MAX >> 1;
inline constexpr bool kWordHas64Bits = sizeof(size_t) == 8;
inline constexpr int64_t kMinIntScalar = kWordHas64Bits ? INT32_MIN : -(int64_t{1} << 30);
inline constexpr int64_t kMaxIntScalar = kWordHas64Bits ? INT32_MAX : (int64_t{1} << 30) - 1;

// A 32-bit word drops the pattern's top bit, which in the range equals the next one.
inline vorpa_obj int_scalar(int32_t v) {
    return vorpa_box(static_cast<uint32_t>(v));
}

inline int32_t int_scalar_value(vorpa_obj o) {
    if constexpr (kWordHas64Bits) {
        return static_cast<int32_t>(static_cast<uint32_t>(vorpa_unbox(o)));
    } else {
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(o)) >> 1;
    }
}

// Objects (borrowed) to big integers, as new BigInts for the caller.
BigInt int_to_bigint(vorpa_obj o);
BigInt nat_to_bigint(vorpa_obj o);
// The magnitude of a Nat (sign Zero or Positive); a negative bignum is an internal panic.
BigInt nat_to_biguint(vorpa_obj o);

// Big integers (consumed: taken over by a bignum object or freed) to canonical objects;
// inline, as every big result passes through them, and by reference, so that a result that
// an arithmetic function just wrote is read where it lies, not copied first.
[[noreturn]] void panic_negative_nat(BigInt value);

inline vorpa_obj int_object_from_bigint(BigInt&& value) {
    if (value.sign == BigSign::Zero || value.size == 0) {
        free_bigint(value);
        return vorpa_box(0);
    }
    if (value.size == 1) {
        const uint64_t magnitude = bigint_digits(value)[0];
        if (value.sign == BigSign::Positive && magnitude <= kMaxIntScalar) {
            return int_scalar(static_cast<int32_t>(magnitude));
        }
        if (value.sign == BigSign::Negative && magnitude <= static_cast<uint64_t>(-kMinIntScalar)) {
            return int_scalar(static_cast<int32_t>(0 - static_cast<uint32_t>(magnitude)));
        }
    }
    return mk_bignum(value);
}

inline vorpa_obj nat_object_from_bigint(BigInt&& value) {
    if (VORPA_UNLIKELY(value.sign == BigSign::Negative)) panic_negative_nat(value);
    if (value.sign == BigSign::Zero || value.size == 0) {
        free_bigint(value);
        return vorpa_box(0);
    }
    if (value.size == 1 && bigint_digits(value)[0] <= kMaxNatScalar) {
        return vorpa_box(static_cast<size_t>(bigint_digits(value)[0]));
    }
    return mk_bignum(value);
}

// Reads only the magnitude: its sign byte is not looked at.
vorpa_obj nat_object_from_biguint(BigInt value);
vorpa_obj nat_object_from_u64(uint64_t value);

// The Nat of the same value as an Int (consumed); a negative one is an internal panic.
vorpa_obj int_to_nat_strict(vorpa_obj o);

// Numerals: an optional '+' and decimal digits; for an Int also a leading '-'. Anything else
// is the internal panic "invalid Nat literal {}" or "invalid Int literal {}".
vorpa_obj nat_from_decimal(std::string_view text);
vorpa_obj int_from_decimal(std::string_view text);

// The value of a Nat (consumed) as a size; one that no allocation could have is the
// out-of-memory panic.
uint64_t nat_to_size(vorpa_obj n);

// A Nat (borrowed) exponent below 2^32; a larger one is the internal panic
// "{operation} exponent is too big".
uint32_t exponent_to_u32(vorpa_obj n, const char* operation);

// The index of the highest set bit; 0 for zero and negative values.
uint64_t bigint_log2(const BigInt& x);

// Arithmetic on a Nat bignum (borrowed), giving canonical Nat objects.
vorpa_obj nat_add_u32(vorpa_obj x, uint32_t a);
vorpa_obj nat_big_pred(vorpa_obj x);

// Equality of two Nat or two Int objects (borrowed).
bool number_equal(vorpa_obj a, vorpa_obj b);

// The value modulo 2^64, as a two's-complement integer.
int64_t bignum_low_bits(const BigInt& x);

}  // namespace vorpa::runtime

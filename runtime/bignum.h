#pragma once

// Big numbers: a bignum object (tag 250) holds one arbitrary-precision integer, its
// magnitude as 64-bit digits (least significant first) and a sign. A magnitude of at most
// one digit lives inside the object; a longer one in a separate block that the object owns
// and that its release frees.

#include <cstddef>
#include <cstdint>

#include "runtime/vorpa_api.h"

namespace vorpa::runtime {

enum class BigSign : uint8_t { Negative = 0, Zero = 1, Positive = 2 };

// The integer as a bignum object stores it; a plain record that whoever holds it frees with
// free_bigint, unless it is moved into an object with mk_bignum.
struct BigInt {
    size_t size;      // digits of the magnitude, no leading zero digit; 0 for zero
    size_t capacity;  // digits the separate block holds; 1 while the magnitude is inline
    union {
        uint64_t digit;    // capacity 1
        uint64_t* digits;  // capacity above 1: a block of the runtime's allocator
    };
    BigSign sign;
};

// An integer from its sign and magnitude digits (copied; leading zero digits are dropped).
BigInt make_bigint(BigSign sign, const uint64_t* digits, size_t count);
BigInt copy_bigint(const BigInt& value);
const uint64_t* bigint_digits(const BigInt& value);
void free_bigint(BigInt& value);

inline BigInt bigint_from_u64(uint64_t v) {
    return make_bigint(BigSign::Positive, &v, 1);
}

// Building a result in place: room for `capacity` digits that the caller writes through
// bigint_digits, then finish_bigint keeps the first `count` of them (leading zero digits
// dropped) with the sign (Zero when nothing is left) and moves a single digit inside.
BigInt alloc_bigint(size_t capacity);
uint64_t* bigint_digits(BigInt& value);
void finish_bigint(BigInt& value, size_t count, BigSign sign);

struct BignumObject {
    vorpa_object header;
    BigInt value;
};

// A bignum object that takes over `value`.
vorpa_obj mk_bignum(BigInt value);

inline BigInt& bignum_value(vorpa_obj o) {
    return reinterpret_cast<BignumObject*>(o)->value;
}

}  // namespace vorpa::runtime

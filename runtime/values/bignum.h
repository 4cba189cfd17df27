#pragma once

// Big numbers: a bignum object (tag 250) holds one arbitrary-precision integer, its
// magnitude as 64-bit digits (least significant first) and a sign. A magnitude of at most
// one digit lives inside the BigInt; a longer one behind it, in the tail of the object's own
// block, so that a big result costs one allocation and its release one free.

#include <cstddef>
#include <cstdint>

#include "runtime/core/alloc.h"
#include "runtime/core/thread_state.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

enum class BigSign : uint8_t { Negative = 0, Zero = 1, Positive = 2 };

// The integer as a bignum object stores it; a plain record that whoever holds it frees with
// free_bigint, unless it is moved into an object with mk_bignum.
struct BigInt {
    size_t size;      // digits of the magnitude, no leading zero digit; 0 for zero
    size_t capacity;  // digits the tail holds; 1 while the magnitude is inline
    union {
        uint64_t digit;    // capacity 1
        uint64_t* digits;  // capacity above 1: the tail of a not yet finished bignum object
    };
    BigSign sign;
};

struct BignumObject {
    vorpa_object header;
    BigInt value;
};

// The object whose block holds the digits of a BigInt of capacity above 1.
inline vorpa_obj bigint_owner(const BigInt& value) {
    return reinterpret_cast<vorpa_obj>(reinterpret_cast<char*>(value.digits) -
                                       sizeof(BignumObject));
}

// An integer from its sign and magnitude digits (copied; leading zero digits are dropped).
BigInt make_bigint(BigSign sign, const uint64_t* digits, size_t count);
BigInt copy_bigint(const BigInt& value);

inline const uint64_t* bigint_digits(const BigInt& value) {
    return value.capacity > 1 ? value.digits : &value.digit;
}

inline uint64_t* bigint_digits(BigInt& value) {
    return value.capacity > 1 ? value.digits : &value.digit;
}

inline void free_bigint(BigInt& value) {
    if (value.capacity > 1) free_object_block(bigint_owner(value));
    value.size = 0;
    value.capacity = 1;
    value.digit = 0;
    value.sign = BigSign::Zero;
}

inline BigInt bigint_from_u64(uint64_t v) {
    BigInt value{};
    value.capacity = 1;
    value.digit = v;
    value.size = v != 0;
    value.sign = v != 0 ? BigSign::Positive : BigSign::Zero;
    return value;
}

// Building a result in place: room for `capacity` digits that the caller writes through
// bigint_digits, then finish_bigint keeps the first `count` of them (leading zero digits
// dropped) with the sign (Zero when nothing is left) and moves a single digit inside.
// Room for more than one digit is a whole bignum object's block, so mk_bignum adopts it.
// alloc_bigint_in sets up `value` where it lies, field by field: a record built elsewhere
// and copied there would be read back in wider pieces than it was written in, which waits
// for the writes.
inline void alloc_bigint_in(BigInt& value, size_t capacity) {
    value.size = 0;
    value.sign = BigSign::Zero;
    if (capacity <= 1) {
        value.capacity = 1;
        value.digit = 0;
        return;
    }
    const size_t bytes = saturating_add(sizeof(BignumObject), saturating_mul(capacity, 8));
    vorpa_obj owner = alloc_object(bytes);
    value.digits =
        reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(owner) + sizeof(BignumObject));
    value.capacity = capacity;
}

inline BigInt alloc_bigint(size_t capacity) {
    BigInt value;
    alloc_bigint_in(value, capacity);
    return value;
}

inline void finish_bigint(BigInt& value, size_t count, BigSign sign) {
    const uint64_t* digits = bigint_digits(value);
    while (count > 0 && digits[count - 1] == 0)
        --count;
    if (VORPA_UNLIKELY(count <= 1) && value.capacity > 1) {
        const uint64_t digit = count == 0 ? 0 : digits[0];
        free_bigint(value);
        value.digit = digit;
    }
    value.size = count;
    value.sign = count == 0 ? BigSign::Zero : sign;
}

inline BigInt& bignum_value(vorpa_obj o) {
    return reinterpret_cast<BignumObject*>(o)->value;
}

// A bignum object that takes over `value`: the block its digits already live in, or a new
// one for an inline digit. Inline, and the fields stored one by one: `value` was mostly just
// written by an out-of-line arithmetic function, and a wide copy of it would wait for those
// narrower stores to reach the cache.
inline vorpa_obj mk_bignum(const BigInt& value) {
    ++thread_state().heartbeats;
    vorpa_obj o = value.capacity > 1 ? bigint_owner(value) : alloc_object(sizeof(BignumObject));
    init_header(o, static_cast<uint8_t>(ObjectTag::Bignum), 0);
    BigInt& stored = bignum_value(o);
    stored.size = value.size;
    stored.capacity = value.capacity;
    stored.digit = value.digit;
    stored.sign = value.sign;
    return o;
}

}  // namespace vorpa::runtime

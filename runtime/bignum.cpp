/*
 * Builds, copies and frees BigInt records and wraps them in bignum objects. A magnitude of one
 * digit or none sits in the record. A longer one sits in an allocator block of `capacity` digits,
 * which free_bigint returns with that same byte count.
 */
#include "runtime/bignum.h"

#include <cstring>

#include "runtime/alloc.h"
#include "runtime/thread_state.h"

namespace vorpa::runtime {

BigInt make_bigint(BigSign sign, const uint64_t* digits, size_t count) {
    // Leading zero digits are dropped first, so one digit of 0 yields zero with sign Zero and no
    // block.
    while (count > 0 && digits[count - 1] == 0)
        --count;
    BigInt value = alloc_bigint(count);
    if (count > 0) std::memcpy(bigint_digits(value), digits, count * sizeof(uint64_t));
    value.size = count;
    value.sign = count == 0 ? BigSign::Zero : sign;
    return value;
}

BigInt copy_bigint(const BigInt& value) {
    return make_bigint(value.sign, bigint_digits(value), value.size);
}

const uint64_t* bigint_digits(const BigInt& value) {
    return value.capacity > 1 ? value.digits : &value.digit;
}

uint64_t* bigint_digits(BigInt& value) {
    return value.capacity > 1 ? value.digits : &value.digit;
}

BigInt alloc_bigint(size_t capacity) {
    BigInt value{};
    value.sign = BigSign::Zero;
    value.capacity = 1;
    if (capacity <= 1) return value;
    const size_t bytes = saturating_mul(capacity, sizeof(uint64_t));
    // A size past the allocator's limit is treated like a failed allocation: the out-of-memory
    // panic.
    void* block = bytes > kMaxBlockBytes ? nullptr : alloc_block(bytes);
    if (block == nullptr) lean_internal_panic_out_of_memory();
    value.digits = static_cast<uint64_t*>(block);
    value.capacity = capacity;
    return value;
}

void finish_bigint(BigInt& value, size_t count, BigSign sign) {
    const uint64_t* digits = bigint_digits(value);
    while (count > 0 && digits[count - 1] == 0)
        --count;
    // A result that shrinks to one digit or none gives up its block, so capacity 1 keeps meaning
    // the digit is inline.
    if (count <= 1 && value.capacity > 1) {
        const uint64_t digit = count == 0 ? 0 : digits[0];
        free_bigint(value);
        value.digit = digit;
    }
    value.size = count;
    value.sign = count == 0 ? BigSign::Zero : sign;
}

void free_bigint(BigInt& value) {
    if (value.capacity > 1) free_block(value.digits, value.capacity * sizeof(uint64_t));
    value.size = 0;
    value.capacity = 1;
    value.digit = 0;
    value.sign = BigSign::Zero;
}

vorpa_obj mk_bignum(BigInt value) {
    ++thread_state().heartbeats;
    vorpa_obj o = alloc_tagged_object(sizeof(BignumObject), ObjectTag::Bignum);
    bignum_value(o) = value;
    return o;
}

}  // namespace vorpa::runtime

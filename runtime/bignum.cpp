#include "runtime/bignum.h"

#include <cstring>

#include "runtime/alloc.h"
#include "runtime/thread_state.h"

namespace vorpa::runtime {

BigInt make_bigint(BigSign sign, const uint64_t* digits, size_t count) {
    while (count > 0 && digits[count - 1] == 0)
        --count;
    BigInt value{};
    value.size = count;
    value.sign = count == 0 ? BigSign::Zero : sign;
    if (count <= 1) {
        value.capacity = 1;
        value.digit = count == 0 ? 0 : digits[0];
        return value;
    }
    const size_t bytes = saturating_mul(count, sizeof(uint64_t));
    void* block = bytes == SIZE_MAX ? nullptr : alloc_block(bytes);
    if (block == nullptr) lean_internal_panic_out_of_memory();
    std::memcpy(block, digits, bytes);
    value.digits = static_cast<uint64_t*>(block);
    value.capacity = count;
    return value;
}

const uint64_t* bigint_digits(const BigInt& value) {
    return value.capacity > 1 ? value.digits : &value.digit;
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

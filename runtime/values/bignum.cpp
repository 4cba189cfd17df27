/*
 * make_bigint drops leading zero digits, copies the rest into fresh storage and sets the sign,
 * Zero when nothing remains. copy_bigint copies a record through it.
 */
#include "runtime/values/bignum.h"

#include <cstring>

namespace vorpa::runtime {

BigInt make_bigint(BigSign sign, const uint64_t* digits, size_t count) {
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

}  // namespace vorpa::runtime

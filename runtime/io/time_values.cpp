/*
 * Turns 64-bit times into Lean values. An Int is a scalar when it fits, else a one-digit bignum,
 * and mk_system_time stores one beside a 32-bit nanosecond field. A FILETIME is split into Unix
 * seconds and nanoseconds.
 */
#include "runtime/io/time_values.h"

#include "runtime/values/bignum.h"
#include "runtime/values/nat_int.h"

namespace vorpa::runtime {

vorpa_obj int_from_i64(int64_t value) {
    if (value >= kMinIntScalar && value <= kMaxIntScalar) {
        return int_scalar(static_cast<int32_t>(value));
    }
    // Negating in unsigned arithmetic keeps INT64_MIN exact, since its magnitude 2^63 has no
    // int64_t form; -5000000000 gives the digit 5000000000 with a negative sign.
    const uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return int_object_from_bigint(
        make_bigint(value < 0 ? BigSign::Negative : BigSign::Positive, &magnitude, 1));
}

vorpa_obj mk_system_time(int64_t seconds, uint32_t nanoseconds) {
    vorpa_obj time = vorpa_alloc_ctor(0, 1, sizeof(uint32_t));
    vorpa_ctor_set(time, 0, int_from_i64(seconds));
    vorpa_ctor_set_uint32(time, sizeof(vorpa_obj), nanoseconds);
    return time;
}

// Example: 116444736001234567 gives 11644473600 - 11644473600 = 0 seconds and 1234567 * 100 =
// 123456700 nanoseconds; the remainder stays below 10^7, so the product fits 32 bits.
UnixTime unix_time_from_filetime(uint64_t filetime) {
    constexpr uint64_t kUnitsPerSecond = 10'000'000;
    constexpr int64_t kEpochSeconds = 11'644'473'600;  // from 1601-01-01 to 1970-01-01
    // The epoch falls on a whole second, so splitting before the shift rounds down.
    return {static_cast<int64_t>(filetime / kUnitsPerSecond) - kEpochSeconds,
            static_cast<uint32_t>(filetime % kUnitsPerSecond) * 100};
}

}  // namespace vorpa::runtime

#pragma once

// Times as Lean values: Ints from 64-bit numbers, IO.FS.SystemTime, and the split of a
// Windows FILETIME into Unix seconds and nanoseconds.

#include <cstdint>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// A canonical Int: a scalar when the value fits 32 bits, else a bignum.
vorpa_obj int_from_i64(int64_t value);

// IO.FS.SystemTime: the seconds since 1970-01-01 00:00 UTC as an Int, and the nanoseconds.
vorpa_obj mk_system_time(int64_t seconds, uint32_t nanoseconds);

struct UnixTime {
    int64_t seconds;
    uint32_t nanoseconds;
};

// A FILETIME (100 ns units since 1601-01-01) as Unix seconds, rounded down, and nanoseconds.
UnixTime unix_time_from_filetime(uint64_t filetime);

}  // namespace vorpa::runtime

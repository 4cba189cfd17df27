#pragma once

// The monotonic clock and the line IO.timeit prints.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpa::runtime {

// Nanoseconds since the system started; never less than an earlier reading.
uint64_t mono_nanos_now();

// "{message} {t}ms", or "{t}s" from one second on, with three significant digits.
std::string timing_text(std::string_view message, double milliseconds);

}  // namespace vorpa::runtime

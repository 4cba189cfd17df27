#pragma once

#include <cstdint>

namespace vorpa::driver {

// The versions that the tool and its Lean worker must agree on; each enters the worker's
// identity and the build key, so a change rebuilds everything that depends on it.
inline constexpr std::uint32_t kAdapterVersion = 2;
inline constexpr std::uint32_t kProtocolVersion = 4;
inline constexpr std::uint32_t kBirVersion = 3;
// The C ABI of the runtime library that generated code links.
inline constexpr std::uint32_t kRuntimeAbiVersion = 2;

}  // namespace vorpa::driver

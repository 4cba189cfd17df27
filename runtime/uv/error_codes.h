#pragma once

// The error numbers the event loop's primitives answer with, as Lean's libuv-based runtime
// numbers them (the same on every platform).

#include <cstdint>

namespace vorpa::runtime::uv {

inline constexpr int32_t kE2big = -4093;
inline constexpr int32_t kEaddrinuse = -4091;
inline constexpr int32_t kEafnosupport = -4089;
inline constexpr int32_t kEagain = -4088;
inline constexpr int32_t kEalready = -4084;
inline constexpr int32_t kEbadf = -4083;
inline constexpr int32_t kEcanceled = -4081;
inline constexpr int32_t kEconnaborted = -4079;
inline constexpr int32_t kEconnrefused = -4078;
inline constexpr int32_t kEdestaddrreq = -4076;
inline constexpr int32_t kEinval = -4071;
inline constexpr int32_t kEisconn = -4069;
inline constexpr int32_t kEnobufs = -4060;
inline constexpr int32_t kEnotconn = -4053;
inline constexpr int32_t kEpipe = -4047;

}  // namespace vorpa::runtime::uv

#pragma once

// Error numbers as Lean code sees them on every host: libuv's Windows numbering, -4095 to
// -4022 for system errors and -3014 to -3000 for address lookups, 0 for success. Windows
// codes translate by table; on other hosts the system's errno and getaddrinfo codes
// translate by their POSIX names. None of these allocates or locks.

#include <cstdint>
#include <string>

namespace vorpa::runtime {

// A failure of the platform layer: an OS error with its code (a Windows error code on
// Windows, errno elsewhere), or a kind without one.
struct SysError {
    enum class Kind : uint8_t {
        os,
        not_found,
        permission_denied,
        would_block,
        invalid_input,
        invalid_data,
        timed_out,
        interrupted,
        unsupported,
        unexpected_eof,
        out_of_memory,
        other,
    };

    Kind kind = Kind::other;
    int32_t os_code = 0;  // for Kind::os
    std::string message;  // the platform's description, for the other kinds; may be empty

    static SysError from_os(int32_t code) { return {Kind::os, code, {}}; }
};

inline constexpr int32_t kUvUnknown = -4094;

// Windows error codes (GetLastError, WSAGetLastError, SO_ERROR) to error numbers; zero and
// negative numbers pass unchanged.
int32_t translate_os_error(int32_t windows_code);

// GetAddrInfoW and GetNameInfoW results to error numbers.
int32_t translate_lookup_error(int32_t windows_code);

// A system errno to the error number of its POSIX name; -4094 when there is none.
int32_t uv_code_from_errno(int system_errno);

// A system errno to the Microsoft C runtime's errno of its POSIX name; 22 (EINVAL) when
// there is none.
int crt_errno_from_errno(int system_errno);

// A getaddrinfo/getnameinfo result to the error number of its EAI_ name; EAI_SYSTEM is
// translated from `saved_errno`.
int32_t uv_code_from_lookup_error(int eai_code, int saved_errno);

// The OS error code of this platform to an error number.
int32_t uv_code_from_os_error(int32_t os_code);

int32_t uv_error_code(const SysError& error);
bool is_would_block(const SysError& error);

}  // namespace vorpa::runtime

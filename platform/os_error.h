#pragma once

// The error codes of failed system calls.

#include <cerrno>
#include <system_error>

namespace vorpa::platform {

inline std::error_code os_error(int number) {
    return {number, std::system_category()};
}

// The error of the system call that just failed.
inline std::error_code last_os_error() {
    return os_error(errno);
}

}  // namespace vorpa::platform

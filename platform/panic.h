#pragma once

#include <string>

namespace vorpa {

// A broken internal invariant. It is reported once where it happens and then travels as
// an exception to the process entry, which exits with status 101.
struct Panic {
    std::string message;
};

inline constexpr int kPanicExitStatus = 101;

// Prints "thread '{name}' panicked: {message}" to standard error and throws Panic.
[[noreturn]] void panic(std::string message);

}  // namespace vorpa

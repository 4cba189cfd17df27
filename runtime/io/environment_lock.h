#pragma once

// The process environment is one shared table that setenv may reallocate under a reader: every
// runtime path that reads or changes it (getenv, spawning a child, the event loop's environment
// primitives) holds this lock while it does.

#include <mutex>

namespace vorpa::runtime {

inline std::mutex& environment_lock() {
    // Never destroyed: threads may still read the environment while the process exits.
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

}  // namespace vorpa::runtime

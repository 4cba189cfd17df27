#include "runtime/core/fork_locks.h"

namespace vorpa::runtime {

// wasm32-wasip1 has no fork.
void register_fork_lock(std::mutex&) {}

}  // namespace vorpa::runtime

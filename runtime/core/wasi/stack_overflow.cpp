// WebAssembly has no signals: running out of stack traps the instance, and its host says so.

#include "runtime/core/stack_overflow.h"

namespace vorpa::runtime {

void watch_stack_overflow() {}

}  // namespace vorpa::runtime

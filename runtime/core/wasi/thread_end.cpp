// The only thread of a WebAssembly instance never ends while the instance lives: a cleanup
// for its end would never run, so none is kept.

#include "runtime/core/thread_end.h"

namespace vorpa::runtime {

ThreadEndHook::ThreadEndHook(Cleanup, Order) : id_() {}

void ThreadEndHook::arm(void*) const {}

}  // namespace vorpa::runtime

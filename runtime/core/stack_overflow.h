#pragma once

// A thread that runs out of stack ends the process with the words of Lean's own runtime, where
// the system would end it with SIGSEGV and none. A SIGSEGV handler, run on an alternate signal
// stack, tells a fault in the stack guard of a watched thread from any other fault, which goes
// on to the handler that was installed before.

namespace vorpa::runtime {

// Watches the calling thread's stack; the first call on a thread does the work, later ones
// return at once.
void watch_stack_overflow();

}  // namespace vorpa::runtime

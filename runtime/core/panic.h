#pragma once

namespace vorpa::runtime {

// A broken invariant of the runtime or of the compiled program: prints
// "INTERNAL PANIC: {message}" and ends the process, by abort when LEAN_ABORT_ON_PANIC is set
// (to anything, even empty) and with exit status 1 otherwise.
[[noreturn]] void lean_internal_panic(const char* message);
[[noreturn]] void lean_internal_panic_unreachable();
[[noreturn]] void lean_internal_panic_out_of_memory();
[[noreturn]] void panic_integer_overflow();

// A native allocation of the runtime's own bookkeeping (work stacks, per-thread records)
// failed: reported and aborted at once, without the exit handlers.
[[noreturn]] void fatal_allocation_failure();

// The platform's fatal errors: "fatal runtime error: {message}" and an immediate abort.
[[noreturn]] void fatal_runtime_error(const char* message);

}  // namespace vorpa::runtime

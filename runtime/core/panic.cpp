/*
 * Ends the process when the runtime fails. Each panic helper goes through lean_internal_panic,
 * which exits with status 1 unless an environment variable asks for an abort. fatal_runtime_error
 * always aborts, which skips the exit handlers.
 */
#include "runtime/core/panic.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

void lean_internal_panic(const char* message) {
    // One formatted call, so the line is written whole; a failed write is ignored.
    std::fprintf(stderr, "INTERNAL PANIC: %s\n", message);
    if (std::getenv("LEAN_ABORT_ON_PANIC") != nullptr) std::abort();
    std::exit(1);
}

void lean_internal_panic_unreachable() {
    lean_internal_panic("unreachable code has been reached");
}

void lean_internal_panic_out_of_memory() {
    lean_internal_panic("out of memory");
}

void panic_integer_overflow() {
    lean_internal_panic("integer overflow in runtime computation");
}

void fatal_allocation_failure() {
    fatal_runtime_error("Allocation failure, aborting");
}

void fatal_runtime_error(const char* message) {
    std::fprintf(stderr, "fatal runtime error: %s\n", message);
    std::abort();
}

}  // namespace vorpa::runtime

// This entry point has C linkage, so C code can reach the panic without C++ name mangling.
extern "C" void vorpa_panic_unreachable(void) {
    vorpa::runtime::lean_internal_panic_unreachable();
}

// The checks that generated code makes before a program runs against its host: a facility
// operation the host left out, and an extern type whose provider was generated for another
// layout. Both are mistakes in how the program was put together, so they end the process
// with a message naming what to fix.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/vorpa_api.h"
#include "runtime/wire/c_host_functions.h"

namespace {

// `installer`: the C host API's function that installs it, or null.
[[noreturn]] void facility_missing(const char* facility, const char* operation,
                                   const char* declaration, const char* installer) {
    std::fprintf(stderr, "the host provides no operation %s of the facility %s, which %s needs",
                 operation, facility, declaration);
    if (installer != nullptr) {
        std::fprintf(stderr, ": install it with %s before the program's first call", installer);
    }
    std::fputc('\n', stderr);
    std::exit(1);
}

}  // namespace

extern "C" void vorpa_panic_facility_missing(const char* facility, const char* operation,
                                             const char* declaration) {
    facility_missing(facility, operation, declaration, nullptr);
}

extern "C" void vorpa_check_installed(const uint64_t* slot, const char* facility,
                                      const char* operation, const char* declaration,
                                      const char* installer) {
    if (!vorpa::wire::slot_installed(slot)) {
        facility_missing(facility, operation, declaration, installer);
    }
}

extern "C" void vorpa_check_layout(const char* lean_type, const char* provider,
                                   const char* expected, const char* actual) {
    if (std::strcmp(expected, actual) == 0) return;
    std::fprintf(stderr,
                 "%s of %s has another layout than the one this program was generated for: "
                 "regenerate both from the same Lean definition\n",
                 lean_type, provider);
    std::exit(1);
}

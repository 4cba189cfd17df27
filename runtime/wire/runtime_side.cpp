// The runtime library's side of the shared wire code.

#include "runtime/core/panic.h"
#include "runtime/values/utf8.h"
#include "runtime/wire/side.h"

namespace vorpa::wire {

void panic(const char* message) {
    runtime::lean_internal_panic(message);
}

bool is_utf8(const uint8_t* bytes, size_t count) {
    return runtime::validate_utf8_count(bytes, count).valid;
}

}  // namespace vorpa::wire

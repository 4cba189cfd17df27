#include <string>
#include <utility>

#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/wire/handle_places.h"
#include "runtime/wire/loaded_types.h"

namespace {

// The generated boundary uses the result without looking at it, so a table that cannot be
// read ends the process instead of coming back in any form.
[[noreturn]] void cannot_load(const std::string& reason) {
    const std::string message = "the program's type table cannot be loaded: " + reason;
    vorpa::runtime::lean_internal_panic(message.c_str());
}

}  // namespace

extern "C" const vorpa_types* vorpa_types_load_held(const uint8_t* bytes, size_t len,
                                                    const char* const* lean_types,
                                                    size_t n_lean_types) {
    vorpa::wire::Result<vorpa::wire::TypeTable> table = vorpa::wire::TypeTable::decode(bytes, len);
    if (!table) cannot_load(table.error().message);
    if (lean_types != nullptr) {
        vorpa::wire::Result<void> held =
            vorpa::wire::hold_field_lean_types(*table, lean_types, n_lean_types);
        if (!held) cannot_load(held.error().message);
    }
    // Never freed: the boundary keeps it in a cell for the life of the process.
    return new vorpa_types{std::move(*table)};
}

extern "C" const vorpa_types* vorpa_types_load(const uint8_t* bytes, size_t len) {
    return vorpa_types_load_held(bytes, len, nullptr, 0);
}

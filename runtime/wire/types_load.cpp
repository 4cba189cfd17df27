#include <string>
#include <utility>

#include "runtime/core/vorpa_api.h"
#include "runtime/wire/handle_places.h"
#include "runtime/wire/loaded_types.h"

namespace {

// Kept for the life of the process, as a loaded table is: each call of the program is refused
// with the reason, which a host can catch, where the process once ended.
const vorpa_types* cannot_load(const std::string& reason) {
    return new vorpa_types{{}, "the program's type table cannot be loaded: " + reason};
}

}  // namespace

extern "C" const vorpa_types* vorpa_types_load_held(const uint8_t* bytes, size_t len,
                                                    const char* const* lean_types,
                                                    size_t n_lean_types) {
    vorpa::wire::Result<vorpa::wire::TypeTable> table = vorpa::wire::TypeTable::decode(bytes, len);
    if (!table) return cannot_load(table.error().message);
    if (lean_types != nullptr) {
        vorpa::wire::Result<void> held =
            vorpa::wire::hold_field_lean_types(*table, lean_types, n_lean_types);
        if (!held) return cannot_load(held.error().message);
    }
    // Never freed: the boundary keeps it in a cell for the life of the process.
    return new vorpa_types{std::move(*table), {}};
}

extern "C" const vorpa_types* vorpa_types_load(const uint8_t* bytes, size_t len) {
    return vorpa_types_load_held(bytes, len, nullptr, 0);
}

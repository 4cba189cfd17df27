#include <string>
#include <utility>

#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/wire/loaded_types.h"

extern "C" const vorpa_types* vorpa_types_load(const uint8_t* bytes, size_t len) {
    vorpa::wire::Result<vorpa::wire::TypeTable> table = vorpa::wire::TypeTable::decode(bytes, len);
    // The generated boundary uses the result without looking at it, so a table that cannot
    // be read ends the process instead of coming back in any form.
    if (!table) {
        const std::string message =
            "the program's type table cannot be loaded: " + table.error().message;
        vorpa::runtime::lean_internal_panic(message.c_str());
    }
    // Never freed: the boundary keeps it in a cell for the life of the process.
    return new vorpa_types{std::move(*table)};
}

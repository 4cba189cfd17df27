#include "runtime/wire/handle_places.h"

namespace vorpa::wire {

Result<void> hold_field_lean_types(TypeTable& table, const char* const* lean_types,
                                   size_t count) {
    LeanTypeTexts texts(lean_types, count);
    visit_field_handle_places(table, [&](Type& place) { texts.hold(place); });
    return texts.finish("a type table");
}

}  // namespace vorpa::wire

/*
 * Gives handle places their Lean type texts and reads them back, always walking the places in the
 * pre-order of visit_handle_places so that a list of texts lines up with the places by position.
 * Loading from C string arrays goes through LeanTypeTexts, which reports a count that does not
 * match. Copying between types uses string vectors and tolerates a length mismatch.
 */
#include "runtime/wire/handle_places.h"

namespace vorpa::wire {

Result<void> hold_field_lean_types(TypeTable& table, const char* const* lean_types,
                                   size_t count) {
    LeanTypeTexts texts(lean_types, count);
    visit_field_handle_places(table, [&](Type& place) { texts.hold(place); });
    return texts.finish("a type table");
}

Result<void> hold_type_lean_types(Type& type, const char* const* lean_types, size_t count) {
    LeanTypeTexts texts(lean_types, count);
    visit_handle_places(type, [&](Type& place) { texts.hold(place); });
    return texts.finish("a type");
}

std::vector<std::string> handle_lean_types(const Type& type) {
    // Every handle read from the wire asks: its place is mostly a lone Opaque or declaration.
    if (type.parts.empty() && type.lean_type.empty()) return {};
    std::vector<std::string> texts;
    bool known = false;
    visit_handle_places(type, [&](const Type& place) {
        texts.push_back(place.lean_type);
        known = known || !place.lean_type.empty();
    });
    // When no place has a known Lean type, the result is an empty list rather than one "" per
    // place.
    if (!known) texts.clear();
    return texts;
}

void hold_handle_lean_types(Type& type, const std::vector<std::string>& lean_types) {
    size_t next = 0;
    visit_handle_places(type, [&](Type& place) {
        // A text past the end of the list, or an empty one, leaves the place's own lean_type as it
        // was. `next` still advances, so the texts after it stay aligned with their places.
        if (next < lean_types.size() && !lean_types[next].empty())
            place.lean_type = lean_types[next];
        ++next;
    });
}

}  // namespace vorpa::wire

#pragma once

// The primitive section of vorpa.h: one C prototype per runtime primitive, between two
// marker lines, rendered from the primitive list.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/wire/primitive_list.h"

namespace vorpa::wire {

inline constexpr std::string_view kGeneratedSectionBegin =
    "/* BEGIN GENERATED: runtime primitives (do not edit; see vorpa-runtime/tests/header) */";
inline constexpr std::string_view kGeneratedSectionEnd = "/* END GENERATED: runtime primitives */";

// The C symbol under which the runtime defines a primitive: "vorpa_" and the name.
std::string primitive_symbol(std::string_view name);

// The C type of a parameter or result of this kind ("vorpa_obj", "uint8_t", "double", ...).
std::string_view primitive_c_type(PrimitiveKind kind);

// One C parameter declaration per kind: "size_t a1", "vorpa_obj a0 /* borrowed */".
std::vector<std::string> render_primitive_params(const PrimitiveKind* kinds, std::size_t count);

// The section's text: every primitive's prototype in byte order of the names, one line
// each, every line ending in a line feed.
std::string render_primitive_prototypes();

// A header with its generated section replaced, or why that cannot be done.
struct SectionReplacement {
    std::string header;      // the new text; empty when `error` is set
    std::string_view error;  // empty on success
};

// Puts `section` between the begin marker (and the line feed after it) and the end marker.
// A missing marker, or an end marker before the begin marker, leaves the header as it was.
SectionReplacement replace_generated_section(std::string_view header, std::string_view section);

}  // namespace vorpa::wire

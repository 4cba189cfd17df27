/*
 * Formats the sentences that every host binding shares. Callers put the returned text into their
 * own syntax, and `lean_type` and `package` are inserted exactly as given.
 */
#include "codegen/host/binding_texts.h"

#include <fmt/format.h>

namespace vorpa::codegen::host {

std::string layout_mismatch_message(std::string_view lean_type, std::string_view package) {
    return fmt::format(
        "{} of {} has another layout than the one this program was generated for: regenerate "
        "both from the same Lean definition",
        lean_type, package);
}

std::string held_by_handle_doc(std::string_view lean_type) {
    return fmt::format(
        "Lean's {}, held by handle: only the program's functions make and read its values.",
        lean_type);
}

}  // namespace vorpa::codegen::host

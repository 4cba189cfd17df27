#include "cli/ir_report.h"

#include <fmt/format.h>

#include "bir/print.h"
#include "cli/name_suggestion.h"

namespace vorpa::cli {

error::Result<std::string> ir_report(const bir::Program& program, std::string_view name) {
    std::string text;
    bool found = false;
    // A scan, not a lookup: auxiliaries are found by their origin, which is not their name.
    for (const bir::Declaration& declaration : program.declarations) {
        if (declaration.name == name || declaration.origin == name) {
            text += bir::print_declaration(declaration);
            found = true;
        }
    }
    if (!found) {
        return std::unexpected(error::DriverError::InvalidConfiguration{
            fmt::format("{} has no compiled code in the program{}", name,
                        declaration_suggestion(name, program))});
    }
    return text;
}

}  // namespace vorpa::cli

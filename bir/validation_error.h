#pragma once

#include <optional>
#include <string>

namespace vorpa::bir {

// One problem found while validating a Bridge IR program.
struct ValidationError {
    std::optional<std::string> declaration;
    std::string message;

    bool operator==(const ValidationError&) const = default;

    // "{declaration}: {message}", or the message alone when no declaration is named.
    std::string text() const {
        return declaration ? *declaration + ": " + message : message;
    }
};

}  // namespace vorpa::bir

#pragma once

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "bir/validation_error.h"
#include "error/diagnostic_code.h"

namespace vorpa::error {

// The one error type of the code generators. Steps report every problem they find as a
// list of these; the driver wraps the list into its own error.
struct CodegenError {
    // Every problem the Bridge IR validator found, in its order.
    struct Validation {
        std::vector<bir::ValidationError> problems;
    };
    // Compiler output that the back ends cannot translate.
    struct Adapter {
        std::string declaration;
        std::string message;
    };
    // A problem with one Lean extern; the message is complete in itself.
    struct Extern {
        DiagnosticCode code;
        std::string message;
    };
    // An inconsistency between parts of the tool itself.
    struct Internal {
        std::string message;
    };
    // Something the user must fix in the project or its configuration.
    struct Configuration {
        std::string message;
    };

    std::variant<Validation, Adapter, Extern, Internal, Configuration> kind;

    DiagnosticCode code() const;
    std::string text() const;
    // The form for developers: the variant and its fields by name, texts quoted and
    // escaped, codes by their variant name: Extern { code: FacilityMismatch, message: "m" }.
    std::string debug() const;
};

// An Internal error with the message.
CodegenError internal_error(std::string message);

// Compiler output of the declaration that a back end cannot translate.
CodegenError adapter_error(std::string declaration, std::string message);

// A mistake of a generator's options or of the configuration it was given.
CodegenError configuration(std::string message);

// The answer of a generator that stops at its first error.
std::unexpected<std::vector<CodegenError>> failure(CodegenError error);

// At most this many validation problems are listed; the rest are counted.
inline constexpr std::size_t kListedValidationProblems = 50;

}  // namespace vorpa::error

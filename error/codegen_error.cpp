/*
 * Gives each code generator error its diagnostic code, its user text and a debug form by visiting
 * the variant in kind with one lambda per alternative. It also builds the Internal, Adapter and
 * Configuration kinds and wraps one error as a failed result. Only Validation gathers many
 * problems: its user text lists a bounded number of them, while its debug form lists them all.
 */
#include "error/codegen_error.h"

#include <fmt/format.h>

#include "platform/overloaded.h"
#include "platform/text.h"

namespace vorpa::error {
namespace {

std::string validation_text(const CodegenError::Validation& validation) {
    std::string out = "the Bridge IR produced by the Lean worker is invalid:\n";
    const auto& problems = validation.problems;
    // If the bound were 10 and there were 13 problems, ten lines would follow the heading, then
    // "... and 3 more".
    const std::size_t listed = std::min(problems.size(), kListedValidationProblems);
    for (std::size_t i = 0; i < listed; ++i) {
        out += "  ";
        out += problems[i].text();
        out += '\n';
    }
    if (problems.size() > kListedValidationProblems) {
        out += fmt::format("  ... and {} more\n", problems.size() - kListedValidationProblems);
    }
    return out;
}

std::string problem_debug(const bir::ValidationError& problem) {
    // An absent declaration prints as None and a present one as Some with its quoted text, so the
    // two cases stay apart.
    const std::string declaration =
        problem.declaration ? fmt::format("Some({})", platform::quote_text(*problem.declaration))
                            : "None";
    return fmt::format("ValidationError {{ declaration: {}, message: {} }}", declaration,
                       platform::quote_text(problem.message));
}

}  // namespace

// Every kind but Extern maps to one fixed code; Extern returns the code stored in it.
DiagnosticCode CodegenError::code() const {
    return std::visit(Overloaded{
                          [](const Validation&) { return DiagnosticCode::InvalidBridgeIr; },
                          [](const Adapter&) { return DiagnosticCode::UnsupportedCompilerOutput; },
                          [](const Extern& e) { return e.code; },
                          [](const Internal&) { return DiagnosticCode::InternalGenerator; },
                          [](const Configuration&) { return DiagnosticCode::InvalidConfiguration; },
                      },
                      kind);
}

// Adapter puts its message first and the declaration after a blank line. Extern and Configuration
// show their message unchanged.
std::string CodegenError::text() const {
    return std::visit(Overloaded{
                          [](const Validation& v) { return validation_text(v); },
                          [](const Adapter& a) {
                              return fmt::format(
                                  "vorpa backend does not implement this compiler output: {}\n\n"
                                  "Lean declaration: {}",
                                  a.message, a.declaration);
                          },
                          [](const Extern& e) { return e.message; },
                          [](const Internal& i) {
                              return fmt::format("internal vorpa code generator error: {}",
                                                 i.message);
                          },
                          [](const Configuration& c) { return c.message; },
                      },
                      kind);
}

// Each text field is passed through quote_text, and each kind prints as its name followed by its
// fields.
std::string CodegenError::debug() const {
    using platform::quote_text;
    return std::visit(
        Overloaded{
            [](const Validation& v) {
                std::string list;
                // Every problem is listed here, separated by commas; for example, two problems
                // give Validation([ValidationError {...}, ValidationError {...}]).
                for (std::size_t i = 0; i < v.problems.size(); ++i) {
                    if (i > 0) list += ", ";
                    list += problem_debug(v.problems[i]);
                }
                return fmt::format("Validation([{}])", list);
            },
            [](const Adapter& a) {
                return fmt::format("Adapter {{ declaration: {}, message: {} }}",
                                   quote_text(a.declaration), quote_text(a.message));
            },
            [](const Extern& e) {
                return fmt::format("Extern {{ code: {}, message: {} }}", code_name(e.code),
                                   quote_text(e.message));
            },
            [](const Internal& i) { return fmt::format("Internal({})", quote_text(i.message)); },
            [](const Configuration& c) {
                return fmt::format("Configuration({})", quote_text(c.message));
            },
        },
        kind);
}

CodegenError internal_error(std::string message) {
    return CodegenError{CodegenError::Internal{std::move(message)}};
}

CodegenError adapter_error(std::string declaration, std::string message) {
    return CodegenError{CodegenError::Adapter{std::move(declaration), std::move(message)}};
}

CodegenError configuration(std::string message) {
    return CodegenError{CodegenError::Configuration{std::move(message)}};
}

// Wraps a single error in a one-element vector, the error type of results that can gather several
// errors.
std::unexpected<std::vector<CodegenError>> failure(CodegenError error) {
    return std::unexpected(std::vector{std::move(error)});
}

}  // namespace vorpa::error

/*
 * Turns a Lean operation name or an extern declaration into the host method name of one binding
 * and claims it in the generator's NameScope. Each per-language namer takes the last component
 * with last_word, applies that language's identifier rule and passes the result to claim, which
 * registers it under the owner text "operation {name}" so that a clash comes back as an error.
 * name_operations runs one namer over a facility's operations in their order.
 */
#include "codegen/host/operation_names.h"

#include <fmt/format.h>

#include "codegen/core/names.h"
#include "codegen/host/identifiers.h"

namespace vorpa::codegen::host {
namespace {

// The operation's word as a one-element list: the last component of its Lean name.
std::vector<std::string> last_word(std::string_view lean_name) {
    // The identifier helpers take a list of words; this list holds only the last component, so the
    // rest of the Lean path never reaches the method name.
    return {last_name_component(lean_name)};
}

std::expected<std::string, error::CodegenError> claim(NameScope& scope, std::string candidate,
                                                      std::string_view lean_name) {
    // The owner text is what the scope reports when the candidate is already claimed or not
    // allowed, so the error names the Lean operation rather than the host spelling.
    return scope.claim(std::move(candidate), fmt::format("operation {}", lean_name));
}

}  // namespace

std::expected<std::string, error::CodegenError> ts_operation_name(NameScope& scope,
                                                                  std::string_view lean_name) {
    std::string name = ts_identifier(last_word(lean_name));
    // Strips every trailing "_", including any that ts_identifier appended, before the claim.
    while (name.ends_with('_'))
        name.pop_back();
    return claim(scope, std::move(name), lean_name);
}

std::expected<std::string, error::CodegenError> ts_facility_operation_name(
    NameScope& scope, std::string_view declaration) {
    std::string name = ts_identifier(last_word(declaration));
    // The same rule as ts_operation_name, but the owner text names the extern declaration.
    while (name.ends_with('_'))
        name.pop_back();
    return claim(scope, std::move(name), declaration);
}

std::expected<std::string, error::CodegenError> python_facility_operation_name(
    NameScope& scope, std::string_view declaration) {
    return claim(scope, python_identifier(last_word(declaration)), declaration);
}

std::expected<std::string, error::CodegenError> swift_operation_name(NameScope& scope,
                                                                     std::string_view lean_name) {
    return claim(scope, swift_identifier(last_word(lean_name)), lean_name);
}

std::expected<std::string, error::CodegenError> python_operation_name(NameScope& scope,
                                                                      std::string_view lean_name) {
    return claim(scope, python_identifier(last_word(lean_name)), lean_name);
}

std::expected<std::string, error::CodegenError> go_operation_name(NameScope& scope,
                                                                  std::string_view lean_name) {
    // The word in PascalCase, so the Go method starts with a capital letter and is exported from
    // its package.
    return claim(scope, pascal_case_path(last_word(lean_name)), lean_name);
}

std::expected<std::vector<std::string>, error::CodegenError> name_operations(
    NameScope& scope, std::span<const assurance::Operation> operations, OperationNamer namer) {
    std::vector<std::string> names;
    names.reserve(operations.size());
    for (const assurance::Operation& operation : operations) {
        std::expected<std::string, error::CodegenError> name = namer(scope, operation.name);
        // There is no rollback: the scope keeps every name claimed before the failing operation.
        if (!name) return std::unexpected(std::move(name.error()));
        names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace vorpa::codegen::host

#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "codegen/core/generate_request.h"
#include "error/codegen_error.h"

// The checks that every built-in generator runs before it writes anything, in this order:
// the options, then (where the generator has one) `embed`, then the extern types and their
// texts. Each fails with its first problem as a Configuration error.
namespace vorpa::codegen {

// Option name to value, both borrowed from the request, in byte order of the name.
using AcceptedOptions = std::map<std::string_view, std::string_view>;

// Position of a NamedType in the request's `boundary.types` to the extern type configured
// for it.
using ExternTypeBindings = std::map<std::size_t, const ExternType*>;

// The request's options, when every name is one of `allowed` (the generator's options in
// its documented order; `generator` names it in the message).
std::expected<AcceptedOptions, error::CodegenError> check_generator_options(
    const GenerateRequest& request, std::string_view generator,
    std::span<const std::string_view> allowed);
// The same check of an output's options before there is a request.
std::expected<AcceptedOptions, error::CodegenError> check_generator_options(
    const TextMap& options, std::string_view generator, std::span<const std::string_view> allowed);

// Whether `embed` is on: absent is off, "true" is on, anything else is refused, and so is
// `embed` beside any of the options in `excluded` (checked in their order). `display_name`
// is the generator's name in messages ("C", "Swift", "TypeScript").
std::expected<bool, error::CodegenError> embed_option(const AcceptedOptions& options,
                                                      std::string_view display_name,
                                                      std::span<const std::string_view> excluded);

// Binds every configured extern type to the first NamedType of its Lean name.
std::expected<ExternTypeBindings, error::CodegenError> check_extern_types(
    const GenerateRequest& request);

// What a generator's language reads as the package and as the name of an extern type, and
// what its messages call them ("a C identifier").
struct ExternTextRules {
    std::string_view generator;
    bool (*is_package)(std::string_view text);
    std::string_view package_form;
    bool (*is_name)(std::string_view text);
    std::string_view name_form;
};

// `check_extern_types`, then, binding by binding, whether the package and then the name are
// what the rules accept: an extern type's texts reach the generated code as they are. A
// failure is the list holding the first problem.
std::expected<ExternTypeBindings, std::vector<error::CodegenError>> check_extern_types_and_texts(
    const GenerateRequest& request, const ExternTextRules& rules);

}  // namespace vorpa::codegen

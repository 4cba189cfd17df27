#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string_view>

#include "codegen/core/generate_request.h"
#include "error/codegen_error.h"

// The checks that every built-in generator runs before it writes anything, in this order:
// the options, then (where the generator has one) `embed`, then the extern types. Each
// fails with its first problem as a Configuration error.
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

}  // namespace vorpa::codegen

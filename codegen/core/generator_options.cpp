/*
 * Checks a generator's request before it writes anything: option names against an allow-list, the
 * `embed` switch, and each configured extern type with its package and name texts. Every check
 * stops at its first problem and returns it as a configuration error. The extern-text check runs
 * the binding check first and returns its error, or its own, in a vector. The results borrow from
 * the request: AcceptedOptions holds views into the options map, and ExternTypeBindings holds
 * pointers into `request.extern_types`. The request must therefore outlive both results.
 */
#include "codegen/core/generator_options.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vorpa::codegen {

std::expected<AcceptedOptions, error::CodegenError> check_generator_options(
    const GenerateRequest& request, std::string_view generator,
    std::span<const std::string_view> allowed) {
    // Delegates to the map overload, so the accepted views point into `request.options`.
    return check_generator_options(request.options, generator, allowed);
}

std::expected<AcceptedOptions, error::CodegenError> check_generator_options(
    const TextMap& options, std::string_view generator, std::span<const std::string_view> allowed) {
    AcceptedOptions accepted;
    for (const auto& [name, value] : options) {
        // A linear search of the allow-list for each option. The message lists every allowed name
        // in the given order, for example "package, version, embed" for ts.
        if (std::ranges::find(allowed, name) == allowed.end()) {
            return std::unexpected(error::configuration(
                fmt::format("the {} generator has no option `{}` (options: {})", generator, name,
                            fmt::join(allowed, ", "))));
        }
        // Stores views of the map's own strings, so the result is valid only while `options`
        // lives.
        accepted.emplace(name, value);
    }
    return accepted;
}

std::expected<bool, error::CodegenError> embed_option(const AcceptedOptions& options,
                                                      std::string_view display_name,
                                                      std::span<const std::string_view> excluded) {
    const auto embed = options.find("embed");
    // An absent `embed` is off, and in that case the excluded options are not examined.
    if (embed == options.end()) return false;
    // An exact byte comparison, so "True" or "1" is refused.
    if (embed->second != "true") {
        return std::unexpected(error::configuration(fmt::format(
            "the {} option `embed` is `true` or absent, not `{}`", display_name, embed->second)));
    }
    // The excluded options are scanned in their given order and the first one present is reported.
    // With both package and version set beside embed, the error names package.
    for (const auto name : excluded) {
        if (options.contains(name)) {
            return std::unexpected(error::configuration(
                fmt::format("the {} option `{}` names a package of its own, and `embed` a part "
                            "of the host's",
                            display_name, name)));
        }
    }
    return true;
}

std::expected<ExternTypeBindings, error::CodegenError> check_extern_types(
    const GenerateRequest& request) {
    ExternTypeBindings bindings;
    const auto& types = request.boundary.types;
    for (const auto& [lean_name, extern_type] : request.extern_types) {
        // Takes the first NamedType whose Lean name matches, so a name that appears twice binds
        // only its earliest position.
        const auto named = std::ranges::find(types, lean_name, &NamedType::lean_name);
        if (named == types.end()) {
            return std::unexpected(error::configuration(
                fmt::format("extern-types names the Lean type `{}`, which no exported function "
                            "or host extern of the program uses",
                            lean_name)));
        }
        if (extern_type.package.empty() || extern_type.name.empty()) {
            return std::unexpected(error::configuration(
                fmt::format("the extern type for `{}` needs a package and a name", lean_name)));
        }
        // The key is the index into `boundary.types`. The value points into
        // `request.extern_types`.
        bindings.emplace(static_cast<std::size_t>(named - types.begin()), &extern_type);
    }
    return bindings;
}

std::expected<ExternTypeBindings, std::vector<error::CodegenError>> check_extern_types_and_texts(
    const GenerateRequest& request, const ExternTextRules& rules) {
    auto bindings = check_extern_types(request);
    // Passes the single binding error back as this function's error type.
    if (!bindings) return error::failure(std::move(bindings).error());
    // The std::map runs in position order, so the problem reported is the one for the earliest
    // boundary type, not for the first configured entry.
    for (const auto& [position, extern_type] : *bindings) {
        const std::string& lean_type = request.boundary.types[position].lean_name;
        // The package is checked before the name; both texts reach the generated code as they are.
        if (!rules.is_package(extern_type->package)) {
            return error::failure(error::configuration(
                fmt::format("the extern type for {} has package {:?} for the {} generator, which "
                            "is not {}",
                            lean_type, extern_type->package, rules.generator, rules.package_form)));
        }
        if (!rules.is_name(extern_type->name)) {
            return error::failure(error::configuration(
                fmt::format("the extern type for {} has name {:?} for the {} generator, which is "
                            "not {}",
                            lean_type, extern_type->name, rules.generator, rules.name_form)));
        }
    }
    return std::move(*bindings);
}

}  // namespace vorpa::codegen

/*
 * Generates a Swift package. It first checks the `module` and `embed` options, the module name and
 * the extern type bindings, then builds the Swift naming model, and only then produces any file.
 * It lays out a C target containing the program files, the C API header and source, the runtime
 * header and the entries header, plus a Swift target holding the one file from `write_swift_api`,
 * and a `Package.swift` unless `embed` is set. Each failure returns at once as an error list
 * through `error::failure` or the bindings' own list. Equatable, Sendable and unbounded-nesting
 * flags are computed per table declaration and passed on to the Swift writer.
 */
#include "codegen/swift/swift_generator.h"

#include <algorithm>

#include <fmt/format.h>

#include "codegen/c/c_api_header.h"
#include "codegen/c/runtime_header.h"
#include "codegen/core/ascii.h"
#include "codegen/core/generator_options.h"
#include "codegen/core/names.h"
#include "codegen/host/identifiers.h"
#include "codegen/host/value_type_analyses.h"
#include "codegen/swift/swift_api.h"
#include "codegen/swift/swift_model.h"
#include "codegen/swift/swift_package_files.h"
#include "error/try.h"

namespace vorpa::codegen::swift {
namespace {

// The option keys passed to `check_generator_options` for the swift generator.
constexpr std::string_view kOptions[] = {"module", "embed"};

bool is_identifier(std::string_view text) {
    return is_ascii_identifier(text) && !host::is_swift_reserved_word(text);
}

// Each dotted part must be a non-reserved ASCII identifier, so "Foundation.Date" passes and
// "Foo.class" does not.
bool is_type_name(std::string_view text) {
    return all_dotted_parts(text, is_identifier);
}

// An extern type's package is imported and its name written as a type: both must stay a
// module name and a (dotted) type name in the Swift file.
constexpr ExternTextRules kExternTexts{"swift", is_identifier,
                                       "a Swift module name (an ASCII identifier)", is_type_name,
                                       "a Swift type name (dotted ASCII identifiers)"};

// The module of the option, or of the program's name when the option is absent.
std::expected<void, error::CodegenError> check_swift_module(const std::string& module) {
    // A module name must start with an uppercase letter and contain only ASCII letters and digits,
    // so "demo" and "2Demo" fail here.
    if (!is_swift_module_name(module)) {
        return std::unexpected(error::configuration(
            fmt::format("`{}` cannot name a Swift module: use ASCII letters and digits, starting "
                        "with an uppercase letter (option `module`)",
                        module)));
    }
    // A second check rejects a name that the generated Swift already uses from Swift or VorpaKit,
    // even though it has the right form.
    if (host::is_swift_standard_name(module)) {
        return std::unexpected(error::configuration(fmt::format(
            "`{}` cannot name a Swift module: the generated Swift uses Swift's or VorpaKit's "
            "`{}` (option `module`)",
            module, module)));
    }
    return {};
}

// Whether `embed` is on, once the options, and the module they give, are checked.
std::expected<bool, error::CodegenError> read_swift_options(const TextMap& options) {
    // The option checks run before `embed` is read. The module is checked here only when the
    // option is given, and `generate_swift` checks the default name separately.
    VORPA_TRY_ASSIGN(accepted, check_generator_options(options, "swift", kOptions));
    const auto embed = embed_option(accepted, "Swift", {});
    if (!embed) return embed;
    if (const auto module = accepted.find("module"); module != accepted.end()) {
        if (auto checked = check_swift_module(std::string(module->second)); !checked)
            return std::unexpected(checked.error());
    }
    return embed;
}

// SwiftPM builds a target only against the packages its manifest names, and the options give
// no place for the module of an extern type: the host's own package, with `embed`, names it.
std::expected<void, error::CodegenError> check_extern_modules(const Boundary& boundary,
                                                              const ExternTypeBindings& bindings,
                                                              bool embed) {
    // With `embed`, the host's own package supplies the dependency, so any bindings are allowed.
    // Without it, only the first binding is reported, even when there are several.
    if (embed || bindings.empty()) return {};
    const auto& [position, extern_type] = *bindings.begin();
    return std::unexpected(error::configuration(fmt::format(
        "the extern type for {} comes from the Swift module `{}`, which a generated "
        "Package.swift cannot depend on: generate with `--swift_opt=embed=true` and add `{}` "
        "to the dependencies of the target in the host's package",
        boundary.types.at(position).lean_name, extern_type->package, extern_type->package)));
}

}  // namespace

bool is_swift_module_name(std::string_view text) {
    // The empty string fails on its first letter, and a letter-and-digit name that is still a
    // reserved word fails at the end.
    if (text.empty() || text.front() < 'A' || text.front() > 'Z') return false;
    const bool plain = std::all_of(text.begin(), text.end(), is_ascii_alphanumeric);
    return plain && !host::is_swift_reserved_word(text);
}

std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate_swift(
    const GenerateRequest& request) {
    const auto embed = read_swift_options(request.options);
    if (!embed) return error::failure(embed.error());
    const auto given = request.options.find("module");
    // Without the option, the module is the Pascal-case form of the program name. That name never
    // went through `read_swift_options`, which is why it is checked again on the next line.
    const std::string module =
        given != request.options.end() ? given->second : pascal_case(request.program.name);
    if (auto checked = check_swift_module(module); !checked) return error::failure(checked.error());
    const auto bindings = check_extern_types_and_texts(request, kExternTexts);
    if (!bindings) return std::unexpected(bindings.error());
    if (auto checked = check_extern_modules(request.boundary, *bindings, *embed); !checked)
        return error::failure(checked.error());
    const auto model = build_swift_model(request.boundary, module, *bindings);
    if (!model) return error::failure(model.error());

    // Module Demo gives the C target DemoProgram. Without `embed` its files go under
    // Sources/DemoProgram/ and the Swift file is Sources/Demo/Demo.swift; with `embed` the
    // "Sources/" prefix is dropped.
    const std::string c_target = module + "Program";
    const std::string prefix = *embed ? "" : "Sources/";
    const std::string c_dir = prefix + c_target + "/";
    const std::string& id = request.boundary.id;
    GeneratedFiles files;
    for (const auto& [path, text] : request.program_files)
        files[c_dir + path] = text;
    // The C API of a Swift package knows no extern types: Swift code reaches them.
    auto c_api = c::write_c_api_header(request, {});
    if (!c_api) return error::failure(c_api.error());
    files[c_dir + "include/" + id + ".h"] = std::move(c_api->header);
    files[c_dir + "include/vorpa.h"] = std::string(c::runtime_header_text());
    files[c_dir + "include/" + id + "_entries.h"] = swift_entries_header(request);
    files[c_dir + "api/" + id + ".c"] = std::move(c_api->source);

    const auto& declarations = request.boundary.table.types;
    // Each vector has one flag per entry of `table.types`. The Swift writer indexes them by
    // declaration position, for example with an async facility's `op_type`.
    const std::vector<bool> equatable =
        host::value_trait_flags(declarations, host::ValueTrait::Equatable);
    const std::vector<bool> sendable =
        host::value_trait_flags(declarations, host::ValueTrait::Sendable);
    const std::vector<bool> deep = host::unbounded_nesting_flags(declarations);
    files[prefix + module + "/" + module + ".swift"] = write_swift_api(
        SwiftApiInput{request, *model, *bindings, equatable, sendable, deep, c_target, module});
    if (!*embed) files["Package.swift"] = swift_package_manifest(request, module, c_target);
    return files;
}

// The registry's options check reuses `read_swift_options`, so it validates the `module` option
// but not a module taken from the program name.
constinit const Generator kSwiftGenerator{"swift", generate_swift,
                                          options_check<read_swift_options>};

}  // namespace vorpa::codegen::swift

/*
 * Checks the "go" generator's options and extern types, then builds the package directory.
 * generate_go runs the checks in order: options, package name, extern type texts, import aliases
 * and names. Any failure returns before a file is made. On success it writes each C program file
 * under its package path, then the Go file and the cgo guard file, both named after the boundary
 * id. check_go_options checks the options alone, without a request.
 */
#include "codegen/go/go_generator.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "codegen/core/ascii.h"
#include "codegen/core/generator_options.h"
#include "codegen/go/go_names.h"
#include "codegen/go/go_package_file.h"
#include "codegen/go/go_setup.h"
#include "codegen/go/go_types.h"
#include "codegen/host/value_type_analyses.h"
#include "error/try.h"

namespace vorpa::codegen::go {
namespace {

// The option names handed to check_generator_options; "package" is the only one.
constexpr std::string_view kOptions[] = {"package"};

// Both check_go_package and is_go_package_name refuse a package name that equals one of these 25
// words.
constexpr std::array<std::string_view, 25> kGoKeywords = {
    "break",  "case",        "chan", "const",   "continue", "default", "defer",
    "else",   "fallthrough", "for",  "func",    "go",       "goto",    "if",
    "import", "interface",   "map",  "package", "range",    "return",  "select",
    "struct", "switch",      "type", "var",
};

// An exported Go identifier, as `alias.Name` must be to reach another package.
bool is_exported_go_identifier(std::string_view text) {
    // The first character must be A–Z and every character a letter, digit or `_`. For example
    // "Time" passes, while "time" and "_X" fail.
    return !text.empty() && text.front() >= 'A' && text.front() <= 'Z' &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

// A Go import path that a string literal holds as it is: slash-separated elements of ASCII
// letters, digits and "-._~+", none empty.
bool is_go_import_path(std::string_view text) {
    // Walks the path one element at a time. For "a/b" it reads "a", then "b", then returns true.
    // For "", "a/", "/a" or "a//b" an empty element returns false.
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        // For the last element slash is npos, so the count is huge and substr takes the rest of
        // the text.
        const std::string_view element = text.substr(start, slash - start);
        const bool plain = std::all_of(element.begin(), element.end(), [](char c) {
            return is_ascii_letter(c) || is_ascii_digit(c) || std::string_view("-._~+").contains(c);
        });
        if (element.empty() || !plain) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// An extern type's package reaches an import line and its name the code, so both must be what
// Go reads there.
constexpr ExternTextRules kExternTexts{
    "go", is_go_import_path, "a Go import path (ASCII letters, digits and `-._~+` between slashes)",
    is_exported_go_identifier,
    "an exported Go identifier (an ASCII capital letter, then letters, digits and `_`)"};

// The package name of the option, or of the boundary when the option is absent.
std::expected<void, error::CodegenError> check_go_package(const std::string& package) {
    // The keyword test comes first so a keyword gets its own message, even though
    // is_go_package_name would refuse it too.
    if (std::ranges::find(kGoKeywords, package) != kGoKeywords.end()) {
        return std::unexpected(error::configuration(fmt::format(
            "`{}` cannot name a Go package: it is a Go keyword (option `package`)", package)));
    }
    if (!is_go_package_name(package)) {
        return std::unexpected(error::configuration(
            fmt::format("`{}` cannot name a Go package: use lowercase letters, digits and `_`, "
                        "starting with a letter (option `package`)",
                        package)));
    }
    // "main" passes the name rules, so it needs a check of its own.
    if (package == "main") {
        return std::unexpected(error::configuration(
            "`main` cannot name a Go package: a main package builds a command, which no package "
            "can import (option `package`)"));
    }
    return {};
}

// With no `package` option there is nothing more to check here; generate_go checks the boundary id
// when it falls back to it.
std::expected<void, error::CodegenError> check_go_options(const TextMap& options) {
    VORPA_TRY_ASSIGN(accepted, check_generator_options(options, "go", kOptions));
    const auto package = accepted.find("package");
    if (package == accepted.end()) return {};
    return check_go_package(std::string(package->second));
}

}  // namespace

// Refuses "", "Foo", "1x" and "type"; accepts "my_pkg2".
bool is_go_package_name(std::string_view text) {
    return !text.empty() && text.front() >= 'a' && text.front() <= 'z' &&
           std::all_of(
               text.begin(), text.end(),
               [](char c) { return (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '_'; }) &&
           std::find(kGoKeywords.begin(), kGoKeywords.end(), text) == kGoKeywords.end();
}

// "program/modules/Foo.c" becomes "modules/Foo.c" (size 13), then substr(8, 3) gives "Foo" and the
// result is "module_Foo_lean.c". The size check keeps "modules/" and ".c" from overlapping. Other
// paths only lose the prefix, so "program/include/x.h" becomes "include/x.h".
std::string go_package_path(std::string_view program_path) {
    std::string_view path = program_path;
    if (path.starts_with("program/")) path.remove_prefix(8);
    if (path.starts_with("modules/") && path.ends_with(".c") && path.size() >= 10)
        return fmt::format("module_{}_lean.c", path.substr(8, path.size() - 10));
    return std::string(path);
}

std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate_go(
    const GenerateRequest& request) {
    const auto options = check_generator_options(request, "go", kOptions);
    if (!options) return error::failure(options.error());
    const Boundary& boundary = request.boundary;
    const auto chosen = options->find("package");
    // With no option, the boundary id names the package and must pass the same check.
    const std::string package(chosen != options->end() ? chosen->second : boundary.id);
    if (auto checked = check_go_package(package); !checked) return error::failure(checked.error());
    // This error is already a vector of errors, so it goes back without error::failure.
    const auto extern_types = check_extern_types_and_texts(request, kExternTexts);
    if (!extern_types) return std::unexpected(extern_types.error());
    const GoImportAliases aliases = go_import_aliases(*extern_types);
    const auto names = assign_go_names(boundary, *extern_types, aliases);
    if (!names) return error::failure(names.error());

    GeneratedFiles files;
    // insert_or_assign means a later file at the same package path replaces an earlier one. The Go
    // file and guard come last, so they win over any program file of the same name.
    for (const auto& [path, text] : request.program_files)
        files.insert_or_assign(go_package_path(path), text);
    const std::vector<bool> inline_flags = host::collect_inline_type_ids(boundary.table.types);
    const GoContext context{inline_flags, request, *names, *extern_types, aliases};
    files.insert_or_assign(boundary.id + ".go", write_go_package_file(context, package));
    files.insert_or_assign(boundary.id + std::string(kCgoGuardSuffix), go_cgo_guard_file(package));
    return files;
}

// constinit forces static initialization, so the registry can read this generator before any
// dynamic initializer runs.
constinit const Generator kGoGenerator{"go", generate_go, check_go_options};

}  // namespace vorpa::codegen::go

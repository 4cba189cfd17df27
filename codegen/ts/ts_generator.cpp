/*
 * Generates a TypeScript package for a program. It checks the ts options and the npm package name,
 * binds extern types to their packages and import aliases, builds the TsModel, and writes index.js
 * and index.d.ts from one shared writer context. Unless `embed` is on, it also writes
 * package.json, whose default version is computed from the files already written, so the source
 * files must come first. read_ts_options serves both generate_ts and the generator's standalone
 * options check, so a bad package or version is refused before any generation.
 */
#include "codegen/ts/ts_generator.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "codegen/core/generator_options.h"
#include "codegen/core/names.h"
#include "codegen/core/package_versions.h"
#include "codegen/host/member_lists.h"
#include "codegen/ts/ts_files.h"
#include "codegen/ts/ts_model.h"
#include "codegen/ts/ts_names.h"
#include "error/try.h"
#include "platform/json/writer.h"
#include "platform/panic.h"

namespace vorpa::codegen::ts {
namespace {

// Every option the ts generator accepts; any other key is refused by check_generator_options.
constexpr std::string_view kOptions[] = {"package", "version", "embed"};
// The options of a package of its own, which `embed` excludes.
constexpr std::string_view kPackageOptions[] = {"package", "version"};
// The longest package name is_npm_package_name accepts, counted in bytes of the whole name, scope
// included.
constexpr std::size_t kMaxPackageNameBytes = 214;
// Node.js's own modules that an import reaches by a bare name: an import of a package named so
// gets Node's module instead (npm refuses them as names of new packages too).
constexpr std::string_view kNodeBuiltins[] = {
    "assert",         "async_hooks", "buffer",      "child_process", "cluster",
    "console",        "constants",   "crypto",      "dgram",         "diagnostics_channel",
    "dns",            "domain",      "events",      "fs",            "http",
    "http2",          "https",       "inspector",   "module",        "net",
    "os",             "path",        "perf_hooks",  "process",       "punycode",
    "querystring",    "readline",    "repl",        "stream",        "string_decoder",
    "sys",            "timers",      "tls",         "trace_events",  "tty",
    "url",            "util",        "v8",          "vm",            "wasi",
    "worker_threads", "zlib",
};

// Only A to Z are lowered and every other byte is kept, so "MyApp" becomes "myapp" while non-ASCII
// bytes pass through for is_npm_package_name to refuse.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The support package: the copy in a local distribution's ts/, or the release's version.
std::string support_dependency(const distribution::RuntimeInfo& runtime) {
    // A local distribution gives a file: dependency; anything else gives the runtime's version as
    // the dependency range.
    const auto* local =
        std::get_if<distribution::Distribution::Local>(&runtime.distribution.source);
    if (local == nullptr) return runtime.version;
    std::string_view dir = local->dir;
    // Trailing slashes are stripped so "/opt/v/" and "/opt/v" both give "file:/opt/v/ts".
    while (dir.ends_with('/'))
        dir.remove_suffix(1);
    return fmt::format("file:{}/ts", dir);
}

// The package of the option, or of the program's name when the option is absent.
std::expected<void, error::CodegenError> check_npm_package(const std::string& package) {
    // The syntax check runs first, so the exact comparisons below only see names already limited
    // to lower-case characters.
    if (!is_npm_package_name(package)) {
        return std::unexpected(error::configuration(
            fmt::format("`{}` cannot name an npm package (option `package`)", package)));
    }
    if (std::ranges::find(kNodeBuiltins, package) != std::end(kNodeBuiltins)) {
        return std::unexpected(error::configuration(fmt::format(
            "`{}` cannot name an npm package: it is the name of a Node.js built-in module, which "
            "an import of it gets instead (option `package`)",
            package)));
    }
    // npm would install the program's package over the support package it imports.
    if (package == "vorpa-ts") {
        return std::unexpected(error::configuration(
            "`vorpa-ts` cannot name an npm package: it is the name of the support "
            "package (option `package`)"));
    }
    return {};
}

// Whether `embed` is on, once the options, and the package and version they give, are checked.
std::expected<bool, error::CodegenError> read_ts_options(const TextMap& options) {
    VORPA_TRY_ASSIGN(accepted, check_generator_options(options, "ts", kOptions));
    // `embed` is read against kPackageOptions; its result is returned as is, whether a value or a
    // refusal.
    const auto embed = embed_option(accepted, "TypeScript", kPackageOptions);
    if (!embed) return embed;
    // Only an explicit package option is checked here; generate_ts checks the name again once a
    // missing option has defaulted to the program's name.
    if (const auto package = accepted.find("package"); package != accepted.end()) {
        if (auto checked = check_npm_package(std::string(package->second)); !checked)
            return std::unexpected(checked.error());
    }
    // npm takes any text here and refuses it only when the package is packed or installed.
    if (const auto version = accepted.find("version");
        version != accepted.end() && !is_npm_version(version->second)) {
        return std::unexpected(error::configuration(
            fmt::format("`{}` is not a version npm accepts: use a SemVer version such as 1.2.0 "
                        "or 1.2.0-rc.1 (option `version`)",
                        version->second)));
    }
    return embed;
}

}  // namespace

// Examples: "left-pad" and "@scope/pkg" pass; "Pkg" (upper case), "_x", ".x" and "@scope" (no
// slash) fail.
bool is_npm_package_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxPackageNameBytes) return false;
    if (name == "node_modules" || name == "favicon.ico") return false;
    // One part, or "@scope/part"; each part is URL-safe and starts with neither "." nor "_".
    const auto valid_part = [](std::string_view part) {
        return !part.empty() && part.front() != '_' && part.front() != '.' &&
               std::all_of(part.begin(), part.end(), [](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
               });
    };
    if (!name.starts_with('@')) return valid_part(name);
    const std::size_t slash = name.find('/');
    // The slash is checked for npos before either substr runs. "@/x" fails on its empty scope, and
    // "@a/b/c" fails because its second part contains '/'.
    return slash != std::string_view::npos && valid_part(name.substr(1, slash - 1)) &&
           valid_part(name.substr(slash + 1));
}

std::string ts_package_json(const GenerateRequest& request, std::string_view package,
                            std::string_view version) {
    std::string out;
    platform::json::Writer w(out, platform::json::Layout::Pretty);
    // Keys are written in alphabetical order, so the manifest text is the same for the same
    // request.
    w.begin_object();
    w.key("dependencies");
    w.begin_object();
    w.key("vorpa-ts");
    w.string(support_dependency(request.runtime));
    w.end_object();
    w.key("description");
    w.string(fmt::format("The Lean program {} (generated by vorpa {})", request.program.name,
                         request.runtime.version));
    w.key("engines");
    w.begin_object();
    w.key("node");
    w.string(">=20");
    w.end_object();
    w.key("exports");
    w.begin_object();
    w.key(".");
    w.begin_object();
    w.key("default");
    w.string("./index.js");
    w.key("types");
    w.string("./index.d.ts");
    w.end_object();
    w.end_object();
    w.key("files");
    w.begin_array();
    // The "files" list names what npm packs, so an artifact left out of it is not published with
    // the package.
    for (const char* file : {"index.js", "index.d.ts", "program.wasm", "assurance.json"})
        w.string(file);
    w.end_array();
    w.key("main");
    w.string("./index.js");
    w.key("name");
    w.string(package);
    w.key("type");
    w.string("module");
    w.key("types");
    w.string("./index.d.ts");
    w.key("version");
    w.string(version);
    w.end_object();
    // The writer's status is read once after the whole document; a failure here can only come from
    // a text that is not UTF-8.
    if (!w.status()) panic("the texts of a generate request are UTF-8");
    return out;
}

std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate_ts(
    const GenerateRequest& request) {
    const auto embed = read_ts_options(request.options);
    if (!embed) return error::failure(embed.error());
    const auto option = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = request.options.find(name);
        if (found == request.options.end()) return std::nullopt;
        return found->second;
    };
    // Without the option, the package is named after the program's name in ASCII lower case.
    const std::string package = option("package").value_or(ascii_lower(request.program.name));
    // Repeated here because read_ts_options never sees the default name, which may still be
    // refused, for example a program named Crypto.
    if (auto checked = check_npm_package(package); !checked) return error::failure(checked.error());
    // The class is named from the program's name alone, whatever the package is called.
    const std::string class_name = ts_type_identifier(std::vector{request.program.name});
    const auto bindings = check_extern_types(request);
    if (!bindings) return error::failure(bindings.error());
    TsExternTypes extern_types;
    std::vector<std::string> packages;
    // Each bound extern type adds its package name, repeats included, and the aliases are derived
    // from that list.
    for (const auto& [position, extern_type] : *bindings) {
        extern_types.emplace(position, *extern_type);
        packages.push_back(extern_type->package);
    }
    const TsImportAliases aliases = host::extern_package_aliases(packages, host::kTsAliasPrefix);
    const auto model = build_ts_model(request.boundary, class_name, extern_types, aliases);
    if (!model) return error::failure(model.error());

    const TsWriterContext context{request, *model, extern_types, aliases};
    GeneratedFiles files;
    files["index.js"] = write_index_js(context);
    files["index.d.ts"] = write_index_dts(context);
    // With `embed` on, no package.json is written, so there is no version to compute.
    if (!*embed) {
        const std::string version = option("version").value_or(
            content_version(request, support_dependency(request.runtime), files));
        files["package.json"] = ts_package_json(request, package, version);
    }
    return files;
}

// Registers the generator under "ts", with read_ts_options wrapped as its options check.
constinit const Generator kTsGenerator{"ts", generate_ts, options_check<read_ts_options>, true};

}  // namespace vorpa::codegen::ts

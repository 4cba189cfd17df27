/*
 * Reads the project's TOML configuration into a ProjectFile. Each table is described by a
 * function-local static Record that ties TOML keys to struct members, gives each a value reader
 * and says whether the key must appear. read_record walks the parsed document through these
 * records, and project_file_record nests the others. parse_project_file runs its checks in order:
 * UTF-8, nesting depth, TOML syntax, record reading and plug-in names, and then notes where each
 * rust-externs mapping stands. An unreadable or non-UTF-8 text gives an I/O error; every other
 * failure gives InvalidConfiguration, prefixed with the file's shown name.
 */
#include "config/load_project_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "config/generator_name.h"
#include "config/toml_nesting.h"
#include "config/toml_reading.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace vorpa::config {
namespace {

using namespace toml_reading;

// Captures the record by reference, which holds because every record passed here is a
// function-local static that outlives the returned reader.
template <class T>
auto record_reader(const Record<T>& record) {
    return [&record](const toml::node& node) { return read_record(node, record); };
}

// Both keys are Need::Required, so an extern-type table that lacks package or name fails to read.
const Record<ExternType>& extern_type_record() {
    static const Record<ExternType> record{
        "ExternType",
        {
            field("package", &ExternType::package, read_string, Need::Required),
            field("name", &ExternType::name, read_string, Need::Required),
        }};
    return record;
}

const Record<Language>& language_record() {
    // extern-types maps each key to a nested table read through extern_type_record, so each value
    // needs both package and name.
    static const Record<Language> record{
        "Language",
        {
            field("out", &Language::out, read_path, Need::RequiredInArray),
            field("options", &Language::options,
                  [](const toml::node& node) { return read_map<std::string>(node, read_string); }),
            field("extern-types", &Language::extern_types,
                  [](const toml::node& node) {
                      return read_map<ExternType>(node, record_reader(extern_type_record()));
                  }),
        }};
    return record;
}

const Record<AssurancePolicy>& assurance_policy_record() {
    static const Record<AssurancePolicy> record{
        "AssurancePolicy",
        {
            field("require-claims", &AssurancePolicy::require_claims, read_string_list),
            field("forbid-assumptions", &AssurancePolicy::forbid_assumptions, read_string_list),
        }};
    return record;
}

// A named reader for a table of string values, shared by lean-options and by the rust-externs and
// extern-types keys of [rust].
Read<std::map<std::string, std::string>> read_string_map(const toml::node& node) {
    return read_map<std::string>(node, read_string);
}

const Record<LeanOptions>& lean_options_record() {
    using L = LeanOptions;
    // Keys are listed in the order write_json writes LeanOptions; max-errors uses read_u32 to
    // match the member's 32-bit type, and the limits use read_u64.
    static const Record<LeanOptions> record{
        "LeanOptions",
        {
            field("root-modules", &L::root_modules, read_string_list),
            field("exports", &L::exports, read_string_list),
            field("export-modules", &L::export_modules, read_string_list),
            field("assurance-modules", &L::assurance_modules, read_string_list),
            field("name", &L::name, read_string),
            field("deny-sorry", &L::deny_sorry, read_bool),
            field("deny-axioms", &L::deny_axioms, read_bool),
            field("deny-unsafe", &L::deny_unsafe, read_bool),
            field("hermetic-worker-cache", &L::hermetic_worker_cache, read_bool),
            field("hermetic", &L::hermetic, read_bool),
            field("worker-timeout", &L::worker_timeout, read_u64),
            field("worker-cpu-limit", &L::worker_cpu_limit, read_u64),
            field("worker-memory-limit", &L::worker_memory_limit, read_u64),
            field("install-toolchain", &L::install_toolchain, read_bool),
            field("toolchain-dir", &L::toolchain_dir, read_path),
            field("lean-options", &L::lean_options, read_string_map),
            field("max-errors", &L::max_errors, read_u32),
        }};
    return record;
}

// A value that is not a string fails inside read_string; a string fails unless it equals mode_word
// of PureRust or LeanOracle, and the message lists both accepted words at the node's source
// position.
Read<Mode> read_mode(const toml::node& node) {
    VORPA_TRY_ASSIGN(word, read_string(node));
    for (const Mode mode : {Mode::PureRust, Mode::LeanOracle}) {
        if (word == mode_word(mode)) return mode;
    }
    return std::unexpected(
        ReadingError{fmt::format("unknown variant `{}`, expected `{}` or `{}`", word,
                                 mode_word(Mode::PureRust), mode_word(Mode::LeanOracle)),
                     node.source()});
}

// Both keys are required, so each attribute table must name a path and the attribute.
const Record<Attribute>& attribute_record() {
    static const Record<Attribute> record{
        "Attribute",
        {
            field("path", &Attribute::path, read_string, Need::Required),
            field("attribute", &Attribute::attribute, read_string, Need::Required),
        }};
    return record;
}

// A list of attribute tables, each read through attribute_record, for the four *-attributes keys
// of [rust].
Read<std::vector<Attribute>> read_attributes(const toml::node& node) {
    return read_list<Attribute>(node, record_reader(attribute_record()));
}

const Record<RustOptions>& rust_options_record() {
    using R = RustOptions;
    // Only mode is read through a dedicated reader; the rest reuse the shared string, map, list,
    // set, bool and path readers.
    static const Record<RustOptions> record{
        "RustOptions",
        {
            field("mode", &R::mode, read_mode),
            field("rust-externs", &R::rust_externs, read_string_map),
            field("extern-types", &R::extern_types, read_string_map),
            field("type-attributes", &R::type_attributes, read_attributes),
            field("struct-attributes", &R::struct_attributes, read_attributes),
            field("enum-attributes", &R::enum_attributes, read_attributes),
            field("field-attributes", &R::field_attributes, read_attributes),
            field("skip-debug", &R::skip_debug, read_string_set),
            field("disable-comments", &R::disable_comments, read_string_set),
            field("embed-sources", &R::embed_sources, read_bool),
            field("facade-namespace", &R::facade_namespace, read_string),
            field("out-dir", &R::out_dir, read_path),
            field("emit-rerun-if-changed", &R::emit_rerun_if_changed, read_bool),
        }};
    return record;
}

const Record<ProjectFile>& project_file_record() {
    using P = ProjectFile;
    // One language reader, built once, serves the five built-in language tables and every entry of
    // plugins, so a plug-in's table takes the same keys as [ts] or [go].
    static const auto language = record_reader(language_record());
    static const Record<ProjectFile> record{
        "ProjectFile",
        {
            field("project", &P::project, read_path, Need::Required),
            field("lean", &P::lean, record_reader(lean_options_record())),
            field("rust", &P::rust, record_reader(rust_options_record())),
            field("assurance", &P::assurance, record_reader(assurance_policy_record())),
            field("c", &P::c, language),
            field("go", &P::go, language),
            field("python", &P::python, language),
            field("swift", &P::swift, language),
            field("ts", &P::ts, language),
            field("plugins", &P::plugins,
                  [](const toml::node& node) { return read_map<Language>(node, language); }),
        }};
    return record;
}

// Prefixes the message with the file's shown name: shown "conf.toml" and message "m" give
// "conf.toml: m".
error::DriverError configuration_error(const std::string& shown, std::string message) {
    return error::DriverError::InvalidConfiguration{fmt::format("{}: {}", shown, message)};
}

// Plug-ins that would shadow a built-in generator, or that could not name a program.
error::Result<void> check_plugin_names(const ProjectFile& file, const std::string& shown) {
    // rust is listed too, though it is configured through [rust] rather than a Language table, so
    // a plug-in cannot take that name either.
    static constexpr std::array<std::string_view, 6> kBuiltIn = {"c",     "go", "python",
                                                                 "swift", "ts", "rust"};
    for (const auto& [name, plugin] : file.plugins) {
        // The check stops at the first plug-in that fails, whether by a built-in name or by an
        // invalid name.
        if (std::find(kBuiltIn.begin(), kBuiltIn.end(), name) != kBuiltIn.end()) {
            return std::unexpected(configuration_error(
                shown, fmt::format("`{}` is a built-in generator, configured in its own [{}] "
                                   "table, not as a plugin",
                                   name, name)));
        }
        // check_generator_name's error is returned as it stands, without the shown-name prefix.
        if (auto valid = check_generator_name(name); !valid) return valid;
    }
    return {};
}

// Where each `rust-externs` mapping stands in the file, for the messages about a mapping.
std::map<std::string, std::string> rust_extern_origins(const toml::table& document,
                                                       const std::string& shown) {
    std::map<std::string, std::string> origins;
    // Indexing a missing [rust] table or rust-externs key gives an empty node view, so as_table
    // yields null and the map stays empty.
    const toml::table* externs = document["rust"]["rust-externs"].as_table();
    if (externs == nullptr) return origins;
    for (const auto& [key, value] : *externs) {
        origins.emplace(std::string(key.str()),
                        fmt::format("the mapping on line {} of {} ([rust] rust-externs)",
                                    key.source().begin.line, shown));
    }
    return origins;
}

}  // namespace

error::Result<ProjectFile> parse_project_file(std::string_view text, const std::string& shown) {
    // Checked before parsing, so text that is not UTF-8 is reported as a failed read rather than
    // as a configuration error.
    if (!platform::is_utf8(text)) {
        return std::unexpected(error::DriverError::io_message(
            "cannot read " + shown, "stream did not contain valid UTF-8"));
    }
    // Nesting is checked on the raw text before toml::parse sees it, and its message is rendered
    // at the reported position.
    if (auto deep = check_nesting(text); deep) {
        return std::unexpected(
            configuration_error(shown, render(text, deep->where, deep->message)));
    }

    toml::table document;
    try {
        // toml::parse reports a syntax error by throwing parse_error, which is turned into a
        // message rendered at the error's source position.
        document = toml::parse(text, shown);
    } catch (const toml::parse_error& error) {
        return std::unexpected(
            configuration_error(shown, render(text, error.source(), error.description())));
    }

    // A reading error carries its source position, so the message is rendered against the original
    // text just as a syntax error is.
    auto file = read_record(document, project_file_record());
    if (!file) {
        return std::unexpected(
            configuration_error(shown, render(text, file.error().where, file.error().message)));
    }
    // Plug-in names are checked only after the whole file has been read.
    VORPA_TRY(check_plugin_names(*file, shown));
    // Origins come from the parsed document rather than from file, because the map read into
    // RustOptions keeps no source positions.
    file->rust.rust_extern_origins = rust_extern_origins(document, shown);
    return std::move(*file);
}

error::Result<ProjectFile> load_project_file(const std::filesystem::path& path) {
    // The lossy UTF-8 form of the path is used in every message, so a path that is not UTF-8 still
    // gives a printable name.
    const std::string shown = platform::utf8_lossy(path.native());
    // A failed or refused read becomes an I/O error naming the file; the size bound comes from
    // platform::kMaxSmallFileSize.
    auto text = platform::read_file(path, platform::kMaxSmallFileSize);
    if (!text) return std::unexpected(error::DriverError::io("cannot read " + shown, text.error()));
    return parse_project_file(*text, shown);
}

}  // namespace vorpa::config

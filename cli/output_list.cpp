/*
 * Builds the list of output directories for `vorpa generate` from the command-line output
 * arguments and the project file. `build_output_list` first gathers `--<language>_opt` values into
 * a per-language map, refusing "rust" and repeated keys. It then takes the outputs from the
 * command line, or from the configuration only when the command line names none. Next it merges
 * the configured options and extern types with the command line's, the command line winning per
 * key. Finally it refuses an empty list, options without an output, and nested or equal
 * directories, which `check_separate` finds.
 */
#include "cli/output_list.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "cli/configuration_error.h"
#include "driver/paths.h"
#include "error/try.h"

namespace vorpa::cli {
namespace {

using std::filesystem::path;

path absolute_against(const path& base, const path& dir) {
    // Example: base "/p" and dir "out" give "/p/out". "/q/out" stays as it is.
    return dir.is_absolute() ? dir : base / dir;
}

// The form in which two outputs are compared: "x/../out" and "out/" are the directory "out",
// and writing either would overwrite the other.
path comparable(const path& dir) {
    path normal = dir.lexically_normal();
    // "out/" normalises to "out/" with an empty filename, and its parent is "out". A root such as
    // "/" has no relative path and is kept.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

// Component by component, an equal path included.
bool lies_within(const path& inner, const path& outer) {
    // True when every component of `outer` starts `inner`. "/p/out" lies within "/p", but
    // "/p/outer" does not lie within "/p/out".
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first ==
           outer.end();
}

error::Result<void> check_separate(const OutputList& list) {
    // Each directory with the form in which it is shown.
    std::vector<std::pair<const path*, const path*>> dirs;
    if (list.rust_out) dirs.emplace_back(&*list.rust_out, &*list.rust_given);
    for (const OutputRequest& output : list.outputs)
        dirs.emplace_back(&output.dir, &output.given);

    std::vector<std::pair<path, const path*>> sorted;
    for (const auto& [dir, given] : dirs)
        sorted.emplace_back(comparable(*dir), given);
    // Paths compare component by component, so a directory sorts directly before everything inside
    // it. Anything sorting between a directory and one of its descendants lies within that
    // directory too, so checking adjacent pairs finds every overlap. The stable sort keeps equal
    // paths in given order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (lies_within(sorted[i].first, sorted[i - 1].first)) {
            return std::unexpected(invalid(fmt::format(
                "outputs must be in separate directories: {} and {} overlap",
                driver::display(*sorted[i - 1].second), driver::display(*sorted[i].second))));
        }
    }
    return {};
}

}  // namespace

error::Result<OutputList> build_output_list(const OutputArgs& output_args,
                                            const config::ProjectFile& file, const path& base_dir) {
    std::error_code error;
    // Fetched before anything else, so a failure here stops even a run that uses only configured
    // outputs.
    const path current = std::filesystem::current_path(error);
    if (error) {
        return std::unexpected(
            error::DriverError::io("cannot determine the current directory", error));
    }

    std::map<std::string, std::map<std::string, std::string>> option_map;
    for (const OutputOption& option : output_args.options) {
        if (option.language == "rust") {
            return std::unexpected(
                invalid("the Rust generator's settings are typed: set them in the [rust] table of "
                        "vorpa.toml"));
        }
        // A second value would silently replace the first.
        if (!option_map[option.language].emplace(option.key, option.value).second) {
            return std::unexpected(invalid(fmt::format("--{}_opt gives the option `{}` twice",
                                                       option.language, option.key)));
        }
    }

    OutputList list;
    // Any command-line output replaces all configured outputs, including a configured Rust output.
    if (!output_args.outputs.empty()) {
        std::set<std::string> seen;
        for (const OutputArg& output : output_args.outputs) {
            if (output.language == "rust" ? list.rust_out.has_value()
                                          : !seen.insert(output.language).second) {
                return std::unexpected(
                    invalid(fmt::format("--{}_out is given twice", output.language)));
            }
            // Command-line directories are relative to the current directory. Configured ones are
            // relative to `base_dir`.
            path dir = absolute_against(current, output.directory);
            if (output.language == "rust") {
                list.rust_out = std::move(dir);
                list.rust_given = output.directory;
            } else {
                list.outputs.push_back(
                    OutputRequest{output.language, std::move(dir), output.directory, {}, {}});
            }
        }
    } else {
        if (file.rust.out_dir) {
            list.rust_out = absolute_against(base_dir, *file.rust.out_dir);
            list.rust_given = *file.rust.out_dir;
        }
        // The configuration's language order becomes the build order.
        for (const auto& [language, table] : file.languages()) {
            if (!table->out) continue;
            list.outputs.push_back(OutputRequest{
                language, absolute_against(base_dir, *table->out), *table->out, {}, {}});
        }
    }

    // Example: configured options {a=1, b=2} with `--x_opt a=3` give {a=3, b=2}. A language with
    // no table gets only the command-line options.
    for (OutputRequest& output : list.outputs) {
        if (const config::Language* table = file.language(output.language)) {
            output.options = table->options;
            output.extern_types = table->extern_types;
        }
        if (const auto given = option_map.find(output.language); given != option_map.end()) {
            for (const auto& [key, value] : given->second)
                output.options[key] = value;
        }
    }

    if (!list.rust_out && list.outputs.empty()) {
        return std::unexpected(
            invalid("nothing to generate: pass --<language>_out=DIR, or set `out` of a language "
                    "or `out-dir` of [rust] in vorpa.toml"));
    }

    // Checked against the final list. An option for a configured language is refused when
    // command-line outputs replaced the configuration.
    for (const auto& [language, options] : option_map) {
        const bool has_output =
            std::any_of(list.outputs.begin(), list.outputs.end(),
                        [&](const OutputRequest& output) { return output.language == language; });
        if (!has_output) {
            return std::unexpected(invalid(
                fmt::format("--{}_opt is given without an output for {}", language, language)));
        }
    }

    VORPA_TRY(check_separate(list));
    return list;
}

}  // namespace vorpa::cli

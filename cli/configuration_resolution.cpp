/*
 * Turns the root options into a loaded project configuration, plus the directory that its relative
 * paths are read against, and derives the host build directories from that directory.
 * resolve_configuration picks the file first, then canonicalizes and loads it. Only after that
 * does it layer the command-line lists on top, so command-line entries always come after the
 * configured ones. project_directories is meant to be called with the resulting base_dir.
 */
#include "cli/configuration_resolution.h"

#include <system_error>

#include <fmt/format.h>

#include "config/load_project_file.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/text.h"

namespace vorpa::cli {
namespace {

std::string shown(const std::filesystem::path& path) {
    return platform::utf8_lossy(path.native());
}

error::DriverError both_given() {
    return error::DriverError::InvalidConfiguration{
        "give either a configuration file or --project, not both"};
}

// Symbolic links are followed: a linked vorpa.toml counts when it leads to a regular file.
bool is_configuration_file(const std::filesystem::path& candidate) {
    std::error_code error;
    // A failing status check, such as a missing file or a denied permission, counts as no file
    // rather than an error, so resolution falls through to --project.
    return std::filesystem::is_regular_file(candidate, error) && !error;
}

template <class Items>
void append(std::vector<std::string>& list, const Items& items) {
    list.insert(list.end(), items.begin(), items.end());
}

}  // namespace

error::Result<ResolvedConfiguration> resolve_configuration(const Options& options) {
    std::error_code error;
    // The error_code overload is used so that a failure becomes a DriverError instead of an
    // exception.
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) {
        return std::unexpected(
            error::DriverError::io("cannot determine the current directory", error));
    }

    ResolvedConfiguration resolved;
    std::optional<std::filesystem::path> file;
    if (options.config) {
        // --project conflicts both with an explicit --config and with a discovered ./vorpa.toml;
        // when there is no file, --project alone is required.
        if (options.project) return std::unexpected(both_given());
        file = *options.config;
    } else {
        std::filesystem::path candidate = current / "vorpa.toml";
        if (is_configuration_file(candidate)) {
            if (options.project) return std::unexpected(both_given());
            file = std::move(candidate);
        } else if (!options.project) {
            return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
                "no vorpa configuration: create {} or pass --project", shown(candidate))});
        }
    }

    if (file) {
        // Loading the canonical path fixes base_dir, e.g. --config ../a/vorpa.toml run from /w/b
        // loads /w/a/vorpa.toml and gives base_dir /w/a.
        auto canonical_file = driver::canonicalize(*file);
        if (!canonical_file) {
            return std::unexpected(
                error::DriverError::io("cannot resolve " + shown(*file), canonical_file.error()));
        }
        const std::filesystem::path& canonical = *canonical_file;
        VORPA_TRY_ASSIGN(loaded, config::load_project_file(canonical));
        resolved.base_dir = canonical.parent_path();
        resolved.file = std::move(loaded);
    } else {
        // A bare --project gets an otherwise default ProjectFile, read against the current
        // directory.
        resolved.base_dir = current;
        resolved.file.project = *options.project;
    }

    config::LeanOptions& lean = resolved.file.lean;
    // The lists are appended, not replaced: a configured root list [A] with --root B becomes [A,
    // B]; only the name is overridden.
    append(lean.root_modules, options.roots);
    append(lean.exports, options.exports);
    append(lean.export_modules, options.export_modules);
    append(lean.assurance_modules, options.assurance_modules);
    if (options.name) lean.name = options.name;
    return resolved;
}

driver::BuildContext project_directories(const std::filesystem::path& base_dir) {
    const std::filesystem::path dot_vorpa = base_dir / ".vorpa";
    return driver::BuildContext::for_host(base_dir, dot_vorpa / "out", dot_vorpa / "work");
}

}  // namespace vorpa::cli

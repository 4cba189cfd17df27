/*
 * Runs Lake builds for an analysis and holds them to leaving the project's configuration
 * untouched: digests are taken before and after each build, and any difference fails it, named by
 * changed_files. read_lake_manifest gathers the project and package directories from the manifest,
 * canonicalizes, sorts and dedups them, locks them all, and then calls lake_build_project once or
 * twice while the locks are held.
 */
#include "driver/lake_build.h"

#include <algorithm>

#include <fmt/format.h>

#include "driver/build_lock.h"
#include "driver/config_digests.h"
#include "driver/lake_manifest.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vorpa::driver {
namespace {

bool contains(const std::vector<ConfigDigest>& digests, const ConfigDigest& digest) {
    // Equality covers both path and digest, so a file whose bytes changed is not found here.
    return std::ranges::find(digests, digest) != digests.end();
}

bool contains_path(const std::vector<ConfigDigest>& digests, const std::filesystem::path& path) {
    return std::ranges::any_of(digests, [&](const ConfigDigest& d) { return d.path == path; });
}

// The configuration files that a build changed: those it wrote or created, in the order of
// the fixed list, then those it deleted.
std::string changed_files(const std::vector<ConfigDigest>& before,
                          const std::vector<ConfigDigest>& after) {
    std::string changed;
    const auto add = [&](const ConfigDigest& digest) {
        if (!changed.empty()) changed += ", ";
        changed += display(digest.path);
    };
    // For example, rewriting lakefile.lean and deleting lake-manifest.json lists
    // "<root>/lakefile.lean, <root>/lake-manifest.json": the first loop catches the new digest,
    // the second the missing path.
    for (const ConfigDigest& digest : after) {
        if (!contains(before, digest)) add(digest);
    }
    for (const ConfigDigest& digest : before) {
        if (!contains_path(after, digest.path)) add(digest);
    }
    return changed;
}

}  // namespace

error::Result<void> lake_build_project(const std::filesystem::path& lake,
                                       const std::filesystem::path& project_root,
                                       std::span<const std::string> modules, bool no_cache) {
    // Taken before the command is built, so an unreadable configuration file stops the run before
    // Lake starts.
    VORPA_TRY_ASSIGN(before, project_config_digests(project_root));

    platform::Command command(lake);
    command.arg("build");
    if (no_cache) command.arg("--no-cache");
    // Each module becomes one argument, e.g. "+Foo.Bar"; with none the command is plain `lake
    // build`.
    for (const std::string& module : modules)
        command.arg("+" + module);
    command.current_dir(project_root);
    for (const std::string_view name : kLakeBuildRemovedVariables) {
        command.env_remove(std::string(name));
    }
    const auto ran = platform::run(command);
    if (!ran) return std::unexpected(error::DriverError::io("cannot run lake", ran.error()));
    // Standard output then standard error, each decoded with invalid UTF-8 replaced; they are
    // joined, not interleaved.
    std::string output = platform::utf8_lossy(ran->out) + platform::utf8_lossy(ran->err);

    VORPA_TRY_ASSIGN(after, project_config_digests(project_root));
    // The configuration check comes before the exit status, so a build that both failed and
    // changed files reports the change.
    if (after != before) {
        return std::unexpected(error::DriverError::InvalidProject{fmt::format(
            "Lake modified the project configuration during the build ({}); vorpa builds must "
            "not change project files",
            changed_files(before, after))});
    }
    if (!ran->status.success())
        return std::unexpected(error::DriverError::Elaboration{std::move(output)});
    return {};
}

error::Result<void> read_lake_manifest(const Toolchain& toolchain,
                                       const std::filesystem::path& project_root,
                                       const std::optional<std::vector<std::string>>& root_modules,
                                       std::span<const std::string> assurance_modules,
                                       bool no_cache) {
    const std::filesystem::path manifest_path = project_root / "lake-manifest.json";
    const auto bytes = platform::read_file(manifest_path, platform::kMaxSmallFileSize);
    if (!bytes) {
        return std::unexpected(
            error::DriverError::io("cannot read " + display(manifest_path), bytes.error()));
    }
    const auto manifest = LakeManifest::from_json(*bytes);
    if (!manifest) {
        return std::unexpected(error::DriverError::InvalidProject{
            fmt::format("{} is not a valid Lake manifest: {}", display(manifest_path),
                        manifest.error().text())});
    }

    std::vector<std::filesystem::path> directories{project_root};
    VORPA_TRY_ASSIGN(
        packages,
        lake_package_dirs(*manifest, packages_directory(*manifest, project_root), project_root));
    for (const PackageDirectory& package : packages)
        directories.push_back(package.directory);

    for (std::filesystem::path& directory : directories) {
        // Canonical paths give one text per directory, so a package reached through a link or
        // through ".." dedups with the root or another package.
        auto canonical = canonicalize(directory);
        if (!canonical) {
            return std::unexpected(
                error::DriverError::io("cannot resolve " + display(directory), canonical.error()));
        }
        directory = *std::move(canonical);
    }
    // One order for every process, so that two builds never hold locks the other waits for.
    std::ranges::sort(directories);
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());

    // Held until the builds below have finished, so that no other build shares a directory.
    const auto locks = lock_build_directories(directories);
    if (!locks) return std::unexpected(locks.error());

    if (root_modules) {
        // With root modules one build covers both lists; roots {A} and assurance {B} run `lake
        // build +A +B`.
        std::vector<std::string> modules = *root_modules;
        modules.insert(modules.end(), assurance_modules.begin(), assurance_modules.end());
        return lake_build_project(toolchain.lake, project_root, modules, no_cache);
    }
    // Without root modules the default-target build runs first and the assurance build only after
    // it succeeds; an empty assurance list skips the second call, which would otherwise be plain
    // `lake build` again.
    if (auto built = lake_build_project(toolchain.lake, project_root, {}, no_cache); !built) {
        return built;
    }
    if (assurance_modules.empty()) return {};
    return lake_build_project(toolchain.lake, project_root, assurance_modules, no_cache);
}

}  // namespace vorpa::driver

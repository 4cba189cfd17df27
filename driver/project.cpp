/*
 * Turns a project path and the `[lean]` settings into a LeanProject. The path is made absolute and
 * canonicalized, the toolchain pin is read and the Lake layout is checked. The program name,
 * toolchain, worker cache and the output and work paths are then derived from these.
 * register_program_name is a separate step: it uses a process-wide, mutex-guarded map from output
 * directory to project root, so that two roots generating into the same directory are refused,
 * even across threads.
 */
#include "driver/project.h"

#include <map>
#include <mutex>

#include <fmt/format.h>

#include "driver/lake_manifest.h"
#include "driver/paths.h"
#include "driver/worker_cache.h"
#include "driver/worker_identity.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace vorpa::driver {
namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Program names become directory names and generated identifiers.
bool is_valid_program_name(std::string_view name) {
    // Only ASCII letters, digits, `_` and `-` are accepted, and the first character may not be a
    // digit or `-`. So "my-prog_2" and "_x" pass, while "2prog", "-x", "" and any non-ASCII byte
    // fail.
    if (name.empty() || is_ascii_digit(name.front()) || name.front() == '-') return false;
    for (const char c : name) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_' && c != '-') return false;
    }
    return true;
}

bool names_directory(const std::filesystem::path& path) {
    // A failed query, such as a permission error, reads as "not a directory".
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

bool names_regular_file(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

struct ProgramRegistry {
    std::mutex mutex;
    std::map<std::filesystem::path, std::filesystem::path> roots;  // by output directory
};

// A function-local static is built once on first use, thread-safely, and lasts for the process.
ProgramRegistry& program_registry() {
    static ProgramRegistry registry;
    return registry;
}

}  // namespace

error::Result<std::string> find_lake_project(const std::filesystem::path& root) {
    if (!names_regular_file(root / "lakefile.toml") &&
        !names_regular_file(root / "lakefile.lean")) {
        return std::unexpected(error::DriverError::InvalidProject{
            fmt::format("{} has neither lakefile.toml nor lakefile.lean", display(root))});
    }
    const std::filesystem::path manifest_path = root / "lake-manifest.json";
    const auto bytes = platform::read_file(manifest_path, platform::kMaxSmallFileSize);
    // Only an oversized manifest is reported as an I/O error; every other read failure is reported
    // as a missing manifest.
    if (!bytes && bytes.error() == std::errc::file_too_large) {
        return std::unexpected(
            error::DriverError::io("cannot read " + display(manifest_path), bytes.error()));
    }
    if (!bytes) {
        return std::unexpected(error::DriverError::InvalidProject{
            fmt::format("{} is missing; run `lake update` once and commit the manifest",
                        display(manifest_path))});
    }
    auto manifest = LakeManifest::from_json(*bytes);
    if (!manifest) {
        return std::unexpected(error::DriverError::InvalidProject{
            fmt::format("{} is not a valid Lake manifest: {}", display(manifest_path),
                        manifest.error().text())});
    }
    // Package directories are worked out from the manifest and its packages directory under the
    // root. Each must already exist, since nothing is fetched here.
    VORPA_TRY_ASSIGN(packages,
                     lake_package_dirs(*manifest, packages_directory(*manifest, root), root));
    for (const PackageDirectory& package : packages) {
        if (!names_directory(package.directory)) {
            return std::unexpected(error::DriverError::InvalidProject{fmt::format(
                "dependency {} is not materialized at {}; fetch it explicitly with `lake update` "
                "or `vorpa setup` — builds never fetch dependencies",
                package.name, display(package.directory))});
        }
    }
    return std::move(manifest->name);
}

error::Result<LeanProject> resolve_project(const config::LeanOptions& settings,
                                           const std::filesystem::path& project_path,
                                           const BuildContext& context) {
    // A relative path is joined to the context's base directory before it is canonicalized.
    const std::filesystem::path given =
        project_path.is_absolute() ? project_path : context.base_dir / project_path;
    auto root = canonicalize(given);
    if (!root) {
        return std::unexpected(error::DriverError::io(
            "cannot resolve the Lean project " + display(given), root.error()));
    }
    // The toolchain pin is read before the Lake files are checked, so a problem with the pin is
    // reported first.
    VORPA_TRY_ASSIGN(pin, read_toolchain_pin(*root));
    VORPA_TRY_ASSIGN(package_name, find_lake_project(*root));

    // An explicit `name` setting wins over the Lake package name. The two messages below differ by
    // which of them was used, and only the package-name case points to the `name` setting.
    std::string name = settings.name.value_or(package_name);
    if (!is_valid_program_name(name)) {
        if (settings.name) {
            return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
                "the program name {} is invalid: use letters, digits, `_` and `-`, not starting "
                "with a digit or `-`",
                platform::quote_text(name))});
        }
        return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
            "the Lake package name {} cannot name the generated program (letters, digits, `_` "
            "and `-`, not starting with a digit or `-`); choose one with the `name` setting",
            platform::quote_text(name))});
    }

    VORPA_TRY_ASSIGN(toolchain,
                     resolve_toolchain(pin, settings.toolchain_dir, settings.install_toolchain));

    // The work and output directories are both keyed by the program name, so a valid name is
    // required before either is formed.
    std::filesystem::path work_dir = context.work_root / name;
    WorkerCache worker_cache{settings.hermetic_worker_cache, work_dir / "worker-cache"};
    // A hermetic cache stays under the work directory. Otherwise the shared workers directory
    // replaces it, and failing to find that directory fails the resolution.
    if (!worker_cache.hermetic) {
        VORPA_TRY_ASSIGN(shared, workers_dir());
        worker_cache.directory = std::move(shared);
    }
    std::string identity = worker_identity(toolchain, context.host);

    // The base directory is canonicalized too, so project_path relates two canonical paths.
    const auto base = canonicalize(context.base_dir);
    if (!base) {
        return std::unexpected(error::DriverError::io(
            "cannot resolve the package " + display(context.base_dir), base.error()));
    }
    std::string relative = relative_path(*base, *root);
    std::filesystem::path output_dir = context.output_root / name;

    return LeanProject{
        .worker_cache = std::move(worker_cache),
        .root = *std::move(root),
        .name = std::move(name),
        .output_dir = std::move(output_dir),
        .work_dir = std::move(work_dir),
        .toolchain = std::move(toolchain),
        .worker_identity = std::move(identity),
        .project_path = std::move(relative),
    };
}

error::Result<void> register_program_name(const LeanProject& project) {
    ProgramRegistry& registry = program_registry();
    const std::lock_guard lock(registry.mutex);
    // try_emplace inserts only when the output directory is new. An existing entry with the same
    // root is accepted, so registering the same project twice succeeds.
    const auto [entry, inserted] = registry.roots.try_emplace(project.output_dir, project.root);
    if (!inserted && entry->second != project.root) {
        return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
            "the Lean projects {} and {} would both generate the program `{}`; give one another "
            "name with the `name` setting",
            display(entry->second), display(project.root), project.name)});
    }
    entry->second = project.root;
    return {};
}

}  // namespace vorpa::driver

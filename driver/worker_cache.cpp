/*
 * Keeps one built Lean worker per identity in a cache directory and either reuses or rebuilds it.
 * ensure_worker takes a per-identity file lock, then installed_worker recomputes the expected
 * metadata, including a BLAKE3 digest of the executable, and compares it with metadata.json. On
 * any mismatch build_worker writes the embedded sources into a pid-suffixed temporary directory,
 * runs lake build there with Lean-related variables removed, writes fresh metadata and renames the
 * whole directory into place.
 */
#include "driver/worker_cache.h"

#include <unistd.h>

#include <fmt/format.h>

#include "driver/paths.h"
#include "driver/worker_identity.h"
#include "driver/worker_metadata.h"
#include "error/try.h"
#include "platform/digest.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace vorpa::driver {
namespace {

std::filesystem::path executable_in(const std::filesystem::path& directory) {
    return directory / ".lake" / "build" / "bin" / "vorpa-worker";
}

// Follows links, and any error, such as a missing file, yields false.
bool is_file_following_links(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// The installed worker when it is what this identity must be now; nothing when it is absent
// or stale.
error::Result<std::optional<Worker>> installed_worker(const std::filesystem::path& worker_dir,
                                                      std::string_view identity,
                                                      const Toolchain& toolchain,
                                                      std::string_view host_triple) {
    const std::filesystem::path executable = executable_in(worker_dir);
    const std::filesystem::path metadata_path = worker_dir / "metadata.json";
    if (!is_file_following_links(metadata_path) || !is_file_following_links(executable))
        return std::nullopt;
    // Unreadable metadata only makes the worker stale.
    std::optional<Metadata> metadata;
    if (const auto text = platform::read_file(metadata_path, platform::kMaxSmallFileSize)) {
        // A failed read leaves metadata empty, which compares unequal to expected, so the worker
        // is treated as stale.
        metadata = Metadata::from_json(*text);
    }
    // The executable is hashed on every call, so that one changed on disk is never run.
    const auto bytes = platform::read_file(executable);
    if (!bytes) {
        return std::unexpected(
            error::DriverError::io("cannot read " + display(executable), bytes.error()));
    }
    // Expected metadata is rebuilt from the current identity, toolchain, host triple and
    // executable digest, so a change in any of them makes the installed worker stale.
    const Metadata expected =
        expected_metadata(identity, toolchain, host_triple, platform::blake3_hex(*bytes));
    if (metadata != expected) return std::nullopt;
    return Worker{executable, std::string(identity)};
}

error::Result<void> write_sources(const std::filesystem::path& build_dir) {
    for (const WorkerSource& source : worker_sources()) {
        const std::filesystem::path file = build_dir / std::string(source.path);
        std::error_code error;
        // A source may sit in a nested directory, so parents are created for each file.
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            return std::unexpected(
                error::DriverError::io("cannot create " + display(build_dir), error));
        }
        if (auto written = platform::write_file(file, source.text); !written) {
            return std::unexpected(
                error::DriverError::io("cannot write " + display(file), written.error()));
        }
    }
    return {};
}

error::Result<void> run_lake_build(const Toolchain& toolchain,
                                   const std::filesystem::path& build_dir) {
    platform::Command command(toolchain.lake);
    command.arg("build").current_dir(build_dir);
    remove_lean_environment(command);
    const auto ran = platform::run(command);
    if (!ran) {
        return std::unexpected(
            error::DriverError::io("cannot run lake to build the Lean worker", ran.error()));
    }
    if (!ran->status.success()) {
        // Both captured streams, stdout first, form the failure's detail text.
        return std::unexpected(error::DriverError::CommandFailed{
            "lake build (vorpa worker)", ran->status.text(),
            platform::utf8_lossy(ran->out) + platform::utf8_lossy(ran->err)});
    }
    return {};
}

// Builds the worker in a fresh build directory and renames that into place, so that a
// worker directory only ever holds a complete build.
error::Result<Worker> build_worker(const std::filesystem::path& workers,
                                   const std::string& identity, const Toolchain& toolchain,
                                   std::string_view host_triple) {
    // Removing the old directory first is required: the rename below places build_dir at this path
    // and does not replace a non-empty directory.
    const std::filesystem::path worker_dir = workers / identity;
    // Whatever stands there goes, a link as a link: its target is not the cache's to remove.
    if (auto removed = platform::remove_tree(worker_dir); !removed) {
        return std::unexpected(error::DriverError::io(
            "cannot remove stale worker " + display(worker_dir), removed.error()));
    }
    // The pid keeps this temporary name distinct from one left by another process; a leftover from
    // an earlier run with this same pid is cleared next.
    const std::filesystem::path build_dir =
        workers / fmt::format("{}.tmp-{}", identity, ::getpid());
    if (auto removed = platform::remove_tree(build_dir); !removed) {
        return std::unexpected(
            error::DriverError::io("cannot remove " + display(build_dir), removed.error()));
    }
    VORPA_TRY(write_sources(build_dir));
    VORPA_TRY(run_lake_build(toolchain, build_dir));

    // Hashing here, before the rename, is sound because the rename moves this same file, and
    // metadata.json is written into build_dir so both appear at worker_dir in one step.
    const std::filesystem::path built_executable = executable_in(build_dir);
    const auto bytes = platform::read_file(built_executable);
    if (!bytes) {
        return std::unexpected(error::DriverError::io(
            "the worker build did not produce " + display(built_executable), bytes.error()));
    }
    const std::string metadata =
        expected_metadata(identity, toolchain, host_triple, platform::blake3_hex(*bytes)).to_json();
    if (auto written = platform::write_file(build_dir / "metadata.json", metadata); !written) {
        return std::unexpected(
            error::DriverError::io("cannot write worker metadata", written.error()));
    }

    std::error_code error;
    std::filesystem::rename(build_dir, worker_dir, error);
    if (error) {
        return std::unexpected(
            error::DriverError::io("cannot install worker into " + display(worker_dir), error));
    }
    return Worker{executable_in(worker_dir), identity};
}

}  // namespace

error::Result<std::filesystem::path> workers_dir() {
    VORPA_TRY_ASSIGN(root, cache_root());
    return root / "workers";
}

void remove_lean_environment(platform::Command& command) {
    for (const std::string_view name : kWorkerBuildRemovedVariables) {
        command.env_remove(std::string(name));
    }
}

error::Result<Worker> ensure_worker(const Toolchain& toolchain, const LeanProject& project,
                                    std::string_view host_triple) {
    const std::filesystem::path& workers = project.worker_cache.directory;
    std::error_code error;
    // The directory must exist before the lock file can be opened inside it.
    std::filesystem::create_directories(workers, error);
    if (error)
        return std::unexpected(error::DriverError::io("cannot create " + display(workers), error));

    const std::string identity = worker_identity(toolchain, host_triple);
    const std::filesystem::path lock_path = workers / (identity + ".lock");
    // One lock file per identity lets workers for different toolchains or hosts build in parallel
    // while callers of the same identity wait.
    auto lock = platform::FileLock::open(lock_path);
    if (!lock) {
        return std::unexpected(
            error::DriverError::io("cannot create " + display(lock_path), lock.error()));
    }
    // Held until `lock` is dropped, on every return below.
    if (auto locked = lock->lock(); !locked) {
        return std::unexpected(
            error::DriverError::io("cannot lock " + display(lock_path), locked.error()));
    }

    // Checking only after the lock is held means a worker that another process finished while this
    // one waited is reused instead of rebuilt.
    VORPA_TRY_ASSIGN(installed,
                     installed_worker(workers / identity, identity, toolchain, host_triple));
    if (installed) return *std::move(installed);
    return build_worker(workers, identity, toolchain, host_triple);
}

}  // namespace vorpa::driver

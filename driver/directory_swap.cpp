/*
 * Publishes a directory by building it in a hidden sibling and renaming it into place, after
 * renaming any old one to another sibling. Every sibling name carries the owning process id, so
 * clear_dead_leftovers can tell what ended runs left from what live runs own.
 * make_staging_directory comes first, then swap_in_directory takes the staging directory away;
 * replaceable_directory answers whether an existing directory may be given up at all.
 */
#include "driver/directory_swap.h"

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include "driver/paths.h"
#include "platform/fs.h"

namespace vorpa::driver {
namespace {

namespace fs = std::filesystem;

error::DriverError io(std::string_view verb, const fs::path& path, std::error_code error) {
    return error::DriverError::io(fmt::format("{} {}", verb, display(path)), error);
}

// Whether the process is gone: its id can be signalled by no one.
bool process_has_ended(pid_t pid) {
    // Signal 0 sends nothing and only checks the id; EPERM means the process exists under another
    // user, so only ESRCH counts as ended.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Creating beside an output fails for a reason of the output's place, which the user can change:
// said as such rather than as the staging folder's raw error.
error::DriverError cannot_create(const fs::path& dir, const fs::path& path, std::error_code error) {
    const std::string output = fmt::format("cannot write the output {}", display(dir));
    // The portable condition's number lets errno values be compared directly; any other failure
    // falls back to the raw I/O error.
    const int number = error.default_error_condition().value();
    if (number == EROFS) {
        return error::DriverError::io_message(
            output, "its file system is read-only; choose an output directory on a writable one");
    }
    if (number == EACCES || number == EPERM) {
        return error::DriverError::io_message(
            output, fmt::format("no permission to create {}; choose an output directory you can "
                                "write to",
                                display(path)));
    }
    return io("cannot create", path, error);
}

bool path_exists(const fs::path& path) {
    std::error_code error;
    // symlink_status makes a dangling link at the path count as present; an error from the query
    // counts as absent.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

void clear_dead_leftovers(const fs::path& requested_dir, std::string_view marker) {
    const auto dir = stageable_directory(requested_dir);
    if (!dir) return;
    const std::string name = display(dir->filename());
    std::error_code error;
    // An unreadable parent, or an error mid-listing, ends the scan quietly, as clearing is best
    // effort.
    for (fs::directory_iterator entries(dir->parent_path(), error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string entry = entries->path().filename().string();
        for (const std::string_view what : {"vorpa-staging", "vorpa-previous"}) {
            const std::string prefix = fmt::format(".{}.{}-", name, what);
            if (!entry.starts_with(prefix)) continue;
            // For name "out", ".out.vorpa-staging-4242" leaves "4242"; the whole tail must parse
            // as a positive id of another process that has ended, or the entry is left alone.
            const std::string_view digits = std::string_view(entry).substr(prefix.size());
            pid_t pid = 0;
            const auto [rest, parsed] =
                std::from_chars(digits.data(), digits.data() + digits.size(), pid);
            if (parsed != std::errc() || rest != digits.data() + digits.size() || pid <= 0 ||
                pid == ::getpid() || !process_has_ended(pid)) {
                continue;
            }
            // A run killed between its two renames left the previous output aside and none
            // in its place: that one is put back, not lost.
            if (what == "vorpa-previous" && !path_exists(*dir) &&
                path_exists(entries->path() / marker)) {
                std::error_code ignored;
                fs::rename(entries->path(), *dir, ignored);
                if (!ignored) continue;
            }
            (void)platform::remove_tree(entries->path());  // a later run tries again
        }
    }
}

std::optional<fs::path> stageable_directory(const fs::path& dir) {
    fs::path named = dir;
    // A trailing separator ("out/") leaves an empty filename, so the last real component is taken
    // from the parent.
    if (!named.has_filename()) named = named.parent_path();
    if (named.empty() || !named.has_filename() || named.filename() == "." ||
        named.filename() == "..") {
        return std::nullopt;
    }
    // A bare name ("d2") lies in the current directory, as "./d2" does.
    if (!named.has_parent_path()) return fs::path(".") / named;
    return named;
}

fs::path beside(const fs::path& dir, std::string_view what) {
    // For "build/out", "vorpa-staging" and process 4242 this is "build/.out.vorpa-staging-4242",
    // in the same parent as dir, so the later rename into place stays within one directory.
    return dir.parent_path() / fmt::format(".{}.{}-{}", display(dir.filename()), what, ::getpid());
}

error::Result<fs::path> make_staging_directory(const fs::path& dir, std::string_view marker) {
    const fs::path parent = dir.parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return std::unexpected(cannot_create(dir, parent, error));
    // Clearing runs before staging so that a set-aside output of a killed run is restored into dir
    // rather than left hidden.
    clear_dead_leftovers(dir, marker);
    const fs::path staging = beside(dir, "vorpa-staging");
    if (path_exists(staging)) {
        if (auto removed = platform::remove_tree(staging); !removed) {
            return std::unexpected(io("cannot clear", staging, removed.error()));
        }
    }
    fs::create_directory(staging, error);
    if (error) return std::unexpected(cannot_create(dir, staging, error));
    return staging;
}

error::Result<bool> replaceable_directory(const fs::path& dir, std::string_view marker) {
    if (!path_exists(dir)) return true;
    std::error_code error;
    // An error from this test is not returned: the listing below meets an unreadable dir and
    // reports it as a read error.
    if (fs::is_regular_file(dir / marker, error)) return true;
    fs::directory_iterator entries(dir, error);
    if (error) return std::unexpected(io("cannot read", dir, error));
    return entries == fs::directory_iterator();
}

error::Result<void> swap_in_directory(const fs::path& staging, const fs::path& dir,
                                      const std::function<void()>& between_renames) {
    const fs::path aside = beside(dir, "vorpa-previous");
    // An old set-aside directory of this pid is removed first, since renaming a directory onto a
    // non-empty one fails.
    if (path_exists(aside)) {
        if (auto removed = platform::remove_tree(aside); !removed) {
            return std::unexpected(io("cannot clear", aside, removed.error()));
        }
    }
    std::error_code error;
    const bool moved_aside = path_exists(dir);
    if (moved_aside) {
        fs::rename(dir, aside, error);
        if (error) return std::unexpected(io("cannot move aside", dir, error));
    }
    between_renames();
    fs::rename(staging, dir, error);
    if (error) {
        if (moved_aside) {
            std::error_code ignored;
            // Best effort: if this also fails, the old output keeps its set-aside name, and
            // clear_dead_leftovers restores it once this process has ended, provided it holds the
            // marker.
            fs::rename(aside, dir, ignored);
        }
        return std::unexpected(io("cannot publish", dir, error));
    }
    (void)platform::flush_directory(dir.parent_path());  // in place already; this hastens it
    if (moved_aside) {
        if (auto removed = platform::remove_tree(aside); !removed) {
            return std::unexpected(io("cannot remove", aside, removed.error()));
        }
    }
    return {};
}

}  // namespace vorpa::driver

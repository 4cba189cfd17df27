/*
 * Places archive entries under one destination using system calls relative to open descriptors.
 * EntryPlacer::open keeps a descriptor of the destination. Each placing method splits the entry
 * path into names and refuses roots and "..". It then reaches the parent with open_parent, removes
 * an earlier file or link with clear_place, and creates the entry relative to that parent
 * descriptor. Each directory on the way is opened with O_NOFOLLOW, so a link left by an earlier
 * entry ends the walk as an unsafe path. Failures come back as IoCause values that name the entry
 * path.
 */
#include "distribution/entry_placer.h"
#include "error/try.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vorpa::distribution {
namespace {

using platform::UniqueFd;

// The mode of directories that the placer creates itself, before the umask applies.
constexpr unsigned kDirectoryMode = 0755;

// The names of a "/"-separated path, leaving out empty names and ".".
std::vector<std::string_view> path_names(std::string_view path) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    // The `<=` runs the loop once more after the last "/" so that a final name is taken; for
    // example, "a//./b/" yields "a" and "b", with the empty names and "." dropped.
    while (start <= path.size()) {
        // find returns npos when no "/" remains, and min clamps that to the end of the path.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(name);
        start = end + 1;
    }
    return names;
}

// An entry path as its names, or nothing when it has a root or a ".." component.
std::optional<std::vector<std::string>> entry_names(std::string_view path) {
    // The root is checked before splitting because path_names drops the leading empty name and
    // would hide it.
    if (path.starts_with('/')) return std::nullopt;
    std::vector<std::string> names;
    for (const std::string_view name : path_names(path)) {
        // Any ".." refuses the whole path, even one like "a/../b" that would stay inside.
        if (name == "..") return std::nullopt;
        names.emplace_back(name);
    }
    return names;
}

error::IoCause unsafe_path(std::string_view path) {
    return {{}, fmt::format("the archive has an unsafe path {}", path)};
}

error::IoCause unsafe_link(std::string_view path, std::string_view target) {
    return {{}, fmt::format("the archive has an unsafe link {} -> {}", path, target)};
}

// Whether a link's target stays inside the destination when read from a directory
// `depth` levels below it.
bool link_target_stays_inside(std::string_view target, std::size_t depth) {
    // Empty and absolute targets are refused outright.
    if (target.empty() || target.starts_with('/')) return false;
    std::size_t climbs = 0;
    bool named = false;
    // At depth 1 (a link in "a/"), "../b" climbs once and passes, "../../b" climbs twice and
    // fails, and "b/../c" fails on the ".." that follows a name.
    for (const std::string_view name : path_names(target)) {
        if (name != "..") {
            named = true;
        } else if (named || ++climbs > depth) {
            // After a name, ".." would climb out of whatever that name turns out to be.
            return false;
        }
    }
    return true;
}

// The directory that holds an entry, opened without following links; missing directories
// are created when `create` is set.
std::expected<UniqueFd, error::IoCause> open_parent(int root, std::string_view path,
                                                    const std::vector<std::string>& names,
                                                    bool create) {
    // The root descriptor is duplicated so that resetting current on the way never closes root_.
    UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!current) return std::unexpected(entry_os_error(path));
    // Walks every name except the last, which is the entry itself.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const char* name = names[i].c_str();
        int next = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Only a missing directory is created; EEXIST from mkdirat is accepted, and the openat
        // that follows decides whether what exists can be used.
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.get(), name, kDirectoryMode) != 0 && errno != EEXIST) {
                return std::unexpected(entry_os_error(path));
            }
            // The retry keeps O_NOFOLLOW, so what exists now must be a real directory.
            next = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            struct stat status {};
            // ELOOP is O_NOFOLLOW meeting a link, and ENOTDIR on a name that fstatat shows to be a
            // link is the same case seen through O_DIRECTORY; both are reported as an unsafe path,
            // not as an OS error.
            if (errno == ELOOP ||
                (errno == ENOTDIR &&
                 ::fstatat(current.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(status.st_mode))) {
                return std::unexpected(unsafe_path(path));
            }
            return std::unexpected(entry_os_error(path));
        }
        // reset closes the previous directory descriptor once the next one is open.
        current.reset(next);
    }
    return current;
}

// Clears the place of a new file or link: an earlier file or link goes, a directory stays
// and is an error.
PlaceResult clear_place(int parent, const std::string& name, std::string_view path) {
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // An empty place is the usual case and needs no clearing.
        if (errno == ENOENT) return {};
        return std::unexpected(entry_os_error(path));
    }
    if (S_ISDIR(status.st_mode)) {
        // errno is set by hand so that entry_os_error gives the system's EISDIR text for the
        // conflict.
        errno = EISDIR;
        return std::unexpected(entry_os_error(path));
    }
    // The old entry is unlinked rather than written through, so a link at this place is removed
    // and never followed.
    if (::unlinkat(parent, name.c_str(), 0) != 0) return std::unexpected(entry_os_error(path));
    return {};
}

}  // namespace

error::IoCause entry_os_error(std::string_view path) {
    // errno is read when the cause is built, so this must run before any other call can change it.
    const error::IoCause cause{{errno, std::system_category()}, {}};
    return {{}, fmt::format("{}: {}", path, cause.text())};
}

std::expected<EntryPlacer, error::IoCause> EntryPlacer::open(
    const std::filesystem::path& destination) {
    // Unlike the directories of entries, the destination itself is opened with links followed.
    UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return std::unexpected(error::IoCause{{errno, std::system_category()}, {}});
    return EntryPlacer(std::move(root));
}

PlaceResult EntryPlacer::directory(std::string_view path) {
    const auto names = entry_names(path);
    // A path made only of "." and empty names leaves no names and is passed over without error.
    if (!names) return std::unexpected(unsafe_path(path));
    if (names->empty()) return {};
    VORPA_TRY_ASSIGN(parent, open_parent(root_.get(), path, *names, true));
    const char* name = names->back().c_str();
    // A new directory and an existing real directory (not a link to one) both count as success, so
    // a directory entry that repeats is harmless.
    if (::mkdirat(parent.get(), name, kDirectoryMode) == 0) return {};
    struct stat status {};
    if (errno == EEXIST && ::fstatat(parent.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode)) {
        return {};
    }
    return std::unexpected(entry_os_error(path));
}

PlaceResult EntryPlacer::file(std::string_view path, unsigned mode,
                              const WriteContent& write_content) {
    const auto names = entry_names(path);
    if (!names) return std::unexpected(unsafe_path(path));
    if (names->empty()) return {};
    VORPA_TRY_ASSIGN(parent, open_parent(root_.get(), path, *names, true));
    VORPA_TRY(clear_place(parent.get(), names->back(), path));
    // O_EXCL with O_NOFOLLOW makes creation fail rather than open whatever appeared after
    // clear_place; the file starts at 0600.
    const UniqueFd fd(::openat(parent.get(), names->back().c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(entry_os_error(path));
    VORPA_TRY(write_content(fd.get()));
    // fchmod runs only after write_content succeeds, so a failed write leaves the file at 0600
    // instead of its archive mode.
    if (::fchmod(fd.get(), mode & 0777) != 0) return std::unexpected(entry_os_error(path));
    return {};
}

PlaceResult EntryPlacer::symlink(std::string_view path, std::string_view target) {
    const auto names = entry_names(path);
    if (!names) return std::unexpected(unsafe_path(path));
    if (names->empty()) return {};
    // The depth is the count of directories above the link inside the destination: "a/b/l" has
    // depth 2, so its target may begin with at most two "..".
    if (!link_target_stays_inside(target, names->size() - 1)) {
        return std::unexpected(unsafe_link(path, target));
    }
    VORPA_TRY_ASSIGN(parent, open_parent(root_.get(), path, *names, true));
    VORPA_TRY(clear_place(parent.get(), names->back(), path));
    // symlinkat needs a NUL-terminated string, which a string_view does not guarantee.
    const std::string target_text(target);
    if (::symlinkat(target_text.c_str(), parent.get(), names->back().c_str()) != 0) {
        return std::unexpected(entry_os_error(path));
    }
    return {};
}

PlaceResult EntryPlacer::hard_link(std::string_view path, std::string_view target) {
    const auto names = entry_names(path);
    // Both paths are parsed before either is judged, and an unsafe entry path is reported before
    // an unsafe target.
    const auto target_names = entry_names(target);
    if (!names) return std::unexpected(unsafe_path(path));
    if (!target_names || target_names->empty()) {
        return std::unexpected(unsafe_link(path, target));
    }
    if (names->empty()) return {};
    // create is false because the target's directories must already exist, like its file.
    VORPA_TRY_ASSIGN(target_parent, open_parent(root_.get(), target, *target_names, false));
    struct stat existing {};
    if (::fstatat(target_parent.get(), target_names->back().c_str(), &existing,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(entry_os_error(target));
    }
    // A link to a link would carry a relative target into another directory.
    if (!S_ISREG(existing.st_mode)) {
        return std::unexpected(error::IoCause{
            {},
            fmt::format("the archive links {} to {}, which is not a regular file", path, target)});
    }
    VORPA_TRY_ASSIGN(parent, open_parent(root_.get(), path, *names, true));
    struct stat current {};
    // The same device and inode means the entry already is this file, as when one hard link is
    // listed twice; clearing it would unlink the target itself.
    if (::fstatat(parent.get(), names->back().c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
        current.st_dev == existing.st_dev && current.st_ino == existing.st_ino) {
        return {};  // already that file
    }
    VORPA_TRY(clear_place(parent.get(), names->back(), path));
    // linkat with flags 0 does not follow a link at the target, which matches the regular-file
    // check above.
    if (::linkat(target_parent.get(), target_names->back().c_str(), parent.get(),
                 names->back().c_str(), 0) != 0) {
        return std::unexpected(entry_os_error(path));
    }
    return {};
}

}  // namespace vorpa::distribution

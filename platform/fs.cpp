/*
 * Wraps POSIX file operations and reports failures as std::error_code: whole-file reads with a
 * size cap, an open that accepts only regular files, whole-file writes with an optional fsync, a
 * directory fsync, and removal of a tree. Both reads end in read_all, and read_regular_file is
 * open_regular_file followed by it. remove_tree opens the parent once; from there remove_entry_at
 * and remove_contents call each other down the tree. Each step names an entry relative to an open
 * directory descriptor rather than by path, so a link is unlinked instead of entered.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace vorpa::platform {
namespace {

// Declared ahead because it and remove_contents recurse into each other.
std::error_code remove_entry_at(int parent, const char* name);

// Removes everything inside the open directory, whose descriptor it takes over.
std::error_code remove_contents(int directory_fd) {
    // On success the DIR owns the descriptor and closedir releases it. On failure the descriptor
    // is still held here and is closed by hand.
    DIR* directory = ::fdopendir(directory_fd);
    if (directory == nullptr) {
        const std::error_code error = last_os_error();
        ::close(directory_fd);
        return error;
    }
    // The names are gathered before any is removed: removing entries while the directory is
    // being read may make it skip others.
    std::vector<std::string> names;
    std::error_code error;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            // readdir returns null both at the end and on an error. errno was zeroed before the
            // call, so only a real error leaves it set.
            if (errno != 0) error = last_os_error();
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        // The first failure stops the removal and leaves the remaining entries. A read error keeps
        // any entry from being removed.
        if (error) break;
        error = remove_entry_at(::dirfd(directory), name.c_str());
    }
    ::closedir(directory);
    return error;
}

std::error_code remove_entry_at(int parent, const char* name) {
    // Anything but a directory, a link to a directory included, goes with one unlink.
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return {};
    // Only EISDIR leads into the recursive branch; any other failure is returned as it is.
    if (errno != EISDIR) return last_os_error();
    // O_NOFOLLOW: should the directory have been replaced by a link in the meantime, opening
    // fails rather than entering the link's target.
    const int directory = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) return last_os_error();
    if (const std::error_code error = remove_contents(directory)) return error;
    // The directory can be removed only once it is empty. ENOENT here again means it vanished in
    // the meantime.
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return last_os_error();
    return {};
}

// Reads the open file to its end, refusing more than `max_size` bytes.
std::expected<std::string, std::error_code> read_all(const UniqueFd& fd, std::size_t max_size) {
    std::string bytes;
    std::array<char, 65536> buffer;
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n == 0) return bytes;
        if (n > 0) {
            // Written as a subtraction so nothing can wrap, since bytes.size() never exceeds
            // max_size here. With max_size 100 and 90 bytes held, a read of 20 gives 20 > 10 and
            // fails. The default cap of SIZE_MAX never trips.
            if (static_cast<std::size_t>(n) > max_size - bytes.size()) {
                return std::unexpected(std::make_error_code(std::errc::file_too_large));
            }
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
}

class FsErrorCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "vorpa.fs"; }
    // The category has the single code 1, so the message ignores its argument.
    std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

std::error_code not_a_regular_file() {
    // One static instance is used because error codes compare categories by address.
    static const FsErrorCategory category;
    return {1, category};
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      std::size_t max_size) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(last_os_error());
    return read_all(fd, max_size);
}

std::expected<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path) {
    // Looked at before opening: a socket cannot be opened at all. Opened without blocking,
    // should it have become a FIFO meanwhile: opening one that no one writes would wait.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::unexpected(last_os_error());
    if (!S_ISREG(status.st_mode)) return std::unexpected(not_a_regular_file());
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::unexpected(last_os_error());
    // The path may be swapped between stat and open, so fstat checks the file that was actually
    // opened.
    if (::fstat(fd.get(), &status) != 0) return std::unexpected(last_os_error());
    if (!S_ISREG(status.st_mode)) return std::unexpected(not_a_regular_file());
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Blocking mode is restored, so the descriptor handed out behaves like one opened normally.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(last_os_error());
    }
    return fd;
}

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_size) {
    const auto fd = open_regular_file(path);
    if (!fd) return std::unexpected(fd.error());
    return read_all(*fd, max_size);
}

std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                std::string_view bytes, Flush flush) {
    // A raw descriptor is used so that the final close's result can be checked below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_os_error());
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A partial write drops only what was written, and the loop writes the rest; a write cut
        // short by a signal is retried.
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            const std::error_code error = last_os_error();
            ::close(fd);
            return std::unexpected(error);
        }
    }
    if (flush == Flush::ToDisk && ::fsync(fd) != 0) {
        const std::error_code error = last_os_error();
        ::close(fd);
        return std::unexpected(error);
    }
    // A failed close can be the first report of a failed write.
    if (::close(fd) != 0) return std::unexpected(last_os_error());
    return {};
}

std::expected<void, std::error_code> flush_directory(const std::filesystem::path& directory) {
    const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::unexpected(last_os_error());
    if (::fsync(fd.get()) != 0) return std::unexpected(last_os_error());
    return {};
}

std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    // A trailing separator leaves no filename, so "a/b/" becomes "a/b" and "b" is the entry
    // removed.
    if (!target.has_filename()) target = target.parent_path();
    const std::string name = target.filename();
    // A root such as "/" ends up with an empty name. It and "." or ".." are refused, since none of
    // them can be unlinked by name from a parent.
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    // A bare name such as "build" is taken relative to the current directory.
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
    const UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd) {
        // A missing parent means the target is missing too, which is no error.
        if (errno == ENOENT) return {};
        return std::unexpected(last_os_error());
    }
    if (const std::error_code error = remove_entry_at(parent_fd.get(), name.c_str())) {
        return std::unexpected(error);
    }
    return {};
}

}  // namespace vorpa::platform

#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"

namespace vorpa::platform {
namespace {

std::error_code last_os_error() {
    return {errno, std::system_category()};
}

std::error_code remove_entry_at(int parent, const char* name);

// Removes everything inside the open directory, whose descriptor it takes over.
std::error_code remove_contents(int directory_fd) {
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
            if (errno != 0) error = last_os_error();
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        if (error) break;
        error = remove_entry_at(::dirfd(directory), name.c_str());
    }
    ::closedir(directory);
    return error;
}

std::error_code remove_entry_at(int parent, const char* name) {
    // Anything but a directory, a link to a directory included, goes with one unlink.
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return {};
    if (errno != EISDIR) return last_os_error();
    // O_NOFOLLOW: should the directory have been replaced by a link in the meantime, opening
    // fails rather than entering the link's target.
    const int directory = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) return last_os_error();
    if (const std::error_code error = remove_contents(directory)) return error;
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return last_os_error();
    return {};
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      std::size_t max_size) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(last_os_error());
    std::string bytes;
    std::array<char, 65536> buffer;
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n == 0) return bytes;
        if (n > 0) {
            if (static_cast<std::size_t>(n) > max_size - bytes.size()) {
                return std::unexpected(std::make_error_code(std::errc::file_too_large));
            }
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
}

std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_os_error());
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            const std::error_code error = last_os_error();
            ::close(fd);
            return std::unexpected(error);
        }
    }
    // A failed close can be the first report of a failed write.
    if (::close(fd) != 0) return std::unexpected(last_os_error());
    return {};
}

std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    if (!target.has_filename()) target = target.parent_path();
    const std::string name = target.filename();
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
    const UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd) {
        if (errno == ENOENT) return {};
        return std::unexpected(last_os_error());
    }
    if (const std::error_code error = remove_entry_at(parent_fd.get(), name.c_str())) {
        return std::unexpected(error);
    }
    return {};
}

}  // namespace vorpa::platform

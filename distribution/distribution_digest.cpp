#include "distribution/distribution_digest.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "driver/paths.h"
#include "platform/digest.h"
#include "platform/fs.h"

namespace vorpa::distribution {
namespace {

// What a digest line says of one entry: a file's SHA-256, or for a link, which is never
// followed, "link:" and the SHA-256 of its target text.
driver::Result<std::string> entry_digest(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) {
            return std::unexpected(driver::DriverError::io(
                fmt::format("cannot read {}", driver::display(path)), error));
        }
        return "link:" + platform::sha256_hex(target.native());
    }
    return sha256_file(path);
}

}  // namespace

driver::Result<std::optional<std::string>> distribution_digest(const Distribution& distribution) {
    const auto* local = std::get_if<Distribution::Local>(&distribution.source);
    if (local == nullptr) return std::nullopt;
    const std::filesystem::path root(local->dir);
    std::vector<std::string> paths;
    for (const char* part : {"runtime", "wasm"}) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(root / part, ignored)) continue;
        if (auto walked = walk_distribution(root, root / part, paths); !walked) {
            return std::unexpected(std::move(walked.error()));
        }
    }
    std::ranges::sort(paths);
    platform::Sha256 lines;
    for (const std::string& path : paths) {
        auto digest = entry_digest(root / path);
        if (!digest) return std::unexpected(std::move(digest.error()));
        lines.update(path).update(std::string_view("\0", 1)).update(*digest).update("\n");
    }
    return lines.finish_hex();
}

driver::Result<void> walk_distribution(const std::filesystem::path& root,
                                       const std::filesystem::path& directory,
                                       std::vector<std::string>& paths) {
    std::error_code error;
    std::filesystem::directory_iterator listing(directory, error);
    for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        const auto own_type = listing->symlink_status(error).type();
        if (error) break;
        if (own_type == std::filesystem::file_type::directory) {
            if (auto walked = walk_distribution(root, listing->path(), paths); !walked) {
                return walked;
            }
        } else {
            paths.push_back(driver::relative_path(root, listing->path()));
        }
    }
    if (error) {
        return std::unexpected(driver::DriverError::io(
            fmt::format("cannot read {}", driver::display(directory)), error));
    }
    return {};
}

driver::Result<std::string> sha256_file(const std::filesystem::path& path) {
    const auto fd = platform::open_regular_file(path);
    if (!fd) {
        const std::string verb = fd.error() == platform::not_a_regular_file() ? "read" : "open";
        return std::unexpected(driver::DriverError::io(
            fmt::format("cannot {} {}", verb, driver::display(path)), fd.error()));
    }
    platform::Sha256 digest;
    std::array<char, 65536> block;
    while (true) {
        const ssize_t n = ::read(fd->get(), block.data(), block.size());
        if (n == 0) return digest.finish_hex();
        if (n > 0) {
            digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
        } else if (errno != EINTR) {
            return std::unexpected(driver::DriverError::io_errno(
                fmt::format("cannot read {}", driver::display(path))));
        }
    }
}

}  // namespace vorpa::distribution

/*
 * Computes one digest over a local distribution's tree. walk_distribution first collects the
 * relative paths below "runtime" and "wasm" into one shared list. The list is then sorted, and
 * sha256_file hashes each file on its own under a size cap. The path and the hash of each file are
 * fed into one running SHA-256. The first error from either helper ends the digest.
 */
#include "distribution/distribution_digest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "driver/paths.h"
#include "error/try.h"
#include "platform/digest.h"
#include "platform/fs.h"

namespace vorpa::distribution {

error::Result<std::optional<std::string>> distribution_digest(const Distribution& distribution) {
    const auto* local = std::get_if<Distribution::Local>(&distribution.source);
    if (local == nullptr) return std::nullopt;
    const std::filesystem::path root(local->dir);
    std::vector<std::string> paths;
    // A part that is missing or is not a directory is skipped rather than reported, so a tree with
    // only "runtime/" still gets a digest; a failed status check is treated the same way.
    for (const char* part : {"runtime", "wasm"}) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(root / part, ignored)) continue;
        VORPA_TRY(walk_distribution(root, root / part, paths));
    }
    // Sorting makes the digest independent of the listing order, which directory_iterator leaves
    // unspecified.
    std::ranges::sort(paths);
    platform::Sha256 lines;
    for (const std::string& path : paths) {
        VORPA_TRY_ASSIGN(digest, sha256_file(root / path));
        // The NUL separates the path from its hex digest and the line feed ends each record, so
        // the boundaries in the hashed stream are fixed.
        lines.update(path).update(std::string_view("\0", 1)).update(digest).update("\n");
    }
    return lines.finish_hex();
}

error::Result<void> walk_distribution(const std::filesystem::path& root,
                                      const std::filesystem::path& directory,
                                      std::vector<std::string>& paths) {
    std::error_code error;
    std::filesystem::directory_iterator listing(directory, error);
    // increment(error) reports a failure during listing through error and ends the loop, instead
    // of throwing.
    for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        // symlink_status looks at the entry itself, so a link to a directory is recorded as a path
        // and not walked; sha256_file follows it later.
        const auto own_type = listing->symlink_status(error).type();
        if (error) break;
        if (own_type == std::filesystem::file_type::directory) {
            VORPA_TRY(walk_distribution(root, listing->path(), paths));
        } else {
            paths.push_back(driver::relative_path(root, listing->path()));
        }
    }
    // error is set when opening, advancing or a status read failed; paths appended before the
    // failure stay in the vector.
    if (error) {
        return std::unexpected(error::DriverError::io(
            fmt::format("cannot read {}", driver::display(directory)), error));
    }
    return {};
}

error::Result<std::string> sha256_file(const std::filesystem::path& path) {
    const auto fd = platform::open_regular_file(path);
    if (!fd) {
        // not_a_regular_file means the path was reached but is no regular file, so the text says
        // "read"; any other failure says "open".
        const std::string verb = fd.error() == platform::not_a_regular_file() ? "read" : "open";
        return std::unexpected(error::DriverError::io(
            fmt::format("cannot {} {}", verb, driver::display(path)), fd.error()));
    }
    const auto too_large = [&] {
        return std::unexpected(
            error::DriverError::io(fmt::format("cannot read {}", driver::display(path)),
                                   std::make_error_code(std::errc::file_too_large)));
    };
    // A file's size is looked at first, so that a sparse one of endless zeros is refused unread;
    // the count of what is read still holds against one that grows meanwhile.
    struct stat status {};
    // A failing fstat is not an error here, because the running total below still enforces the
    // same limit.
    if (::fstat(fd->get(), &status) == 0 &&
        static_cast<std::uintmax_t>(status.st_size) > platform::kMaxTreeFileSize) {
        return too_large();
    }
    platform::Sha256 digest;
    std::array<char, 65536> block;
    std::size_t total = 0;
    while (true) {
        // A zero return is end of file and finishes the hash, EINTR repeats the read, and any
        // other negative return becomes an IO error built from errno.
        const ssize_t n = ::read(fd->get(), block.data(), block.size());
        if (n == 0) return digest.finish_hex();
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            // The total is checked before the update, so bytes past the limit are never hashed.
            if (total > platform::kMaxTreeFileSize) return too_large();
            digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
        } else if (errno != EINTR) {
            return std::unexpected(
                error::DriverError::io_errno(fmt::format("cannot read {}", driver::display(path))));
        }
    }
}

}  // namespace vorpa::distribution

/*
 * Installs a runtime archive fetched over HTTPS. The whole body is downloaded into memory, and its
 * SHA-256 is compared before anything is written. The body is then unpacked into a temporary
 * directory beside the destination that is named for this process. single_top_directory picks the
 * one directory the archive must hold, which gets a marker file with the digest and is renamed
 * over the destination after that is removed. The temporary directory is removed after a refused
 * unpack and after success.
 */
#include "distribution/fetch_runtime.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "distribution/unpack_archive.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/digest.h"
#include "platform/fs.h"

namespace vorpa::distribution {

error::Result<void> fetch_runtime(const HttpsClient& client, std::string_view url,
                                  std::string_view sha256,
                                  const std::filesystem::path& destination) {
    using driver::display;
    using error::DriverError;

    auto body = client.get(url);
    if (!body) {
        return std::unexpected(DriverError::RuntimeUnavailable{
            fmt::format("cannot download {}: {}", url, body.error())});
    }
    const std::string actual = platform::sha256_hex(*body);
    // A mismatch returns before the disk is touched, so the existing installation stays as it was.
    if (actual != sha256) {
        return std::unexpected(DriverError::RuntimeChecksum{
            fmt::format("{} has SHA-256 {}, but this vorpa release lists {}; the download was "
                        "discarded",
                        url, actual, sha256)});
    }

    const std::filesystem::path parent = destination.parent_path();
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
        return std::unexpected(
            DriverError::io(fmt::format("cannot create {}", display(parent)), error));

    // The process id in the name keeps concurrent processes apart beside the same destination; a
    // directory left behind under the same id is cleared first.
    const std::filesystem::path temporary = parent / fmt::format(".download-{}", ::getpid());
    if (auto cleared = platform::remove_tree(temporary); !cleared) {
        return std::unexpected(
            DriverError::io(fmt::format("cannot clear {}", display(temporary)), cleared.error()));
    }
    if (auto unpacked = unpack_archive(*body, temporary); !unpacked) {
        // What the refused archive left is gigabytes of it, perhaps: none of it stays.
        (void)platform::remove_tree(temporary);
        return std::unexpected(
            DriverError::Io{fmt::format("cannot unpack {}", url), std::move(unpacked.error())});
    }
    VORPA_TRY_ASSIGN(top, single_top_directory(temporary));

    // The marker is written inside the top directory before the move, so it arrives with the
    // installation in the same rename.
    if (auto marked = platform::write_file(top / kVerifiedMarker, fmt::format("{}\n", sha256));
        !marked) {
        return std::unexpected(DriverError::io("cannot record the digest", marked.error()));
    }
    // The destination is removed first because rename does not replace a non-empty directory;
    // between the two steps nothing is installed at that path.
    if (auto removed = platform::remove_tree(destination); !removed) {
        return std::unexpected(DriverError::io(
            fmt::format("cannot replace {}", display(destination)), removed.error()));
    }
    // top lies below parent, as destination does, so this is a move within one directory tree.
    std::filesystem::rename(top, destination, error);
    if (error) {
        return std::unexpected(DriverError::io(
            fmt::format("cannot move the download to {}", display(destination)), error));
    }
    (void)platform::remove_tree(temporary);
    return {};
}

error::Result<std::filesystem::path> single_top_directory(const std::filesystem::path& directory) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator listing(directory, error);
    // Every entry is collected, not just the first, so the error can report how many there were.
    for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        entries.push_back(*listing);
    }
    if (error) {
        return std::unexpected(error::DriverError::io(
            fmt::format("cannot read {}", driver::display(directory)), error));
    }
    // A link as the top entry would be moved as a link, leaving its target where it was.
    if (entries.size() == 1 &&
        entries.front().symlink_status(error).type() == std::filesystem::file_type::directory) {
        return entries.front().path();
    }
    return std::unexpected(error::DriverError::RuntimeUnavailable{fmt::format(
        "the downloaded archive does not hold a single directory ({} entries)", entries.size())});
}

}  // namespace vorpa::distribution

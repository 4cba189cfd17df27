/*
 * Unpacks an in-memory tar.gz or zip into a directory with libarchive. EntryPlacer decides where
 * each entry lands, and a Budget caps both the entry count and the unpacked size. unpack
 * configures the reader for one format, then walks the headers in order. place_entry charges each
 * entry, dispatches on its type and, for regular files, lets copy_data stream blocks into the
 * descriptor the placer opens. One Budget is shared by every entry of an archive, so the byte
 * limit covers all files together. The first error returns at once and leaves earlier entries on
 * disk.
 */
#include "distribution/unpack_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "distribution/entry_placer.h"
#include "error/try.h"

namespace vorpa::distribution {
namespace {

// Lets unique_ptr free the reader on every return path of unpack.
struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

error::IoCause archive_failure(archive* reader) {
    const char* text = archive_error_string(reader);
    // The cause carries no error code, only text, with a fixed fallback when libarchive gives no
    // message.
    return {{}, text != nullptr ? text : "the archive cannot be read"};
}

// What an archive may still unpack to under its limits.
class Budget {
  public:
    explicit Budget(const UnpackLimits& limits) : limits_(limits) {}

    // The comparison comes before the increment, so with entries = 100000 the 100000th entry
    // passes and the 100001st fails.
    PlaceResult take_entry() {
        if (entries_ == limits_.entries) {
            return std::unexpected(error::IoCause{
                {}, fmt::format("the archive holds more than {} entries", limits_.entries)});
        }
        ++entries_;
        return {};
    }

    // Whether `more` bytes fit beside those counted so far.
    PlaceResult check(std::uint64_t more) const {
        // Written as a subtraction so nothing can overflow. bytes_ never exceeds limits_.bytes,
        // because count is only called after a passing check. With a 4 GiB limit and 1 GiB
        // counted, 3 GiB passes and 3 GiB + 1 fails.
        if (more > limits_.bytes - bytes_) {
            return std::unexpected(error::IoCause{
                {}, fmt::format("the archive unpacks to more than {} bytes", limits_.bytes)});
        }
        return {};
    }

    void count(std::uint64_t more) { bytes_ += more; }

  private:
    UnpackLimits limits_;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
};

// Copies the current entry's data into a new file, counting how far the file reaches (holes
// between sparse blocks included) against the budget before each block is written.
PlaceResult copy_data(archive* reader, int fd, std::string_view path, Budget& budget) {
    // end is the farthest byte reached so far, and only its growth is charged. Blocks of 10 bytes
    // at offsets 0 and 100 charge 10, then 100, which includes the 90-byte hole.
    std::uint64_t end = 0;
    while (true) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        // A negative offset is rejected here, before the cast to unsigned below.
        if (status != ARCHIVE_OK || offset < 0) return std::unexpected(archive_failure(reader));
        const std::uint64_t reached = static_cast<std::uint64_t>(offset) + size;
        if (reached > end) {
            VORPA_TRY(budget.check(reached - end));
            budget.count(reached - end);
            end = reached;
        }
        // Sparse entries leave holes between blocks.
        if (::lseek(fd, offset, SEEK_SET) < 0) return std::unexpected(entry_os_error(path));
        const char* bytes = static_cast<const char*>(block);
        while (size > 0) {
            // A partial write advances the pointer and loops for the rest; EINTR retries the same
            // write.
            const ssize_t written = ::write(fd, bytes, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(entry_os_error(path));
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }
}

PlaceResult place_entry(EntryPlacer& placer, archive* reader, archive_entry* entry,
                        Budget& budget) {
    // Charged before the type is known, so every header counts, including ones refused below.
    VORPA_TRY(budget.take_entry());
    const char* raw_path = archive_entry_pathname(entry);
    // A null pathname becomes empty and is left to EntryPlacer to accept or refuse.
    const std::string_view path = raw_path != nullptr ? raw_path : "";
    // Checked before the file type, so any entry with a link target is placed as a hard link,
    // whatever type it reports.
    if (const char* target = archive_entry_hardlink(entry)) return placer.hard_link(path, target);
    switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            return placer.directory(path);
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            return placer.symlink(path, target != nullptr ? target : "");
        }
        case AE_IFREG: {
            // A size that the header declares is refused before any of it is written.
            const la_int64_t declared =
                archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : 0;
            if (declared > 0) {
                VORPA_TRY(budget.check(static_cast<std::uint64_t>(declared)));
            }
            // Only the permission bits reach the placer, and the data is written through the
            // descriptor it hands to the callback.
            return placer.file(path, static_cast<unsigned>(archive_entry_perm(entry)),
                               [&](int fd) { return copy_data(reader, fd, path, budget); });
        }
        // Devices, FIFOs, sockets and any other entry type are refused.
        default:
            return std::unexpected(error::IoCause{
                {},
                fmt::format("the archive has an entry {} that is neither a file, a directory "
                            "nor a link",
                            path)});
    }
}

enum class ArchiveFormat { TarGz, Zip };

std::expected<void, error::IoCause> unpack(std::string_view bytes,
                                           const std::filesystem::path& destination,
                                           ArchiveFormat format, const UnpackLimits& limits) {
    std::error_code created;
    // An already existing destination is not an error.
    std::filesystem::create_directories(destination, created);
    if (created) return std::unexpected(error::IoCause{created, {}});
    VORPA_TRY_ASSIGN(placer, EntryPlacer::open(destination));

    const std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    if (!reader) return std::unexpected(error::IoCause{{}, "cannot start the archive reader"});
    // Only gzip and tar are enabled here, so any other compression or format fails to open or
    // read.
    if (format == ArchiveFormat::TarGz) {
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
    } else {
        // The central directory is read, as the bytes are all in memory.
        archive_read_support_format_zip_seekable(reader.get());
    }
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return std::unexpected(archive_failure(reader.get()));
    }
    // Filter 0 is the outermost filter; this check refuses a plain tar that the reader would
    // otherwise accept.
    if (format == ArchiveFormat::TarGz &&
        archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
        return std::unexpected(error::IoCause{{}, "the archive is not gzip-compressed"});
    }
    Budget budget(limits);
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return {};
        // ARCHIVE_WARN is tolerated, and its entry is still placed.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            return std::unexpected(archive_failure(reader.get()));
        }
        VORPA_TRY(place_entry(placer, reader.get(), entry, budget));
    }
}

}  // namespace

std::expected<void, error::IoCause> unpack_archive(std::string_view bytes,
                                                   const std::filesystem::path& destination,
                                                   const UnpackLimits& limits) {
    return unpack(bytes, destination, ArchiveFormat::TarGz, limits);
}

std::expected<void, error::IoCause> unpack_zip(std::string_view bytes,
                                               const std::filesystem::path& destination,
                                               const UnpackLimits& limits) {
    return unpack(bytes, destination, ArchiveFormat::Zip, limits);
}

}  // namespace vorpa::distribution

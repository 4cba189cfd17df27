// libFuzzer target: any tar stream, gzip-compressed here so that the fuzzer works on the tar
// structure, is unpacked or refused without a crash, and nothing appears beside the destination
// or the directories above it, nor does more than the limits allow land below it (built with
// VORPA_FUZZ; see README). Built with
// VORPA_UNPACK_ZIP, the input is a zip archive instead.

#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "distribution/unpack_archive.h"
#include "platform/fs.h"

#ifndef VORPA_UNPACK_ZIP
namespace {

std::string gzip(const std::uint8_t* data, std::size_t size) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        std::abort();
    }
    std::string out(deflateBound(&stream, size), '\0');
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path scratch = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorpa-fuzz-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    // A few levels deep, so that climbing out by a few ".." shows at every level.
    const std::filesystem::path destination = scratch / "1" / "2" / "3" / "dest";
    // Limits small enough for the fuzzer's inputs to meet them.
    const vorpa::distribution::UnpackLimits limits{64 << 10, 64};
#ifdef VORPA_UNPACK_ZIP
    (void)vorpa::distribution::unpack_zip(
        std::string_view(reinterpret_cast<const char*>(data), size), destination, limits);
#else
    (void)vorpa::distribution::unpack_archive(gzip(data, size), destination, limits);
#endif
    // Every file once, however many hard links name it.
    std::set<std::pair<dev_t, ino_t>> files;
    std::uint64_t placed = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entries(destination, error), end;
         !error && entries != end; entries.increment(error)) {
        struct stat status{};
        if (::lstat(entries->path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            files.insert({status.st_dev, status.st_ino}).second) {
            placed += static_cast<std::uint64_t>(status.st_size);
        }
    }
    if (placed > limits.bytes) std::abort();
    for (std::filesystem::path level = destination; level != scratch; level = level.parent_path()) {
        for (const auto& entry : std::filesystem::directory_iterator(level.parent_path())) {
            if (entry.path() != level) std::abort();
        }
    }
    if (!vorpa::platform::remove_tree(destination)) std::abort();
    return 0;
}

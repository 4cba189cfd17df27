// libFuzzer target: any tar stream, gzip-compressed here so that the fuzzer works on the tar
// structure, is unpacked or refused without a crash, and nothing appears beside the destination
// or the directories above it (built with VORPA_FUZZ; see README).

#include <stdlib.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "distribution/unpack_archive.h"
#include "platform/fs.h"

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path scratch = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorpa-fuzz-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    // A few levels deep, so that climbing out by a few ".." shows at every level.
    const std::filesystem::path destination = scratch / "1" / "2" / "3" / "dest";
    (void)vorpa::distribution::unpack_archive(gzip(data, size), destination);
    for (std::filesystem::path level = destination; level != scratch; level = level.parent_path()) {
        for (const auto& entry : std::filesystem::directory_iterator(level.parent_path())) {
            if (entry.path() != level) std::abort();
        }
    }
    if (!vorpa::platform::remove_tree(destination)) std::abort();
    return 0;
}

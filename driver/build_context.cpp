/*
 * Builds a context for the machine that runs the tool: host and target are both the compiled-in
 * kHostTriple, and pointer width and byte order are those of this build.
 */
#include "driver/build_context.h"

#include <bit>

#include "vorpa/build_constants.h"

namespace vorpa::driver {

std::string host_triple() { return std::string(kHostTriple); }

BuildContext BuildContext::for_host(std::filesystem::path base_dir,
                                    std::filesystem::path output_root,
                                    std::filesystem::path work_root) {
    // pointer_width is sizeof(void*) times 8, so 64 on a 64-bit build. Any native order that is
    // not little, mixed included, is recorded as Big.
    return BuildContext{
        .base_dir = std::move(base_dir),
        .output_root = std::move(output_root),
        .work_root = std::move(work_root),
        .host = host_triple(),
        .target = host_triple(),
        .pointer_width = static_cast<std::uint32_t>(sizeof(void*) * 8),
        .endian = std::endian::native == std::endian::little ? Endian::Little : Endian::Big,
    };
}

}  // namespace vorpa::driver

// libFuzzer target: any bytes read as lean-toolchain give a supported pin or an error
// message; never a crash or a leak (built with VORPA_FUZZ; see README).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "driver/toolchain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorpa::driver;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto pin = parse_toolchain_pin(bytes, "lean-toolchain");
    if (!pin) {
        if (pin.error().text().empty()) std::abort();
        return 0;
    }
    if (toolchain_dir_name(*pin).empty()) std::abort();
    return 0;
}

// libFuzzer target: any bytes read as a configuration file give a configuration or an error
// message, never a crash, a leak or a stack overflow (built with VORPA_FUZZ; see README). It
// runs on the fuzzer's own thread, as the tool reads the file on its main thread.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/load_project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto file = vorpa::config::parse_project_file(text, "vorpa.toml");
    if (!file && file.error().text().empty()) std::abort();
    return 0;
}

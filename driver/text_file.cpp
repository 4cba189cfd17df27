/*
 * Reads a bounded file and accepts it only if it is valid UTF-8, reporting either failure under
 * the same "cannot read" context built from a lossily converted path.
 */
#include "driver/text_file.h"

#include "platform/fs.h"
#include "platform/text.h"

namespace vorpa::driver {

error::Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_size) {
    const std::string context = "cannot read " + platform::utf8_lossy(path.native());
    auto text = platform::read_file(path, max_size);
    if (!text) return std::unexpected(error::DriverError::io(context, text.error()));
    if (!platform::is_utf8(*text))
        return std::unexpected(
            error::DriverError::io_message(context, "stream did not contain valid UTF-8"));
    return *std::move(text);
}

}  // namespace vorpa::driver

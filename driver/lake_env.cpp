/*
 * Parses `lake env` output lazily: each call to next() cuts one line off the remaining view and
 * returns its pair, so the output text must outlive the reader.
 */
#include "driver/lake_env.h"

#include "platform/text.h"

namespace vorpa::driver {

error::Result<std::optional<LakeEnvPair>> LakeEnvPairs::next() {
    while (!done_ && !rest_.empty()) {
        const std::size_t end = rest_.find('\n');
        std::string_view line = rest_.substr(0, end);
        // The last line needs no line feed; only a line that ended at a feed loses a trailing
        // carriage return.
        rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            done_ = true;
            return std::unexpected(error::DriverError::Environment{
                "unexpected `lake env` output line " + platform::quote_text(line)});
        }
        // A line like "=x" is skipped, while "A=" yields A with no value.
        if (equals == 0) continue;
        const std::string_view value = line.substr(equals + 1);
        return LakeEnvPair{
            std::string(line.substr(0, equals)),
            value.empty() ? std::nullopt : std::optional<std::string>(value),
        };
    }
    done_ = true;
    return std::nullopt;
}

}  // namespace vorpa::driver

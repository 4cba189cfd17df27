/*
 * Reads the target triple, pointer width and byte order from the variables Cargo sets for a build
 * script and packs them into a CargoTarget. A variable that is missing or not UTF-8, a width that
 * does not parse, or an endianness other than "big" or "little" is an Environment error that names
 * the problem.
 */
#include "driver/cargo_target.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "error/try.h"
#include "platform/text.h"

namespace vorpa::driver {
namespace {

error::Result<std::string> cargo_variable(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but not UTF-8 gets the same "is not set" message as a missing one.
    if (value == nullptr || !platform::is_utf8(value)) {
        return std::unexpected(error::DriverError::Environment{fmt::format(
            "{} is not set; Builder::compile_lean must run in a Cargo build script", name)});
    }
    return std::string(value);
}

// An optional "+" and one or more decimal digits, nothing else, below 2^32.
std::optional<std::uint32_t> parse_width(std::string_view text) {
    // "64" gives 64 and "+32" gives 32. "", "+", "-8" and "6 4" give nothing.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The check runs after every digit, so the value stays at most UINT32_MAX before the next
        // multiply, and value*10+9 cannot overflow 64 bits. "4294967296" is refused on its last
        // digit.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

error::Result<CargoTarget> target_from_cargo_env() {
    VORPA_TRY_ASSIGN(triple, cargo_variable("TARGET"));
    VORPA_TRY_ASSIGN(width_text, cargo_variable("CARGO_CFG_TARGET_POINTER_WIDTH"));
    const auto width = parse_width(width_text);
    if (!width) {
        return std::unexpected(
            error::DriverError::Environment{"invalid CARGO_CFG_TARGET_POINTER_WIDTH"});
    }
    VORPA_TRY_ASSIGN(endian_text, cargo_variable("CARGO_CFG_TARGET_ENDIAN"));
    Endian endian = Endian::Little;
    // Only the exact strings "big" and "little" are accepted; case is not folded.
    if (endian_text == "big") {
        endian = Endian::Big;
    } else if (endian_text != "little") {
        return std::unexpected(error::DriverError::Environment{
            fmt::format("unknown target endianness {}", endian_text)});
    }
    return CargoTarget{std::move(triple), *width, endian};
}

}  // namespace vorpa::driver

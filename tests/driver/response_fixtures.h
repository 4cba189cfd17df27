#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpa::driver {

// The commit that the response fixtures report; the stand-in toolchain reports it too.
inline constexpr std::string_view kFixtureCommit = "3c1f5b7a9e2d4c6b8a0f1e3d5c7b9a1f2e4d6c8b";

inline std::string fixture_path(const std::string& name) {
    return std::string(VORPA_RESPONSE_FIXTURES) + "/" + name + ".cbor";
}

inline std::string little_endian(std::uint64_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// The frame the worker writes around a payload: "VRPF", the kind, the protocol version and the
// payload's length (or a `declared` one).
inline std::string response_frame(std::string_view payload, std::uint8_t kind = 2,
                                  std::uint32_t version = 4,
                                  std::optional<std::uint64_t> declared = std::nullopt) {
    return "VRPF" + std::string(1, static_cast<char>(kind)) + little_endian(version, 4) +
           little_endian(declared.value_or(payload.size()), 8) + std::string(payload);
}

}  // namespace vorpa::driver

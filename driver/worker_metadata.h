#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/toolchain.h"

namespace vorpa::driver {

// The record metadata.json of an installed worker: what the worker was built for and from,
// and the digest of its executable. A worker is reused only while its record equals the one
// expected of it now, field by field.
struct Metadata {
    std::string identity;
    std::string lean_version;
    std::string lean_githash;
    std::string sysroot_identity;
    std::string host;
    std::uint32_t adapter_version = 0;
    std::uint32_t protocol_version = 0;
    std::uint32_t bir_version = 0;
    std::string binary_blake3;  // of the executable's bytes, 64 lowercase hex digits

    bool operator==(const Metadata&) const = default;

    // Pretty JSON, the members in declaration order, without a line feed after the closing
    // brace.
    std::string to_json() const;
    // The record from a JSON object (members it does not know are skipped) or from an array
    // of the nine values in declaration order, with nothing but whitespace after it; nothing
    // when the text is not such a record.
    static std::optional<Metadata> from_json(std::string_view text);
};

// The record a worker of this identity, built by `toolchain` for `host`, must carry when its
// executable's BLAKE3 digest is `binary_blake3`.
Metadata expected_metadata(std::string_view identity, const Toolchain& toolchain,
                           std::string_view host, std::string_view binary_blake3);

}  // namespace vorpa::driver

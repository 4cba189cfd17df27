#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace vorpa::selfupdate {

// A parsed key text: base64 of "Ed", an 8-byte key id and a 32-byte Ed25519 public key.
struct ReleaseKey {
    std::string key_id;  // 16 lowercase hexadecimal digits
    std::array<std::uint8_t, 32> key;
};

std::expected<ReleaseKey, std::string> parse_public_key(std::string_view text);

namespace signature_outcome {
struct Verified {
    bool operator==(const Verified&) const = default;
};
// The key or the signature text is malformed.
struct Unreadable {
    std::string message;
    bool operator==(const Unreadable&) const = default;
};
// Both are well formed and the signature does not verify.
struct Mismatch {
    std::string message;
    bool operator==(const Mismatch&) const = default;
};
}  // namespace signature_outcome

using SignatureOutcome = std::variant<signature_outcome::Verified, signature_outcome::Unreadable,
                                      signature_outcome::Mismatch>;

// Checks one Ed25519 signature (RFC 8032, not the strict form: small-order keys and R pass)
// over `message`. The key text is parsed afresh on every call.
SignatureOutcome verify_signature(std::string_view key_text, std::string_view signature_text,
                                  std::string_view message);

}  // namespace vorpa::selfupdate

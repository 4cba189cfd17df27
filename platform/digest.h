#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vorpa::platform {

// The SHA-256 digest of the bytes, as 64 lowercase hexadecimal digits, high nibble first.
std::string sha256_hex(std::string_view bytes);

// SHA-256 fed piece by piece, for texts too long to hold in one buffer.
class Sha256 {
  public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    Sha256& update(std::string_view bytes);
    // The digest of what was fed so far, as 64 lowercase hexadecimal digits; feeding may go on.
    std::string finish_hex() const;

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The BLAKE3 digest of the bytes as they are, as 64 lowercase hexadecimal digits.
std::string blake3_hex(std::string_view bytes);

// A labelled BLAKE3 digest over length-framed fields. The hasher sees "vorpa:", then the
// label and every field, each preceded by its byte length as a little-endian u64, so that
// neither a different split of the same bytes nor a different label can give the same digest.
class FramedDigest {
  public:
    explicit FramedDigest(std::string_view label);
    FramedDigest(FramedDigest&&) noexcept;
    FramedDigest& operator=(FramedDigest&&) noexcept;
    ~FramedDigest();

    // A field of bytes; text is its UTF-8 bytes.
    FramedDigest& field(std::string_view bytes);
    // Integers as their little-endian bytes: 4, 8 and 16 bytes long.
    FramedDigest& field_u32(std::uint32_t value);
    FramedDigest& field_u64(std::uint64_t value);
    FramedDigest& field_u128(unsigned __int128 value);
    // A path as its text, with byte sequences that are not UTF-8 replaced by U+FFFD.
    FramedDigest& field_path(const std::filesystem::path& path);

    // The digest of what was fed so far, as 64 lowercase hexadecimal digits.
    std::string finish_hex() const;

  private:
    struct Hasher;
    std::unique_ptr<Hasher> hasher_;
};

}  // namespace vorpa::platform

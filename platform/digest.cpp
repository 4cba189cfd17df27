#include "platform/digest.h"

#include <blake3.h>

#include <array>

#include "platform/text.h"

namespace vorpa::platform {

struct FramedDigest::Hasher {
    blake3_hasher state;
};

namespace {

std::string hex_of(const blake3_hasher& hasher) {
    std::array<std::uint8_t, BLAKE3_OUT_LEN> out;
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(out.size() * 2);
    for (const std::uint8_t byte : out) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

template <std::size_t N, class T>
std::array<char, N> little_endian(T value) {
    std::array<char, N> bytes;
    for (std::size_t i = 0; i < N; ++i) {
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

template <std::size_t N>
std::string_view view(const std::array<char, N>& bytes) {
    return {bytes.data(), N};
}

}  // namespace

std::string blake3_hex(std::string_view bytes) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    return hex_of(hasher);
}

FramedDigest::FramedDigest(std::string_view label) : hasher_(std::make_unique<Hasher>()) {
    blake3_hasher_init(&hasher_->state);
    blake3_hasher_update(&hasher_->state, "vorpa:", 6);
    field(label);
}

FramedDigest::FramedDigest(FramedDigest&&) noexcept = default;
FramedDigest& FramedDigest::operator=(FramedDigest&&) noexcept = default;
FramedDigest::~FramedDigest() = default;

FramedDigest& FramedDigest::field(std::string_view bytes) {
    const auto length = little_endian<8>(static_cast<std::uint64_t>(bytes.size()));
    blake3_hasher_update(&hasher_->state, length.data(), length.size());
    blake3_hasher_update(&hasher_->state, bytes.data(), bytes.size());
    return *this;
}

FramedDigest& FramedDigest::field_u32(std::uint32_t value) {
    return field(view(little_endian<4>(value)));
}

FramedDigest& FramedDigest::field_u64(std::uint64_t value) {
    return field(view(little_endian<8>(value)));
}

FramedDigest& FramedDigest::field_u128(unsigned __int128 value) {
    return field(view(little_endian<16>(value)));
}

FramedDigest& FramedDigest::field_path(const std::filesystem::path& path) {
    return field(utf8_lossy(path.native()));
}

std::string FramedDigest::finish_hex() const {
    return hex_of(hasher_->state);
}

}  // namespace vorpa::platform

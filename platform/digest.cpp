/*
 * Computes hex digests: SHA-256 through OpenSSL's EVP interface, either in one call or fed piece
 * by piece through Sha256, and BLAKE3 through its C library, either in one call or through
 * FramedDigest. FramedDigest seeds its hasher with a fixed prefix and its label, then frames each
 * field with an 8-byte little-endian length before its bytes; integers and paths are turned into
 * bytes first. Both streaming classes keep their library state behind a pointer, so the header
 * needs neither library, and both can report a digest without ending the stream.
 */
#include "platform/digest.h"

#include <blake3.h>
#include <openssl/evp.h>

#include <array>

#include <fmt/format.h>

#include "platform/panic.h"
#include "platform/text.h"

namespace vorpa::platform {

// Holds the BLAKE3 state so that the header can declare FramedDigest without including blake3.h.
struct FramedDigest::Hasher {
    blake3_hasher state;
};

namespace {

// Each byte becomes two digits, high nibble first: the byte 0xA7 gives "a7", so `size` bytes give
// `2 * size` characters.
std::string hex_of(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

// Finalizing takes a const hasher and leaves its state as it was, so FramedDigest::finish_hex can
// run more than once and more fields can follow it.
std::string hex_of(const blake3_hasher& hasher) {
    std::array<std::uint8_t, BLAKE3_OUT_LEN> out;
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return hex_of(out.data(), out.size());
}

// OpenSSL fails here only when it cannot allocate or its default provider is missing.
void require_evp(int ok, const char* call) {
    if (ok != 1) panic(fmt::format("OpenSSL's {} failed for SHA-256", call));
}

// Fetched once: an implicit fetch on every use costs more than digesting a short text.
const EVP_MD* sha256_algorithm() {
    // A function-local static is initialized once, even when the first calls race. A failed fetch
    // stays null, so every later call panics again.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!algorithm) panic("OpenSSL has no SHA-256");
    return algorithm;
}

// Writes the low N bytes of value, least significant first: little_endian<4>(0x01020304) gives the
// bytes 04 03 02 01.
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

struct Sha256::Context {
    struct FreeContext {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, FreeContext> evp{EVP_MD_CTX_new()};

    Context() {
        if (!evp) panic("OpenSSL could not allocate a SHA-256 context");
    }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    require_evp(EVP_DigestInit_ex(context_->evp.get(), sha256_algorithm(), nullptr),
                "EVP_DigestInit_ex");
}

// Defaulted here, where Context is a complete type, because the unique_ptr needs that to delete
// it.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

Sha256& Sha256::update(std::string_view bytes) {
    require_evp(EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size()),
                "EVP_DigestUpdate");
    return *this;
}

std::string Sha256::finish_hex() const {
    // Finishing a copy leaves this context open for more bytes.
    Context copy;
    require_evp(EVP_MD_CTX_copy_ex(copy.evp.get(), context_->evp.get()), "EVP_MD_CTX_copy_ex");
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> out;
    unsigned int size = 0;
    // For SHA-256, EVP_DigestFinal_ex sets size to 32, so hex_of writes 64 digits from the larger
    // buffer.
    require_evp(EVP_DigestFinal_ex(copy.evp.get(), out.data(), &size), "EVP_DigestFinal_ex");
    return hex_of(out.data(), size);
}

std::string sha256_hex(std::string_view bytes) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> out;
    unsigned int size = 0;
    require_evp(
        EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, sha256_algorithm(), nullptr),
        "EVP_Digest");
    return hex_of(out.data(), size);
}

std::string blake3_hex(std::string_view bytes) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    return hex_of(hasher);
}

FramedDigest::FramedDigest(std::string_view label) : hasher_(std::make_unique<Hasher>()) {
    blake3_hasher_init(&hasher_->state);
    // The prefix goes in unframed, and the label follows through field: a label "ab" adds 02 00 00
    // 00 00 00 00 00 and then "ab".
    blake3_hasher_update(&hasher_->state, "vorpa:", 6);
    field(label);
}

FramedDigest::FramedDigest(FramedDigest&&) noexcept = default;
FramedDigest& FramedDigest::operator=(FramedDigest&&) noexcept = default;
FramedDigest::~FramedDigest() = default;

FramedDigest& FramedDigest::field(std::string_view bytes) {
    // The length prefix is always 8 bytes, whatever the field. An empty field adds eight zero
    // bytes, and field_u32 feeds 04 and seven zeros before its own four bytes.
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

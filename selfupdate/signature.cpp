/*
 * Checks a detached Ed25519 signature over a message against a key text. The key text is base64 of
 * a two-byte tag, an eight-byte id and a 32-byte public key; parse_public_key splits it into a
 * ReleaseKey. verify_signature then runs its checks in a fixed order: the key must decode and its
 * point must decompress (tested with OpenSSL bignum arithmetic), the signature must decode to 64
 * bytes, its S half must be below the group order, and OpenSSL's Ed25519 verification must pass.
 * Decoding and key faults come back as Unreadable, the last two checks as Mismatch, and each call
 * keeps no state between calls.
 */
#include "selfupdate/signature.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "platform/text.h"
#include "selfupdate/base64.h"

namespace vorpa::selfupdate {
namespace {

using signature_outcome::Mismatch;
using signature_outcome::Unreadable;
using signature_outcome::Verified;

// 2 tag bytes, then 8 id bytes, then 32 key bytes, which is how parse_public_key slices them.
constexpr std::size_t kKeyTextBytes = 42;
// R in the first 32 bytes and S in the last 32; canonical_scalar is handed the offset 32.
constexpr std::size_t kSignatureBytes = 64;

// Some messages carry this prefix and others do not: key and signature text faults read plainly,
// point and scalar faults carry it.
std::string signature_error(std::string_view cause) {
    return fmt::format("signature error: {}", cause);
}

struct BnDeleter {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct BnCtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

// BN_lebin2bn reads byte 0 as least significant and returns null when it cannot allocate;
// decompresses checks for that null.
Bn bn_from_little_endian(const std::uint8_t* bytes, std::size_t size) {
    return Bn(BN_lebin2bn(bytes, static_cast<int>(size), nullptr));
}

// BN_dec2bn allocates into a null pointer and leaves it null on failure, so a null Bn is the only
// failure sign the caller sees.
Bn bn_from_decimal(const char* text) {
    BIGNUM* n = nullptr;
    BN_dec2bn(&n, text);
    return Bn(n);
}

// Whether the encoded point decompresses: x^2 = (y^2 - 1) / (d y^2 + 1) must have a root
// modulo p = 2^255 - 19. The x sign bit and a y of p or more are not refused here.
bool decompresses(const std::array<std::uint8_t, 32>& encoded) {
    std::array<std::uint8_t, 32> y_bytes = encoded;
    // The top bit of the last byte is x's sign, so clearing it leaves y as the low 255 bits.
    y_bytes[31] &= 0x7F;
    const std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
    const Bn p = bn_from_decimal(
        "57896044618658097711785492504343953926634992332820282019728792003956564819949");
    // d = -121665 / 121666 mod p.
    const Bn d = bn_from_decimal(
        "37095705934669439343138083508754565189542113879843219016388785533085940283555");
    const Bn y = bn_from_little_endian(y_bytes.data(), y_bytes.size());
    const Bn y2(BN_new()), u(BN_new()), v(BN_new()), ratio(BN_new()), exponent(BN_new()),
        legendre(BN_new());
    // Any null here is an allocation failure, and the key is then treated as not decompressing.
    if (!ctx || !p || !d || !y || !y2 || !u || !v || !ratio || !exponent || !legendre) {
        return false;
    }
    // Computes u = y^2 - 1, then v = 1 / (d y^2 + 1), then ratio = u v, all mod p; the && chain
    // stops at the first OpenSSL call that fails, and ok is then false.
    bool ok = BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) &&
              BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), ctx.get()) &&
              BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) &&
              BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get()) &&
              // d is not a square, so v is never zero and has an inverse.
              BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get()) != nullptr &&
              BN_mod_mul(ratio.get(), u.get(), v.get(), p.get(), ctx.get());
    if (!ok) return false;
    // A zero ratio has the root x = 0, which happens for y = 1 or y = p - 1; Euler's criterion
    // would give 0 here, not 1, so this case must be settled first.
    if (BN_is_zero(ratio.get())) return true;
    // Euler's criterion: ratio^((p-1)/2) is 1 exactly for squares.
    ok = BN_sub(exponent.get(), p.get(), BN_value_one()) &&
         BN_rshift1(exponent.get(), exponent.get()) &&
         BN_mod_exp(legendre.get(), ratio.get(), exponent.get(), p.get(), ctx.get());
    return ok && BN_is_one(legendre.get());
}

// Whether the little-endian scalar is below the group order
// L = 2^252 + 27742317777372353535851937790883648493.
bool canonical_scalar(const std::uint8_t* s) {
    // The loop compares from byte 31, the most significant, down to byte 0, and the first byte
    // that differs decides. A top byte smaller than the order's returns true at once, while a
    // scalar equal to the order in every byte falls through and returns false.
    static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                                0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    for (std::size_t i = 32; i-- > 0;) {
        if (s[i] != kOrder[i]) return s[i] < kOrder[i];
    }
    return false;
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Wraps the raw 32 key bytes as an OpenSSL Ed25519 key and makes a one-shot verify with no digest,
// as Ed25519 requires. Only a return of 1 counts; 0 or a negative error both give false.
bool equation_holds(const std::array<std::uint8_t, 32>& key, const std::string& signature,
                    std::string_view message) {
    const std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace

// Surrounding white space is trimmed before decoding. Because the length check comes first, the
// two-byte tag compare and the reads up to byte 41 stay inside the decoded bytes.
std::expected<ReleaseKey, std::string> parse_public_key(std::string_view text) {
    const auto bytes = base64_decode(platform::trim_white_space(text));
    if (!bytes) return std::unexpected("a public key is not base64");
    if (bytes->size() != kKeyTextBytes) {
        return std::unexpected(fmt::format("a public key is {} bytes, not 42", bytes->size()));
    }
    if (bytes->compare(0, 2, "Ed") != 0) {
        return std::unexpected("a public key does not start with the ed25519 tag `Ed`");
    }
    ReleaseKey key;
    // Bytes 2 to 9 become the id as two lowercase hex digits each, giving 16 digits.
    for (std::size_t i = 2; i < 10; ++i) {
        key.key_id += fmt::format("{:02x}", static_cast<unsigned char>((*bytes)[i]));
    }
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes->data()) + 10, key.key.size(),
                key.key.begin());
    return key;
}

// Checks run cheapest and most basic first: the key is parsed and its point is tested before the
// signature text is even decoded, so a bad key is reported as Unreadable even when the signature
// is bad too.
SignatureOutcome verify_signature(std::string_view key_text, std::string_view signature_text,
                                  std::string_view message) {
    auto key = parse_public_key(key_text);
    if (!key) return Unreadable{std::move(key.error())};
    if (!decompresses(key->key)) {
        return Unreadable{signature_error("Cannot decompress Edwards point")};
    }
    const auto signature = base64_decode(platform::trim_white_space(signature_text));
    if (!signature) return Unreadable{"a signature is not base64"};
    if (signature->size() != kSignatureBytes) {
        return Unreadable{fmt::format("a signature is {} bytes, not 64", signature->size())};
    }
    // The scalar check runs before OpenSSL, so a non-canonical S gets its own message instead of
    // the generic equation failure.
    if (!canonical_scalar(reinterpret_cast<const std::uint8_t*>(signature->data()) + 32)) {
        return Mismatch{signature_error("Cannot use scalar with high-bit set")};
    }
    if (!equation_holds(key->key, *signature, message)) {
        return Mismatch{signature_error("Verification equation was not satisfied")};
    }
    return Verified{};
}

}  // namespace vorpa::selfupdate

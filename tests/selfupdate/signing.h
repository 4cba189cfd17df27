/*
 * Builds the release key and signature text forms for tests, using OpenSSL for base64 and Ed25519.
 * from_hex and base64 convert between forms, and key_text joins the "Ed" tag, key id and public
 * key before encoding them. TestSigner makes a new key pair when it is constructed, then hands out
 * its key text, its hex id and base64 signatures of any message.
 */
#pragma once

// Ed25519 keys made at test time with OpenSSL, in the release key and signature text forms.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorpa::test {

// EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a NUL; for 64 bytes that
// is 4 * 22 + 1 = 89. The resize then drops the NUL, leaving 88 characters.
inline std::string base64(std::string_view bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Reads two hex digits per byte; an odd last digit is ignored because of the i + 1 < size bound.
inline std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// "Ed", the 8 key-id bytes and the 32 public-key bytes, in base64.
inline std::string key_text(std::string_view key_id, std::string_view public_key) {
    // No lengths are checked, so tests can build keys with wrong sizes or tags.
    std::string bytes = "Ed";
    bytes.append(key_id).append(public_key);
    return base64(bytes);
}

class TestSigner {
  public:
    // A fresh key whose id is eight times `id_byte`.
    explicit TestSigner(char id_byte) : key_id_(8, id_byte) {
        // keygen allocates the key into this pointer; key_ takes ownership only once every step
        // has succeeded.
        EVP_PKEY* key = nullptr;
        const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
            EVP_PKEY_keygen(context.get(), &key) != 1) {
            throw std::runtime_error("cannot make an Ed25519 key");
        }
        key_.reset(key, EVP_PKEY_free);
        // size is in/out for EVP_PKEY_get_raw_public_key; an Ed25519 public key is 32 bytes.
        std::size_t size = 32;
        public_key_.resize(size);
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(public_key_.data()),
                                    &size);
    }

    std::string text() const { return key_text(key_id_, public_key_); }
    // Two lowercase digits per id byte, e.g. id_byte 'a' (0x61) gives "6161616161616161".
    std::string key_id_hex() const {
        std::string hex;
        for (const char c : key_id_)
            hex += fmt_byte(static_cast<unsigned char>(c));
        return hex;
    }
    // Ed25519 is signed in one shot with EVP_DigestSign and a null digest, which yields a 64-byte
    // signature, returned as base64.
    std::string sign(std::string_view message) const {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              EVP_MD_CTX_free);
        std::string signature(64, '\0');
        std::size_t size = signature.size();
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) != 1) {
            throw std::runtime_error("cannot sign");
        }
        return base64(signature);
    }

  private:
    // High nibble first, then the low one.
    static std::string fmt_byte(unsigned char byte) {
        static constexpr char kDigits[] = "0123456789abcdef";
        return {kDigits[byte >> 4], kDigits[byte & 15]};
    }

    std::string key_id_;
    std::string public_key_;
    // shared_ptr with EVP_PKEY_free as deleter, so copies of a TestSigner share one key.
    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace vorpa::test

/*
 * Checks verify_signature and parse_public_key against published Ed25519 vectors and against
 * inputs that each carry one fault. The helpers in signing.h turn raw bytes into the release text
 * forms: key_text wraps an eight-byte key id and a public key, and base64 encodes raw signatures.
 * Each check compares the whole SignatureOutcome, message text included, so any change in wording
 * fails a test.
 */
#include "selfupdate/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "signing.h"

namespace vorpa::selfupdate {
namespace {

using signature_outcome::Mismatch;
using signature_outcome::Unreadable;
using signature_outcome::Verified;
using test::base64;
using test::from_hex;
using test::key_text;

// Eight raw bytes, the key-id length of the key text form; every vector shares it because these
// tests are about signatures, not ids.
const std::string kKeyId = from_hex("0001020304050607");

// Hex text of one vector; the message of test 1 is empty, which from_hex turns into an empty
// string.
struct Rfc8032Vector {
    const char* public_key;
    const char* message;
    const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
constexpr Rfc8032Vector kVectors[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
     "b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
     "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984d"
     "c6594a7c15e9716ed28dc027beceea1ec40a"},
};

// Per vector: the signature verifies, still verifies with whitespace around both texts, and yields
// Mismatch once the message changes.
TEST(SignatureTest, Rfc8032VectorsVerifyAndAChangedMessageDoesNot) {
    for (const auto& vector : kVectors) {
        const std::string key = key_text(kKeyId, from_hex(vector.public_key));
        const std::string signature = base64(from_hex(vector.signature));
        std::string message = from_hex(vector.message);
        EXPECT_EQ(verify_signature(key, signature, message), SignatureOutcome(Verified{}));
        // Texts are trimmed before they are decoded.
        EXPECT_EQ(verify_signature(" " + key + "\n", signature + "\r\n", message),
                  SignatureOutcome(Verified{}));
        // Appending a byte makes message[0] exist even for the empty message of test 1, so the
        // flip below never reads past the end.
        message.push_back('\0');
        // Flipping the low bit of the first byte makes the message differ from the signed one, so
        // the equation must fail.
        message[0] = static_cast<char>(message[0] ^ 1);
        EXPECT_EQ(
            verify_signature(key, signature, message),
            SignatureOutcome(Mismatch{"signature error: Verification equation was not satisfied"}));
    }
}

TEST(SignatureTest, EachFaultHasItsOwnOutcomeAndText) {
    // Every case verifies against the empty message this vector signed, so only the injected fault
    // decides the outcome.
    const Rfc8032Vector& vector = kVectors[0];
    const std::string key = key_text(kKeyId, from_hex(vector.public_key));
    const std::string signature_bytes = from_hex(vector.signature);
    const std::string signature = base64(signature_bytes);
    // The group order L as S: the scalar test comes before the equation, whatever R holds.
    const std::string order =
        from_hex("edd3f55c1a631258d69cf7a2def9de14" + std::string(30, '0') + "10");
    // Keeps R from the valid signature and puts the 32-byte order in place of S (32 + 30 + 2 = 64
    // hex digits, 32 bytes).
    std::string high_scalar = signature_bytes.substr(0, 32) + order;
    // R all zero and S all 0xff: the top bit of S is set, so this gives the same Mismatch as
    // high_scalar.
    std::string all_ones = std::string(32, '\0') + std::string(32, '\xff');
    // y = 2 gives no x: (y^2 - 1) / (d y^2 + 1) is not a square modulo 2^255 - 19.
    const std::string not_a_point = key_text(kKeyId, std::string("\x02").append(31, '\0'));

    // Base64 length is checked before key length: 33 decoded bytes are reported against the
    // expected 42 (2 tag + 8 id + 32 key). Trimming touches only the ends, so the inner space of
    // "RW Q" stays invalid. A 64-byte signature has 88 base64 characters, so the 86-character
    // prefix is not base64.
    const struct {
        std::string key;
        std::string signature;
        SignatureOutcome outcome;
    } cases[] = {
        {"RWQ", signature, Unreadable{"a public key is not base64"}},
        {std::string("RW Q").append(key.substr(4)), signature,
         Unreadable{"a public key is not base64"}},
        {base64(std::string("Ed").append(31, 'k')), signature,
         Unreadable{"a public key is 33 bytes, not 42"}},
        {base64(std::string("ed").append(40, 'k')), signature,
         Unreadable{"a public key does not start with the ed25519 tag `Ed`"}},
        {not_a_point, signature, Unreadable{"signature error: Cannot decompress Edwards point"}},
        {key, signature.substr(0, 86), Unreadable{"a signature is not base64"}},
        {key, base64(signature_bytes.substr(0, 63)), Unreadable{"a signature is 63 bytes, not 64"}},
        {key, base64(high_scalar),
         Mismatch{"signature error: Cannot use scalar with high-bit set"}},
        {key, base64(all_ones), Mismatch{"signature error: Cannot use scalar with high-bit set"}},
    };
    for (const auto& c : cases) {
        // The streamed texts name the failing case in the test output.
        EXPECT_EQ(verify_signature(c.key, c.signature, ""), c.outcome)
            << c.key << " " << c.signature;
    }
}

TEST(SignatureTest, KeyIdsAreLowercaseHexadecimalInByteOrder) {
    // The tab and newline around the key text check that parsing trims it.
    std::string text = "\t";
    // The last id byte 0xaf must come back as lowercase "af"; the 32 'k' bytes need not be a curve
    // point for parsing to succeed.
    text.append(key_text(from_hex("00010203040506af"), std::string(32, 'k'))).append("\n");
    const auto key = parse_public_key(text);
    // ASSERT stops the test here, so key-> below never touches an error value.
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(key->key_id, "00010203040506af");
    // The key bytes must start right after the 10-byte tag-and-id header.
    EXPECT_EQ(key->key[0], 'k');
}

}  // namespace
}  // namespace vorpa::selfupdate

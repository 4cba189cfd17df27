/*
 * Checks that the CBOR Encoder appends the shortest-form encoding of each call to the string it
 * was given and leaves map keys in call order. It also checks that on invalid UTF-8 the encoder
 * stops writing and keeps the first error in status(). Each case is a callback run against a fresh
 * encoder, and its bytes are compared as lowercase hex.
 */
#include "platform/cbor/encoder.h"

#include <functional>

#include <gtest/gtest.h>

namespace vorpa::platform::cbor {
namespace {

// Writes two lowercase digits per byte, high nibble first, so the byte 0xc3 becomes "c3".
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0xf];
    }
    return out;
}

struct Case {
    std::string name;
    std::function<void(Encoder&)> write;
    std::string expected;  // hex
};

// The examples of RFC 8949, Appendix A, that the writer can say, and the edges of each head
// width.
TEST(CborEncoder, WritesTheShortestHeadsOfThePublishedExamples) {
    // The builders return callbacks, so each case carries its writing as data; the lambdas capture
    // the value, and text's string, by copy.
    const auto integer = [](std::uint64_t value) {
        return [value](Encoder& e) { e.unsigned_integer(value); };
    };
    const auto text = [](std::string value) { return [value](Encoder& e) { e.text(value); }; };
    // The integer edges show when the head grows: 23 fits in the initial byte (17), 24 needs a
    // one-byte argument (1818), 256 a two-byte one (190100), 65536 a four-byte one, and 2^32 an
    // eight-byte one.
    const Case cases[] = {
        {"0", integer(0), "00"},
        {"10", integer(10), "0a"},
        {"23", integer(23), "17"},
        {"24", integer(24), "1818"},
        {"100", integer(100), "1864"},
        {"255", integer(255), "18ff"},
        {"256", integer(256), "190100"},
        {"1000", integer(1000), "1903e8"},
        {"65535", integer(65535), "19ffff"},
        {"65536", integer(65536), "1a00010000"},
        {"1000000", integer(1000000), "1a000f4240"},
        {"2^32-1", integer(0xffffffff), "1affffffff"},
        {"2^32", integer(0x100000000), "1b0000000100000000"},
        {"1000000000000", integer(1000000000000), "1b000000e8d4a51000"},
        {"2^64-1", integer(18446744073709551615u), "1bffffffffffffffff"},
        {"false", [](Encoder& e) { e.boolean(false); }, "f4"},
        {"true", [](Encoder& e) { e.boolean(true); }, "f5"},
        {"\"\"", text(""), "60"},
        {"\"a\"", text("a"), "6161"},
        {"\"IETF\"", text("IETF"), "6449455446"},
        {"\"\\\"\\\\\"", text("\"\\"), "62225c"},
        {"\"\\u00fc\"", text("\xc3\xbc"), "62c3bc"},
        {"\"\\u6c34\"", text("\xe6\xb0\xb4"), "63e6b0b4"},
        {"24-byte text", text(std::string(24, 'x')), "7818" + hex(std::string(24, 'x'))},
        {"[]", [](Encoder& e) { e.array(0); }, "80"},
        {"[1, [2, 3], [4, 5]]",
         [](Encoder& e) {
             e.array(3);
             e.unsigned_integer(1);
             e.array(2);
             e.unsigned_integer(2);
             e.unsigned_integer(3);
             e.array(2);
             e.unsigned_integer(4);
             e.unsigned_integer(5);
         },
         "8301820203820405"},
        {"[1, ..., 25]",
         [](Encoder& e) {
             // A count of 25 is above 23, so the array head takes a one-byte count (9819), and
             // elements 24 and 25 are likewise encoded as 1818 and 1819.
             e.array(25);
             for (std::uint64_t i = 1; i <= 25; ++i)
                 e.unsigned_integer(i);
         },
         "98190102030405060708090a0b0c0d0e0f101112131415161718181819"},
        {"{}", [](Encoder& e) { e.map(0); }, "a0"},
        {"{\"a\": 1, \"b\": [2, 3]}",
         [](Encoder& e) {
             e.map(2);
             e.text("a");
             e.unsigned_integer(1);
             e.text("b");
             e.array(2);
             e.unsigned_integer(2);
             e.unsigned_integer(3);
         },
         "a26161016162820203"},
        {"tag 1 head", [](Encoder& e) { e.head(Major::Tag, 1); }, "c1"},
    };
    // Each case gets a fresh output string and encoder, so no case sees another's bytes or status.
    for (const Case& c : cases) {
        std::string out;
        Encoder encoder(out);
        c.write(encoder);
        EXPECT_TRUE(encoder.status().has_value()) << c.name;
        EXPECT_EQ(hex(out), c.expected) << c.name;
    }
}

TEST(CborEncoder, KeysStayInTheOrderGiven) {
    std::string out;
    Encoder encoder(out);
    encoder.map(3);
    for (const char* key : {"b", "a", "aa"}) {
        encoder.text(key);
        encoder.unsigned_integer(0);
    }
    // The keys come out as given, b, a, aa (a3, then 616200, 616100, 62616100), and are not sorted
    // into any canonical order.
    EXPECT_EQ(hex(out), "a361620061610062616100");
}

TEST(CborEncoder, RefusesTextThatIsNotUtf8AndKeepsTheFirstFailure) {
    std::string out;
    Encoder encoder(out);
    encoder.array(3);
    encoder.text("ok");
    // The array head and "ok" are already written; this text fails, and the "\xc0" text and the
    // integer after it leave both the output and the recorded error untouched.
    encoder.text("bad\xff");
    encoder.text("\xc0");
    encoder.unsigned_integer(7);
    ASSERT_FALSE(encoder.status().has_value());
    EXPECT_EQ(encoder.status().error().message, "text string \"bad\\u{fffd}\" is not valid UTF-8");
    // Nothing is written after the failure, the failing text's head included.
    EXPECT_EQ(hex(out), "83626f6b");
}

}  // namespace
}  // namespace vorpa::platform::cbor

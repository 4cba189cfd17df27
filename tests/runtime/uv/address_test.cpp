// Address text both ways, checked against the published examples and against libuv's
// uv_inet_ntop and uv_inet_pton on random addresses; address values both ways.

#include <arpa/inet.h>
#include <uv.h>

#include <random>

#include "tests/runtime/uv/uv_test_support.h"

namespace vorpa::runtime::uv::test {
namespace {

// Packs each 16-bit group big-endian into two bytes, so 0xc000 becomes 0xc0 then 0x00; groups not
// supplied stay zero.
Ipv6Bytes groups(std::initializer_list<uint16_t> values) {
    Ipv6Bytes bytes{};
    size_t i = 0;
    for (const uint16_t group : values) {
        bytes[i++] = static_cast<uint8_t>(group >> 8);
        bytes[i++] = static_cast<uint8_t>(group);
    }
    return bytes;
}

// 64 bytes is more than the longest IPv6 text plus its NUL. A libuv failure is recorded as a test
// failure but still returns the empty buffer.
std::string libuv_ntop6(const Ipv6Bytes& bytes) {
    char text[64] = {};
    EXPECT_EQ(uv_inet_ntop(AF_INET6, bytes.data(), text, sizeof(text)), 0);
    return text;
}

// Any nonzero libuv status maps to nullopt, so it lines up with parse_ipv6's optional result.
std::optional<Ipv6Bytes> libuv_pton6(const std::string& text) {
    Ipv6Bytes bytes{};
    if (uv_inet_pton(AF_INET6, text.c_str(), bytes.data()) != 0) return std::nullopt;
    return bytes;
}

TEST(AddressText, Ipv6Examples) {
    const struct {
        Ipv6Bytes bytes;
        const char* text;
    } cases[] = {
        {groups({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        {groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {groups({0, 0, 0, 0, 0, 0, 0, 2}), "::2"},
        {groups({0, 0, 0, 0, 0, 0, 0xc000, 0x201}), "::192.0.2.1"},
        {groups({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x201}), "::ffff:192.0.2.1"},
        {groups({1, 0, 0, 1, 0, 0, 0, 1}), "1:0:0:1::1"},
        {groups({1, 0, 0, 2, 0, 0, 3, 4}), "1::2:0:0:3:4"},
        {groups({1, 0, 2, 3, 4, 5, 6, 7}), "1:0:2:3:4:5:6:7"},
        {groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1"},
        {groups({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7:0"},
        {groups({1, 2, 3, 4, 5, 0, 0, 0}), "1:2:3:4:5::"},
    };
    // Each case is checked three ways: exact expected text, agreement with libuv's formatting, and
    // parsing the text back to the same bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(format_ipv6(c.bytes.data()), c.text);
        EXPECT_EQ(format_ipv6(c.bytes.data()), libuv_ntop6(c.bytes));
        const auto parsed = parse_ipv6(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.bytes) << c.text;
    }
}

TEST(AddressText, Ipv6Parsing) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"::", true},
        {":1", false},
        {"1::2::3", false},
        {"12345::", false},
        {"1:2:3:4:5:6:7:8:", false},
        {"::1.2.3.4", true},
        {"::1.2.3.04", false},
        {"1:2:3:4:5:6:7:8::", false},
        {"1:2:3:4:5:6:1.2.3.4", true},
        {"1:2:3:4:5:6:7:8", true},
        {"1:2:3:4:5:6:7", false},
        {"", false},
        {"::ffff:256.1.1.1", false},
        {"g::", false},
        {"1:2:3:4:5:6:7:1.2.3.4", false},
        {"::1.2.3", false},
        {"::1.2.3.4.5", false},
        {"ABCD::ef", true},
    };
    // Agreement with libuv is checked for every case, not just the valid ones, so both parsers
    // must refuse the same texts and give equal bytes when both accept.
    for (const auto& c : cases) {
        const auto ours = parse_ipv6(c.text);
        EXPECT_EQ(ours.has_value(), c.valid) << c.text;
        const auto theirs = libuv_pton6(c.text);
        EXPECT_EQ(ours.has_value(), theirs.has_value()) << c.text;
        if (ours && theirs) {
            EXPECT_EQ(*ours, *theirs) << c.text;
        }
    }
    // The zone after '%' is dropped, so the scoped form parses to the same bytes as the bare
    // address.
    EXPECT_EQ(parse_ipv6_scoped("fe80::1%eth0"), parse_ipv6("fe80::1"));
    // A 46-character address part before the '%' must be refused rather than parsed.
    EXPECT_EQ(parse_ipv6_scoped(std::string(46, '1') + "%x"), std::nullopt);
}

TEST(AddressText, Ipv4Parsing) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"192.168.0.1", true}, {"0.0.0.0", true},   {"255.255.255.255", true}, {"256.1.1.1", false},
        {"01.1.1.1", false},   {"1.1.1", false},    {"1.1.1.1.1", false},      {"1..1.1", false},
        {"", false},           {"1.1.1.1 ", false}, {"a.1.1.1", false},        {"1.1.1.", false},
    };
    for (const auto& c : cases) {
        const auto ours = parse_ipv4(c.text);
        EXPECT_EQ(ours.has_value(), c.valid) << c.text;
        uint8_t theirs[4] = {};
        // libuv's result is compared with the expected validity, not with ours, so a disagreement
        // is reported against the table.
        EXPECT_EQ(uv_inet_pton(AF_INET, c.text, theirs) == 0, c.valid) << c.text;
        if (ours) {
            EXPECT_EQ(std::memcmp(ours->data(), theirs, 4), 0) << c.text;
            // Formatting a parsed address gives back the input exactly; this holds because no
            // valid case has leading zeros.
            EXPECT_EQ(format_ipv4(ours->data()), c.text);
        }
    }
}

// Random addresses biased towards zero groups, so that runs and embedded IPv4 forms occur.
TEST(AddressText, RandomAddressesAgreeWithLibuv) {
    // A fixed seed makes every run draw the same 10000 addresses.
    std::mt19937_64 random(37);
    for (int round = 0; round < 10000; ++round) {
        Ipv6Bytes bytes{};
        for (size_t g = 0; g < 8; ++g) {
            const uint64_t pick = random();
            // About one pick in three gives 0, and some of the rest give 0xffff; otherwise bits 16
            // to 31 of the draw are used. For example, 0x12345678 is not divisible by 3 or 7, so
            // its group is 0x1234.
            const uint16_t group = pick % 3 == 0   ? 0
                                   : pick % 7 == 0 ? 0xffff
                                                   : static_cast<uint16_t>(pick >> 16);
            bytes[2 * g] = static_cast<uint8_t>(group >> 8);
            bytes[2 * g + 1] = static_cast<uint8_t>(group);
        }
        const std::string text = format_ipv6(bytes.data());
        ASSERT_EQ(text, libuv_ntop6(bytes));
        // Our parser and libuv's must both read our text back to the exact bytes.
        ASSERT_EQ(parse_ipv6(text), std::optional<Ipv6Bytes>(bytes)) << text;
        ASSERT_EQ(libuv_pton6(text), std::optional<Ipv6Bytes>(bytes)) << text;
        // The first four bytes are reused as an IPv4 address so format_ipv4 meets random input
        // too.
        Ipv4Bytes v4{};
        std::copy(bytes.begin(), bytes.begin() + 4, v4.begin());
        char theirs[32] = {};
        uv_inet_ntop(AF_INET, v4.data(), theirs, sizeof(theirs));
        ASSERT_EQ(format_ipv4(v4.data()), theirs);
    }
}

TEST(AddressValues, RoundTripThroughLeanValues) {
    vorpa::test::register_stub_exports();
    for (const char* ip : {"127.0.0.1", "::1", "fe80::1:2", "255.0.0.7"}) {
        vorpa_obj value = socket_address(ip, 4242);
        const Endpoint endpoint = endpoint_from_value(value);
        EXPECT_EQ(endpoint.port, 4242);
        // The address array sits in field 0 of field 0 of the socket address value.
        vorpa_obj address = vorpa_ctor_get(vorpa_ctor_get(value, 0), 0);
        vorpa_obj text =
            endpoint.ipv6 ? vorpa_lean_uv_ntop_v6(address) : vorpa_lean_uv_ntop_v4(address);
        EXPECT_EQ(copy_string_bytes(text), ip);
        vorpa_obj parsed =
            endpoint.ipv6 ? vorpa_lean_uv_pton_v6(text) : vorpa_lean_uv_pton_v4(text);
        // Tag 1 is required as the successful result; its field 0 holds the reparsed array.
        ASSERT_EQ(vorpa_obj_tag(parsed), 1u) << ip;
        vorpa_obj reparsed = vorpa_ctor_get(parsed, 0);
        const size_t count = endpoint.ipv6 ? 8 : 4;
        // Elements are compared unboxed, 8 for IPv6 and 4 for IPv4.
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(vorpa_unbox(array_data(reparsed)[i]), vorpa_unbox(array_data(address)[i]));
        }
        vorpa_dec(parsed);
        vorpa_dec(text);
        vorpa_dec(value);
    }
    // Text with a NUL byte or an unknown form is none.
    vorpa_obj bad = mk_string_object(reinterpret_cast<const uint8_t*>("1.2.3.4\0"), 8);
    EXPECT_TRUE(vorpa_is_scalar(vorpa_lean_uv_pton_v4(bad)));
    vorpa_dec(bad);
    // Elements beyond a byte are taken modulo 256.
    vorpa_obj wide = alloc_array(4, 4);
    for (size_t i = 0; i < 4; ++i)
        array_data(wide)[i] = vorpa_box(256 + i);
    EXPECT_EQ(ipv4_from_value(wide), (Ipv4Bytes{0, 1, 2, 3}));
    vorpa_dec(wide);
}

}  // namespace
}  // namespace vorpa::runtime::uv::test

/*
 * Tests the CBOR reading primitives: the text of DecodeError, head parsing, schema reads of u32,
 * bool, string and optional, key matching with read_identifier against constexpr NameTables,
 * describing a found item, and float formatting. Inputs come from the cbor_items.h builders and
 * are read by a fresh Decoder, and outcomes are compared as the error's text, where Syntax(n) and
 * Some(n) carry the byte offset of the item at fault. Some cases pad the input after a key so that
 * matching has room to load whole words.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "platform/cbor/found_item.h"
#include "platform/cbor/primitives.h"
#include "tests/platform/cbor_items.h"

namespace vorpa::platform::cbor {
namespace {

using namespace vorpa::test::cbor;
using namespace std::string_literals;

// Each error kind has a fixed text form; Io carries the unexpected-end text, and semantic errors
// carry an optional offset.
TEST(DecodeErrorText, IsTheStructuralForm) {
    EXPECT_EQ(DecodeError::io().text(), kIo);
    EXPECT_EQ(DecodeError::syntax(57).text(), "Syntax(57)");
    EXPECT_EQ(DecodeError::recursion_limit().text(), "RecursionLimitExceeded");
    EXPECT_EQ(DecodeError::expected_bool(57).text(), R"(Semantic(Some(57), "expected bool"))");
    EXPECT_EQ(DecodeError::missing_field("severity").text(),
              R"(Semantic(None, "missing field `severity`"))");
    // The message is escaped like any text shown to people.
    EXPECT_EQ(DecodeError::invalid_type("string \"a\\b\"", "x").text(),
              R"(Semantic(None, "invalid type: string \"a\\b\", expected x"))");
    EXPECT_EQ(DecodeError::unknown_field("k\n\x01", {}).text(),
              R"(Semantic(None, "unknown field `k\n\u{1}`, there are no fields"))");
}

// One name stands alone, two are joined with "or", and three or more become a comma list after
// "one of".
TEST(DecodeErrorText, RendersListsOfNames) {
    const std::string_view names[] = {"severity", "kind", "message"};
    EXPECT_EQ(render_names(std::span(names, 1)), "`severity`");
    EXPECT_EQ(render_names(std::span(names, 2)), "`severity` or `kind`");
    EXPECT_EQ(render_names(names), "one of `severity`, `kind`, `message`");
}

TEST(CborHeads, AcceptAnyWidthAndRefuseReservedBits) {
    struct Case {
        std::string input;
        std::string outcome;  // the value read as u32, or the error's text
    };
    // Additional information 28 to 30 is reserved, and 31 (indefinite) is refused for integers and
    // tags. An eight-byte argument holding 5 is accepted even though 5 would fit in the initial
    // byte.
    const Case cases[] = {
        {"\x17", "23"},
        {std::string("\x1b\x00\x00\x00\x00\x00\x00\x00\x05", 9), "5"},  // no shortest-form check
        {std::string("\x19\x00\x07", 3), "7"},
        {"\x1c", "Syntax(0)"},      // additional information 28
        {"\xc1\x1e", "Syntax(1)"},  // 30, behind a tag
        {"\x1f", "Syntax(0)"},      // indefinite unsigned integer
        {"\xdf", "Syntax(0)"},      // indefinite tag
        {"\x1a\x00\x01"s, kIo},     // argument cut short
        {"", kIo},
    };
    for (const Case& c : cases) {
        const auto value = decode<std::uint32_t>(c.input);
        EXPECT_EQ(value ? std::to_string(*value) : value.error().text(), c.outcome)
            << testing::PrintToString(c.input);
    }
}

TEST(ReadU32, TakesThirtyTwoBitsFromIntegersAndBigIntegers) {
    struct Case {
        std::string input;
        std::string outcome;
    };
    const std::string zeros16(16, '\0');
    // A tag-2 bignum is big-endian with its leading zeros dropped: 16 zeros then 01 02 03 04 give
    // 0x01020304, which is 16909060. A 1 followed by eight zero bytes is 2^64, past u64; followed
    // by four it is 2^32, one past u32. Seventeen significant bytes are refused as bigint too
    // large, for tag 3 as well, before the sign is considered.
    const Case cases[] = {
        {integer(0), "0"},
        {integer(4294967295), "4294967295"},
        {tag(24) + tag(1000) + integer(9), "9"},  // tags in front are skipped
        {integer(4294967296), semantic("invalid value: integer `4294967296`, expected u32")},
        {integer(18446744073709551615ull),
         semantic("invalid value: integer `18446744073709551615`, expected u32")},
        {negative(0), semantic("unexpected negative integer")},
        {tag(2) + bytes(zeros16 + "\x01\x02\x03\x04"), "16909060"},
        {tag(2) + kIndefiniteBytes + bytes(std::string("\0", 1)) + bytes("\x05") + kBreak, "5"},
        {tag(2) + bytes(std::string(1, 1) + zeros16), semantic("bigint too large")},
        {tag(2) + bytes(std::string(1, 1) + std::string(8, 0)), semantic("integer too large")},
        {tag(2) + bytes(std::string(1, 1) + std::string(4, 0)),
         semantic("invalid value: integer `4294967296`, expected u32")},
        {tag(3) + bytes("\x01"), semantic("unexpected negative integer")},
        {tag(3) + bytes(std::string(1, 1) + zeros16), semantic("bigint too large")},
        {tag(2) + text("1"), semantic("invalid type: string, expected bytes")},
        {tag(2) + tag(2) + bytes("\x01"), semantic("invalid type: tag, expected bytes")},
        {tag(2) + kIndefiniteBytes + text("a") + kBreak, "Syntax(2)"},
        {text("1"), semantic("invalid type: string, expected integer")},
        {"\xf9\x3e\x00"s, semantic("invalid type: floating point `1.5`, expected integer")},
        {kNull, semantic("invalid type: null, expected integer")},
        {kBreak, semantic("invalid type: break, expected integer")},
    };
    // Tags ahead of the item are skipped, but a tag inside a bignum is not. In the indefinite
    // bytes holding a text chunk, Syntax(2) names that chunk, after the tag at 0 and the 0x5f head
    // at 1.
    for (const Case& c : cases) {
        const auto value = decode<std::uint32_t>(c.input);
        EXPECT_EQ(value ? std::to_string(*value) : value.error().text(), c.outcome)
            << testing::PrintToString(c.input);
    }
}

TEST(ReadBool, ReportsTheOffsetOfTheRefusedItem) {
    EXPECT_EQ(decode<bool>(kTrue), true);
    EXPECT_EQ(decode<bool>(tag(1) + kFalse), false);
    EXPECT_EQ(decode<bool>("\xf8\x14"s), false);  // simple value 20 in its long form
    // The offset skips the tags: tag(24) takes two bytes and tag(7) one, so the integer, and the
    // offset reported for it, sit at 3.
    EXPECT_EQ(error_text(decode<bool>(integer(1))), R"(Semantic(Some(0), "expected bool"))");
    // After tags, the offset is that of the item itself.
    EXPECT_EQ(error_text(decode<bool>(tag(24) + tag(7) + integer(0))),
              R"(Semantic(Some(3), "expected bool"))");
    EXPECT_EQ(error_text(decode<bool>(kNull)), R"(Semantic(Some(0), "expected bool"))");
    EXPECT_EQ(error_text(decode<bool>("")), kIo);
}

TEST(ReadText, JoinsChunksAndChecksEachForUtf8) {
    // 10000 bytes span three 4096-byte pieces, and the indefinite case splits them at a piece
    // boundary into two chunks.
    const std::string long_text(10000, 'x');
    EXPECT_EQ(decode<std::string>(text("ab\xC3\xA9")), "ab\xC3\xA9");
    EXPECT_EQ(decode<std::string>(tag(0) + text("")), "");
    EXPECT_EQ(decode<std::string>(text(long_text)), long_text);
    EXPECT_EQ(decode<std::string>(kIndefiniteText + text(long_text.substr(0, 4096)) +
                                  text(long_text.substr(4096)) + kBreak),
              long_text);
    EXPECT_EQ(decode<std::string>(kIndefiniteText + kBreak), "");
    // A character split between two 4096-byte pieces of one chunk is joined.
    const std::string straddling = std::string(4095, 'x') + "\xC3\xA9" + "y";
    EXPECT_EQ(decode<std::string>(text(straddling)), straddling);

    struct Case {
        std::string input;
        std::string error;
    };
    // The Syntax offsets name the chunk at fault. After 0x7f at 0 and "ok" over bytes 1 to 3, the
    // lone lead byte's chunk starts at 4. In the split-character, mixed-chunk and nested cases,
    // the offending chunk's head sits at 1, 3 and 1.
    const Case cases[] = {
        {text("ab\xff"), "Syntax(0)"},
        {kIndefiniteText + text("ok") + text("\xC3"), "Syntax(4)"},
        // A character split between chunks is refused.
        {kIndefiniteText + text("\xC3") + text("\xA9") + kBreak, "Syntax(1)"},
        {kIndefiniteText + text("a") + bytes("b") + kBreak, "Syntax(3)"},
        {kIndefiniteText + kIndefiniteText + kBreak + kBreak, "Syntax(1)"},
        {kIndefiniteText + text("a"), kIo},
        {head(3, 5) + "abc", kIo},
        // Text is checked piece by piece as it is read: malformed text in a piece that the
        // input holds wins over an input cut short in a later piece.
        {head(3, 10000) + "\xff" + std::string(4999, 'x'), "Syntax(0)"},
        {head(3, 10000) + std::string(4094, 'x') + "\xE0\x80" + std::string(900, 'x'), "Syntax(0)"},
        {kIndefiniteText + text("ok") + head(3, 10000) + "x\xff" + std::string(4998, 'x'),
         "Syntax(4)"},
        {head(3, 10000) + std::string(4096, 'x') + "\xff" + std::string(903, 'x'), kIo},
        {bytes("abc"), semantic("invalid type: bytes, expected string")},
        {integer(3), semantic("invalid type: integer `3`, expected string")},
    };
    // In the last 10000-byte case, 4096 x's fill the first piece, so the stray byte opens a second
    // piece that the input cannot fill; Io is reported before that piece is checked.
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(decode<std::string>(c.input)), c.error)
            << testing::PrintToString(c.input);
    }
}

TEST(ReadOption, TreatsOnlyAnUntaggedNullOrUndefinedAsAbsent) {
    using Option = std::optional<std::string>;
    EXPECT_EQ(decode<Option>(kNull).value(), std::nullopt);
    EXPECT_EQ(decode<Option>(kUndefined).value(), std::nullopt);
    EXPECT_EQ(decode<Option>(text("a")).value(), "a");
    // A tag in front means the null is not treated as absent, so the option reads a string and
    // fails on the null.
    EXPECT_EQ(error_text(decode<Option>(tag(1) + kNull)),
              semantic("invalid type: null, expected string"));
}

// read_identifier returns an index into one of these tables, or NameList::npos with an error left
// in the decoder.
constexpr NameTable<3> kFieldNames({"var", "ty", "borrow"});
constexpr NameTable<2> kVariantNames({"var", "ty"});

TEST(ReadIdentifier, MatchesNamesWithinTheNameLimit) {
    // A miss (npos) makes decode_with return the decoder's error.
    const auto field = [&](const std::string& input) {
        return decode_with<std::size_t>(input, [&](Decoder& d, std::size_t& index) {
            index = read_identifier<kFieldNames>(d, IdentifierKind::Field);
            return index != NameList::npos;
        });
    };
    EXPECT_EQ(field(text("ty")), 1u);
    EXPECT_EQ(field(bytes("borrow")), 2u);
    EXPECT_EQ(field(tag(5) + text("var")), 0u);

    const std::string long_key(4096, 'k');
    struct Case {
        std::string input;
        std::string error;
    };
    // Matching is exact and case-sensitive. A bytes key is not checked as UTF-8 and shows a bad
    // byte as U+FFFD, while a text key is checked (Syntax(0)). A key of up to 4096 bytes is
    // compared and reported unknown; at 4097 bytes it is refused as a type, as are indefinite text
    // and non-string items.
    const Case cases[] = {
        {text("Var"), semantic("unknown field `Var`, expected one of `var`, `ty`, `borrow`")},
        {bytes("v\xff"), semantic("unknown field `v\xEF\xBF\xBD`, expected one of `var`, `ty`, "
                                  "`borrow`")},
        {text(long_key),
         semantic("unknown field `" + long_key + "`, expected one of `var`, `ty`, `borrow`")},
        {text(long_key + "k"), semantic("invalid type: string, expected str or bytes")},
        {bytes(long_key + "k"), semantic("invalid type: bytes, expected str or bytes")},
        {kIndefiniteText + text("var") + kBreak,
         semantic("invalid type: string, expected str or bytes")},
        {integer(0), semantic("invalid type: integer `0`, expected str or bytes")},
        {text("v\xff"), "Syntax(0)"},
        {head(3, 4) + "var", kIo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(field(c.input)), c.error) << c.input.substr(0, 20);
    }
    // The two variant names are listed with "or".
    const auto variant = decode_with<std::size_t>(text("x"), [&](Decoder& d, std::size_t& index) {
        index = read_identifier<kVariantNames>(d, IdentifierKind::Variant);
        return index != NameList::npos;
    });
    EXPECT_EQ(error_text(variant), semantic("unknown variant `x`, expected `var` or `ty`"));
}

// Names of one length that differ in one byte, names that share their first 7, 8 or 15 bytes,
// and ones of 15, 16 and more bytes: each is found at its own index, its neighbours are not,
// as text or bytes, at the end of the input and with more input behind it (where a name is
// loaded as whole words).
constexpr NameTable<15> kLargeTable({"uint8", "uint16", "uint32", "uint64", "usize", "",
                                     "is_shared_aaaaaa", "is_shared_aaaaab", "is_shared",
                                     "update_header_of_every_field", "x", "y", "is_shared_aaaaa",
                                     "update_", "update_h"});

// Each name is read alone and with trailing bytes behind it; the read must return its index and
// stop exactly at the key's encoded length. The trailing 0xff bytes would spoil a match if any of
// them were taken into the comparison.
TEST(ReadIdentifier, FindsEveryNameOfALargeTableAndNoNeighbour) {
    const auto& names = kLargeTable;
    const auto read = [&](const std::string& input) {
        Decoder decoder(as_bytes(input));
        const std::size_t index = read_identifier<kLargeTable>(decoder, IdentifierKind::Field);
        if (index == NameList::npos) {
            return std::optional<std::pair<std::size_t, std::uint64_t>>();
        }
        return std::optional(std::pair(index, decoder.position()));
    };
    const std::string behind = text("value") + std::string(16, '\xff');
    for (std::size_t i = 0; i < names.names.size(); ++i) {
        const std::string name(names.names[i]);
        for (const std::string& key : {text(name), bytes(name)}) {
            EXPECT_EQ(read(key), std::pair(i, std::uint64_t{key.size()})) << name;
            EXPECT_EQ(read(key + behind), std::pair(i, std::uint64_t{key.size()})) << name;
        }
    }
    // Each neighbour is one byte off, one byte short or long, or a prefix of a name: uint9 has
    // uint8's length, is_share stops short of is_shared, and update_x sits beside update_ and
    // update_h.
    for (const char* neighbour :
         {"uint9", "uint1", "uint640", "is_shared_aaaaac", "is_share", "is_shared_aaaab",
          "update_header_of_every_fielx", "z", "X", "update", "update_x", "update_hx"}) {
        EXPECT_EQ(read(text(neighbour)), std::nullopt) << neighbour;
        EXPECT_EQ(read(text(neighbour) + behind), std::nullopt) << neighbour;
    }
}

// The table is passed by reference as a template argument, the way read_identifier takes it.
template <const auto& Names>
Result<std::size_t> read_key(const std::string& input) {
    return decode_with<std::size_t>(input, [](Decoder& decoder, std::size_t& index) {
        index = read_identifier<Names>(decoder, IdentifierKind::Field);
        return index != NameList::npos;
    });
}

// Where the input has room for whole words, a key is matched by comparing them without first
// checking that the item is a string: a name's bytes behind another head, or behind a longer
// head than needed, read as the general reader reads them, for tables of one word and of two.
TEST(ReadIdentifier, ReadsItemsOfEveryFormAsTheGeneralReaderDoes) {
    const std::string behind(16, '\0');
    struct Case {
        std::string input;
        std::string read;  // the index read, or the error
    };
    const std::string long_text = "var" + std::string(13, 'x');
    // A non-string head fails as an invalid type even when the bytes after it spell a name:
    // integer(3) then var is the integer 3, and head(1, 2) is -1 - 2, or -3. text("va") followed
    // by r reads the key va, and a 16-byte key that starts with var is unknown.
    const Case short_names[] = {
        {text("var"), "0"},
        {bytes("borrow"), "2"},
        {tag(3) + text("ty"), "1"},
        {"\x78\x03var", "0"},  // a one-byte length where the head could hold it
        {integer(3) + "var", semantic("invalid type: integer `3`, expected str or bytes")},
        {head(1, 2) + "ty", semantic("invalid type: integer `-3`, expected str or bytes")},
        {head(4, 3) + "var", semantic("invalid type: sequence, expected str or bytes")},
        {head(5, 3) + "var", semantic("invalid type: map, expected str or bytes")},
        {text("va") + "r", semantic("unknown field `va`, expected one of `var`, `ty`, `borrow`")},
        {text(long_text),
         semantic("unknown field `" + long_text + "`, expected one of `var`, `ty`, `borrow`")},
    };
    const auto shown = [](const Result<std::size_t>& read) {
        return read ? std::to_string(*read) : error_text(read);
    };
    for (const Case& c : short_names) {
        EXPECT_EQ(shown(read_key<kFieldNames>(c.input + behind)), c.read) << c.input;
    }
    // kLargeTable holds names longer than eight bytes, so a match spans two words; the same
    // refusals hold there.
    const Case long_names[] = {
        {text("is_shared"), "8"},
        {bytes("update_h"), "14"},
        {"\x78\x09is_shared", "8"},
        {integer(9) + "is_shared", semantic("invalid type: integer `9`, expected str or bytes")},
        {head(4, 9) + "is_shared", semantic("invalid type: sequence, expected str or bytes")},
    };
    for (const Case& c : long_names) {
        EXPECT_EQ(shown(read_key<kLargeTable>(c.input + behind)), c.read) << c.input;
    }
}

TEST(DescribeFoundItem, NamesWhatWasFound) {
    struct Case {
        std::string input;
        std::string description;
    };
    // The largest negative argument gives -1 - (2^64 - 1) = -18446744073709551616, below any
    // 64-bit signed integer, and the value is still written exactly.
    const Case cases[] = {
        {integer(7), "integer `7`"},
        {negative(0), "integer `-1`"},
        {negative(18446744073709551615ull), "integer `-18446744073709551616`"},
        {"\xf9\x3e\x00"s, "floating point `1.5`"},
        {"\xfa\x3d\xcc\xcc\xcd", "floating point `0.10000000149011612`"},
        {"\xfb\x41\x70\x00\x00\x00\x00\x00\x00"s, "floating point `16777216.0`"},
        {"\xfb\x3e\x7a\xd7\xf2\x9a\xbc\xaf\x48", "floating point `0.0000001`"},
        {"\xfb\x7e\x37\xe4\x3c\x88\x00\x75\x9c"s,
         std::string("floating point `1") + std::string(300, '0') + ".0`"},
        {"\xf9\x80\x00"s, "floating point `-0.0`"},
        {"\xf9\x7e\x00"s, "floating point `NaN`"},
        {"\xf9\x7c\x00"s, "floating point `inf`"},
        {"\xf9\xfc\x00"s, "floating point `-inf`"},
        {kFalse, "boolean `false`"},
        {kTrue, "boolean `true`"},
        {kNull, "null"},
        {kUndefined, "undefined"},
        {"\xf0", "simple"},
        {"\xf8\xff", "simple"},
        {bytes("a"), "bytes"},
        {text("a"), "string"},
        {array(0), "sequence"},
        {map(0), "map"},
        {kBreak, "break"},
        {tag(2), "tag"},
    };
    // Only the head is read; describe works from the head alone.
    for (const Case& c : cases) {
        Decoder decoder(as_bytes(c.input));
        Head head;
        ASSERT_TRUE(decoder.read_head(head)) << testing::PrintToString(c.input);
        EXPECT_EQ(describe(head), c.description);
    }
}

// Doubles are written in full with a decimal point and at least one fractional digit, so 100
// becomes 100.0.
TEST(FormatFloat, WritesTheShortestDigitsWithoutExponent) {
    EXPECT_EQ(format_float(0.0), "0.0");
    EXPECT_EQ(format_float(100.0), "100.0");
    EXPECT_EQ(format_float(-2.25), "-2.25");
    EXPECT_EQ(format_float(123456.789), "123456.789");
    // The smallest subnormal becomes 323 zeros after the point and then 5; the largest double has
    // 309 integer digits, which with ".0" makes 311 characters.
    EXPECT_EQ(format_float(5e-324), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(format_float(std::numeric_limits<double>::max()).size(), 311u);
}

}  // namespace
}  // namespace vorpa::platform::cbor

/*
 * Tests the CBOR schema readers for records, enumerations and lists, and the nesting budget that
 * bounds recursion. Each test builds CBOR input with the `cbor_items` helpers, decodes it, and
 * compares either the value or the exact error text. The local types `Sample`, `Shape`, `Nest`,
 * `Widths` and `Pair` each connect a `read_cbor` to a `read_record`, `read_enum`, `Schema` or
 * `read_list` call, usually through a constexpr schema that names the fields or variants. Error
 * cases check which fault is reported first when an input holds several faults. The deepest
 * nesting is tried on a thread with the pipeline's stack size.
 */
#include <gtest/gtest.h>

#include "platform/cbor/schema.h"
#include "platform/thread.h"
#include "tests/platform/cbor_items.h"

namespace vorpa::platform::cbor {
namespace {

using namespace vorpa::test::cbor;
using namespace std::string_literals;

// A record with a member of every primitive kind.
struct Sample {
    std::uint32_t number = 0;
    bool flag = false;
    std::string name;
    // `note` is the only optional member; the second test shows it may be absent, null or
    // undefined, while missing `number` or `flag` is refused.
    std::optional<std::string> note;
    std::vector<std::string> tags;

    bool operator==(const Sample&) const = default;
    // Unlike `kSample`'s name, this name is used when a list element has the wrong type ("expected
    // struct Sample" in `ReadList`).
    static constexpr std::string_view kMessageName = "struct Sample";
    static bool read_cbor(Decoder& decoder, Sample& out);
};

// The order of the fields here sets the order of the names in "expected one of …" messages and
// which missing field is reported: with only `flag` and `tags` present, `number` is the one named.
constexpr auto kSample = record_schema<Sample>(
    "struct Sample", field<&Sample::number>("number"), field<&Sample::flag>("flag"),
    field<&Sample::name>("name"), field<&Sample::note>("note"), field<&Sample::tags>("tags"));

bool Sample::read_cbor(Decoder& decoder, Sample& out) {
    return read_record<kSample>(decoder, out);
}

// An enumeration with a variant of every form.
struct Shape {
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    struct Count {
        std::uint32_t value;
        bool operator==(const Count&) const = default;
    };
    struct Rect {
        std::uint32_t width;
        std::uint32_t height;
        bool operator==(const Rect&) const = default;
    };
    struct Pair {
        std::string first;
        std::string second;
        bool operator==(const Pair&) const = default;
    };
    // The alternatives are in the same order as the variants in `kShape`, and the unknown-variant
    // message lists them in that order.
    std::variant<Empty, Count, Rect, Pair> kind;

    bool operator==(const Shape&) const = default;
    static constexpr std::string_view kMessageName = "enum Shape";
    static bool read_cbor(Decoder& decoder, Shape& out);
};

// Named fields let this variant's content come as a map in any key order, or as a two-element
// array in field order, as `ReadsEveryVariantForm` shows.
constexpr auto kRect =
    record_schema<Shape::Rect>("struct variant Shape::Rect", field<&Shape::Rect::width>("width"),
                               field<&Shape::Rect::height>("height"));
// The field names "0" and "1" make this a tuple variant; its content must be an array of exactly
// two elements, and a map is refused.
constexpr auto kPair = record_schema<Shape::Pair>(
    "tuple variant Shape::Pair", field<&Shape::Pair::first>("0"), field<&Shape::Pair::second>("1"));
// The four forms: a unit variant is a bare name, and the value, record and tuple variants are a
// one-entry map from name to content. A bare name given for a non-unit variant, or content given
// for `empty`, is refused.
constexpr auto kShape = enum_schema<Shape>(
    unit_variant<Shape, Shape::Empty>("empty"), value_variant<Shape, &Shape::Count::value>("count"),
    record_variant<Shape, kRect>("rect"), tuple_variant<Shape, kPair>("pair"));

bool Shape::read_cbor(Decoder& decoder, Shape& out) {
    return read_enum<kShape>(decoder, out);
}

// Lists of lists, as deep as the input goes.
struct Nest {
    std::vector<Nest> children;

    static constexpr std::string_view kMessageName = "struct Nest";
    // Each element is read through `Nest::read_cbor` again, so every array level recurses once and
    // uses one level of the decoder's nesting budget.
    static bool read_cbor(Decoder& decoder, Nest& out) {
        return Schema<std::vector<Nest>>::read(decoder, out.children);
    }
};

// Every accepted form in `TakesKeysInAnyOrderAndForm` and `ReadsArraysAndOnlyEmptyByteStrings`
// must decode to this value.
const Sample kExpected{7, true, "n", "a note", {"x", "y"}};

TEST(ReadRecord, TakesKeysInAnyOrderAndForm) {
    const std::string tags = elements({text("x"), text("y")});
    const std::vector<std::pair<std::string, std::string>> in_order = {
        {text("number"), integer(7)},   {text("flag"), kTrue}, {text("name"), text("n")},
        {text("note"), text("a note")}, {text("tags"), tags},
    };
    // Four encodings of one record: keys in order, keys reversed, keys as byte strings or behind
    // tags with tagged values, and an indefinite map behind a tag. Each must decode to the same
    // record.
    const std::string forms[] = {
        entries(in_order),
        entries({in_order.rbegin(), in_order.rend()}),
        entries({{bytes("tags"), tags},
                 {bytes("note"), text("a note")},
                 {tag(9) + text("name"), text("n")},
                 {text("flag"), tag(1) + kTrue},
                 {bytes("number"), tag(24) + integer(7)}}),
        tag(55799) + kIndefiniteMap + text("note") + text("a note") + text("tags") + tags +
            text("name") + text("n") + text("flag") + kTrue + text("number") + integer(7) + kBreak,
    };
    for (const std::string& form : forms) {
        const auto sample = decode<Sample>(form);
        ASSERT_TRUE(sample) << sample.error().text();
        EXPECT_EQ(*sample, kExpected);
    }
}

TEST(ReadRecord, OptionalMemberAbsentNullOrUndefined) {
    const std::string base = text("number") + integer(1) + text("flag") + kFalse + text("name") +
                             text("") + text("tags") + array(0);
    // Four entries leave `note` out; the two five-entry forms give it as null or as undefined. All
    // three must yield `std::nullopt`.
    for (const std::string& form : {map(4) + base, map(5) + base + text("note") + kNull,
                                    map(5) + base + text("note") + kUndefined}) {
        const auto sample = decode<Sample>(form);
        ASSERT_TRUE(sample) << sample.error().text();
        EXPECT_EQ(sample->note, std::nullopt);
    }
}

TEST(ReadRecord, RefusesUnknownRepeatedAndMissingKeys) {
    const std::string required = text("number") + integer(1) + text("flag") + kFalse +
                                 text("name") + text("") + text("tags") + array(0);
    struct Case {
        std::string input;
        std::string error;
    };
    // The duplicate case spells `note` once as text and once as bytes, so keys match by content
    // whatever their major type. An empty byte string is read as an empty `tags` list. A map that
    // declares more entries than it holds, or an indefinite map with no break, ends in `kIo`.
    const Case cases[] = {
        {elements({integer(1)}), semantic("invalid type: sequence, expected map")},
        {text("number"), semantic("invalid type: string, expected map")},
        // Unknown and repeated keys fail at the key, before the value (here a break).
        {map(5) + required + text("extra") + kBreak,
         semantic("unknown field `extra`, expected one of `number`, `flag`, `name`, `note`, "
                  "`tags`")},
        {map(6) + required + text("note") + kNull + bytes("note") + kBreak,
         semantic("duplicate field `note`")},
        {entries({{text("flag"), kTrue}, {text("tags"), array(0)}}),
         semantic("missing field `number`")},
        {entries({{text("tags"), array(0)}, {text("number"), integer(1)}}),
         semantic("missing field `flag`")},
        // A value's error comes before a later unknown key.
        {entries({{text("number"), text("1")}, {text("extra"), integer(0)}}),
         semantic("invalid type: string, expected integer")},
        {entries({{text("tags"), bytes("")}}), semantic("missing field `number`")},
        {entries({{text("tags"), bytes("\x07")}}),
         semantic("invalid type: integer `7`, expected a string")},
        {entries({{text("tags"), map(0)}}), semantic("invalid type: map, expected array")},
        {map(3) + text("number") + integer(1), kIo},
        {kIndefiniteMap + text("number") + integer(1), kIo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(decode<Sample>(c.input)), c.error) << testing::PrintToString(c.input);
    }
}

// Keys of one, two and three words with their heads: a key is first compared with the one
// last read at its position, so these are read in one order and then met by near misses.
struct Widths {
    // The key lengths are 5, 13 and 23 bytes. In 8-byte words that is one word, two words (8 + 5)
    // and three words (8 + 8 + 7).
    std::uint32_t brief = 0;
    std::uint32_t thirteen_long = 0;
    std::uint32_t longer_than_a_word_pair = 0;

    bool operator==(const Widths&) const = default;
    static constexpr std::string_view kMessageName = "struct Widths";
    static bool read_cbor(Decoder& decoder, Widths& out);
};

constexpr auto kWidths = record_schema<Widths>(
    "struct Widths", field<&Widths::brief>("brief"), field<&Widths::thirteen_long>("thirteen_long"),
    field<&Widths::longer_than_a_word_pair>("longer_than_a_word_pair"));

bool Widths::read_cbor(Decoder& decoder, Widths& out) {
    return read_record<kWidths>(decoder, out);
}

// The cases run in order, and the decoder remembers keys between decodes. Each `usual` sets the
// remembered order back to `thirteen_long`, `longer_than_a_word_pair`, `brief`, so a near miss
// that follows it meets that order.
TEST(ReadRecord, KeysOfTheOrderLastReadAndTheirNearMisses) {
    const std::string usual = entries({{text("thirteen_long"), integer(2)},
                                       {text("longer_than_a_word_pair"), integer(3)},
                                       {text("brief"), integer(1)}});
    const std::string expected_names =
        "expected one of `brief`, `thirteen_long`, `longer_than_a_word_pair`";
    // What follows a near miss, so that the input has room for the words compared.
    const std::string rest =
        text("longer_than_a_word_pair") + integer(3) + text("brief") + integer(1);
    struct Case {
        std::string input;
        std::string error;  // empty: reads as {1, 2, 3}
    };
    // For the cut-off keys, a 13-byte text has a one-byte head, so `substr(0, 9)` keeps the head
    // and the first word. The 23-byte key cut at 12 keeps the head and 11 bytes, which stops
    // inside its second word. Both must fail as `kIo`, never as a key error.
    const Case cases[] = {
        {usual, ""},
        // Other orders, and keys as byte strings or behind a tag, where one was expected.
        {entries({{text("brief"), integer(1)},
                  {bytes("thirteen_long"), integer(2)},
                  {text("longer_than_a_word_pair"), integer(3)}}),
         ""},
        {usual, ""},
        {entries({{tag(7) + text("thirteen_long"), integer(2)},
                  {text("brief"), integer(1)},
                  {bytes("longer_than_a_word_pair"), integer(3)}}),
         ""},
        {usual, ""},
        // Where `thirteen_long` is expected: a key that differs in its last byte, one a byte
        // shorter or longer, one that differs in its first word only; where `brief` is, one
        // that differs in its last byte.
        {map(3) + text("thirteen_lonG") + integer(2) + rest,
         semantic("unknown field `thirteen_lonG`, " + expected_names)},
        {usual, ""},
        {map(3) + text("thirteen_lon") + integer(2) + rest,
         semantic("unknown field `thirteen_lon`, " + expected_names)},
        {map(3) + text("thirteen_longs") + integer(2) + rest,
         semantic("unknown field `thirteen_longs`, " + expected_names)},
        {map(3) + text("Thirteen_long") + integer(2) + rest,
         semantic("unknown field `Thirteen_long`, " + expected_names)},
        {map(3) + text("thirteen_long") + integer(2) + text("longer_than_a_word_pair") +
             integer(3) + text("brieF") + integer(1) + rest,
         semantic("unknown field `brieF`, " + expected_names)},
        // A key repeated where it is expected, and one repeated elsewhere.
        {map(3) + text("thirteen_long") + integer(2) + text("thirteen_long") + integer(2) + rest,
         semantic("duplicate field `thirteen_long`")},
        {usual, ""},
        {map(3) + text("brief") + integer(1) + text("brief") + integer(1) + rest,
         semantic("duplicate field `brief`")},
        // A key cut off by the end of the input, where it was expected.
        {usual, ""},
        {map(3) + text("thirteen_long").substr(0, 9), kIo},
        {map(3) + text("thirteen_long") + integer(2) +
             text("longer_than_a_word_pair").substr(0, 12),
         kIo},
        {usual, ""},
    };
    for (const Case& c : cases) {
        const auto widths = decode<Widths>(c.input);
        // An empty `error` marks a case that must decode, always to {1, 2, 3}.
        if (c.error.empty()) {
            ASSERT_TRUE(widths) << widths.error().text() << testing::PrintToString(c.input);
            EXPECT_EQ(*widths, (Widths{1, 2, 3}));
        } else {
            EXPECT_EQ(error_text(widths), c.error) << testing::PrintToString(c.input);
        }
    }
}

// An empty byte string, definite or indefinite, reads as an empty list. A non-empty one is read as
// a list of its bytes as integers, so byte 7 fails against `struct Sample`. A text chunk inside
// indefinite bytes is a syntax error.
TEST(ReadList, ReadsArraysAndOnlyEmptyByteStrings) {
    const auto read = [](const std::string& input) { return decode<std::vector<Sample>>(input); };
    const std::string one = entries({{text("number"), integer(7)},
                                     {text("flag"), kTrue},
                                     {text("name"), text("n")},
                                     {text("note"), text("a note")},
                                     {text("tags"), elements({text("x"), text("y")})}});
    // A tag before an indefinite array is accepted, and the break ends the list after three
    // elements.
    const auto three = read(tag(1) + kIndefiniteArray + one + one + one + kBreak);
    ASSERT_TRUE(three) << three.error().text();
    EXPECT_EQ(*three, std::vector<Sample>(3, kExpected));
    EXPECT_EQ(read(bytes("")), std::vector<Sample>{});
    EXPECT_EQ(read(kIndefiniteBytes + bytes("") + kBreak), std::vector<Sample>{});

    EXPECT_EQ(error_text(read(bytes("\x07"))),
              semantic("invalid type: integer `7`, expected struct Sample"));
    EXPECT_EQ(error_text(read(kIndefiniteBytes + bytes("") + bytes("\x09") + kBreak)),
              semantic("invalid type: integer `9`, expected struct Sample"));
    EXPECT_EQ(error_text(read(kIndefiniteBytes + text("a") + kBreak)), "Syntax(1)");
    EXPECT_EQ(error_text(read(text("a"))), semantic("invalid type: string, expected array"));
    EXPECT_EQ(error_text(read(array(2) + one)), kIo);
    // A declared length far beyond the input fails at its end.
    EXPECT_EQ(error_text(read(head(4, 4000000000) + "\xa5\x66\x6e")), kIo);
}

// A list type that holds at most two elements, to reach the limit of a list's length.
struct Pair : std::vector<std::uint32_t> {
    // `read_list` takes its limit from this `max_size`; the elements are stored in the inherited
    // vector.
    static constexpr std::size_t max_size() { return 2; }
};

TEST(ReadList, RefusesMoreElementsThanItsTypeHoldsWhereTheFirstSurplusOneLies) {
    const auto read = [](const std::string& input) {
        return decode_with<Pair>(input, [](Decoder& decoder, Pair& out) {
            return read_list(decoder, out, kReadElement<std::uint32_t>, "an integer");
        });
    };
    // A list of exactly the limit is accepted in both definite and indefinite form.
    EXPECT_EQ(read(array(2) + integer(1) + integer(2)), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(read(kIndefiniteArray + integer(1) + integer(2) + kBreak),
              (std::vector<std::uint32_t>{1, 2}));
    // The elements before the surplus one are read (a bad one fails first); the surplus one
    // is not, so its own fault is not what is reported.
    for (const std::string& start : {array(3), kIndefiniteArray}) {
        EXPECT_EQ(error_text(read(start + integer(1) + integer(2) + text("x"))),
                  semantic("invalid length 3, expected at most 2 elements"));
        EXPECT_EQ(error_text(read(start + integer(1) + text("x") + integer(3))),
                  semantic("invalid type: string, expected integer"));
    }
    // The declared length 7 is refused when the third element would be read. This happens before
    // the input runs out after two elements, so the error is the length and not `kIo`.
    EXPECT_EQ(error_text(read(array(7) + integer(1) + integer(2))),
              semantic("invalid length 7, expected at most 2 elements"));
}

// Tags before the whole value and before a count are accepted. A count may also be a bignum
// (`tag(2)` over byte 5) or sit under a byte-string key.
TEST(ReadEnum, ReadsEveryVariantForm) {
    struct Case {
        std::string input;
        Shape expected;
    };
    const std::string rect_map =
        entries({{text("height"), integer(2)}, {text("width"), integer(1)}});
    const Case cases[] = {
        {text("empty"), {Shape::Empty{}}},
        {tag(3) + text("empty"), {Shape::Empty{}}},
        {variant("count", integer(5)), {Shape::Count{5}}},
        {variant("count", tag(2) + bytes("\x05")), {Shape::Count{5}}},
        {map(1) + bytes("count") + integer(5), {Shape::Count{5}}},
        {variant("rect", rect_map), {Shape::Rect{1, 2}}},
        {variant("rect", kIndefiniteMap + text("width") + integer(1) + text("height") + integer(2) +
                             kBreak),
         {Shape::Rect{1, 2}}},
        {variant("rect", elements({integer(1), integer(2)})), {Shape::Rect{1, 2}}},
        {variant("rect", kIndefiniteArray + integer(1) + integer(2) + kBreak), {Shape::Rect{1, 2}}},
        {variant("pair", elements({text("a"), text("b")})), {Shape::Pair{"a", "b"}}},
    };
    for (const Case& c : cases) {
        const auto shape = decode<Shape>(c.input);
        ASSERT_TRUE(shape) << shape.error().text();
        EXPECT_EQ(*shape, c.expected);
    }
}

// A map with more than one entry is refused as an enum, and so is an indefinite map even with one
// entry. An array must match the variant's field count exactly. In the second-to-last case the
// extra integer after the one-element array is never reached, because the length error comes
// first.
TEST(ReadEnum, RefusesMalformedValuesAndContents) {
    const std::string ff16(16, '\xff');
    struct Case {
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {map(2) + text("count") + integer(1) + text("empty") + integer(0),
         semantic("invalid type: map, expected enum")},
        {kIndefiniteMap + text("count") + integer(1) + kBreak,
         semantic("invalid type: map, expected enum")},
        {bytes("empty"), semantic("invalid type: bytes, expected enum")},
        {integer(1), semantic("invalid type: integer `1`, expected enum")},
        {text("circle"),
         semantic("unknown variant `circle`, expected one of `empty`, `count`, `rect`, `pair`")},
        // Forms the writer never uses are refused, never skipped.
        {variant("empty", integer(0)),
         semantic("invalid type: integer `0`, expected unit variant")},
        {text("count"), semantic("invalid type: unit variant, expected newtype variant")},
        {text("rect"), semantic("invalid type: unit variant, expected struct variant Shape::Rect")},
        {variant("rect", elements({integer(1)})),
         semantic("invalid length 1, expected struct variant Shape::Rect with 2 elements")},
        {variant("rect", elements({integer(1), integer(2), integer(3)})),
         semantic("invalid length 3, expected struct variant Shape::Rect with 2 elements")},
        {variant("rect", kIndefiniteArray + integer(1) + kBreak),
         semantic("invalid length 1, expected struct variant Shape::Rect with 2 elements")},
        {variant("rect", kIndefiniteArray + integer(1) + integer(2) + integer(3) + kBreak),
         semantic("invalid length 3, expected struct variant Shape::Rect with 2 elements")},
        {variant("rect", entries({{text("width"), integer(1)}})),
         semantic("missing field `height`")},
        {variant("rect", entries({{text("depth"), integer(1)}})),
         semantic("unknown field `depth`, expected `width` or `height`")},
        {variant("pair", entries({})),
         semantic("invalid type: map, expected tuple variant Shape::Pair")},
        {variant("pair", elements({text("a")})),
         semantic("invalid length 1, expected tuple variant Shape::Pair")},
        {variant("pair", elements({text("a"), text("b"), text("c")})),
         semantic("invalid length 3, expected tuple variant Shape::Pair")},
        {variant("count", kNull), semantic("invalid type: null, expected integer")},
        {variant("rect", elements({integer(1)}) + integer(2)),
         semantic("invalid length 1, expected struct variant Shape::Rect with 2 elements")},
        {variant("rect", array(2) + integer(1)), kIo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(decode<Shape>(c.input)), c.error) << testing::PrintToString(c.input);
    }
}

// In every case the variant `rect` gets content that is neither a map nor an array. The message
// then describes the value found. A CBOR negative n stands for -1 - n, so `negative(5)` is -6 and
// `tag(3)` over byte 1 is -2; values beyond 64 bits are marked as i128 or u128.
TEST(ReadEnum, DescribesAContentThatIsNeitherMapNorArray) {
    const std::string expected = "struct variant Shape::Rect";
    struct Case {
        std::string content;
        std::string found;
    };
    const Case cases[] = {
        {integer(7), "integer `7`"},
        {negative(5), "integer `-6`"},
        {negative(18446744073709551615ull), "integer `-18446744073709551616` as i128"},
        {tag(2) + bytes(std::string(16, '\xff')),
         "integer `340282366920938463463374607431768211455` as u128"},
        {tag(3) + bytes("\x01"), "integer `-2` as i128"},
        {tag(2) + bytes(std::string(17, '\x01')), "enum"},
        {tag(24) + entries({}), "enum"},
        {"\xf9\x3e\x00"s, "floating point `1.5`"},
        {kTrue, "boolean `true`"},
        {kNull, "Option value"},
        {kUndefined, "Option value"},
        {text("a\"b"), "string \\\"a\\\\\\\"b\\\""},
        {kIndefiniteText + text("ab") + text("c") + kBreak, "string \\\"abc\\\""},
        {bytes("ab"), "byte array"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(decode<Shape>(variant("rect", c.content))),
                  semantic("invalid type: " + c.found + ", expected " + expected))
            << testing::PrintToString(c.content);
    }
    // A negative bignum of sixteen 0xff bytes is -1 - (2^128 - 1) = -2^128. That fits neither u128
    // nor i128, so the error reports the size instead of describing the value.
    EXPECT_EQ(error_text(decode<Shape>(variant("rect", tag(3) + bytes(std::string(16, '\xff'))))),
              semantic("integer too large"));
    EXPECT_EQ(error_text(decode<Shape>(variant("rect", "\xf0"))),
              semantic("invalid type: simple, expected known simple value"));
    EXPECT_EQ(error_text(decode<Shape>(variant("rect", kBreak))),
              semantic("invalid type: break, expected non-break"));
    // Invalid UTF-8 inside a text string is reported as a syntax error, not a semantic one.
    EXPECT_EQ(error_text(decode<Shape>(variant("rect", text("\xff")))), "Syntax(6)");
    // Only the head and one byte of a two-byte string remain, so the read hits the end of the
    // input.
    EXPECT_EQ(error_text(decode<Shape>(variant("rect", bytes("ab").substr(0, 2)))), kIo);
}

// One decoder reads two values in turn: a `Shape` that decodes, then the unknown variant `circle`
// that fails. The full budget must be back after each, on success and on failure alike.
TEST(NestingBudget, IsGivenBackAfterEachValue) {
    const std::string input = variant("rect", elements({integer(1), integer(2)})) + text("circle");
    Decoder decoder(as_bytes(input));
    ASSERT_TRUE(read<Shape>(decoder));
    EXPECT_EQ(decoder.remaining_levels(), kNestingBudget);
    ASSERT_FALSE(read<Shape>(decoder));
    EXPECT_EQ(decoder.remaining_levels(), kNestingBudget);
}

// Lists nested `depth` deep: depth - 1 arrays of one element around an empty one.
std::string nested_lists(std::size_t depth) {
    // 0x81 heads an array of one element and 0x80 is an empty array, so depth 3 gives
    // "\x81\x81\x80". `depth` must be at least 1; 0 would wrap the size.
    return std::string(depth - 1, '\x81') + '\x80';
}

// Follows the first child down to the empty innermost list and counts each level including it;
// "\x81\x81\x80" gives 3.
std::size_t depth_of(const Nest& nest) {
    std::size_t depth = 1;
    for (const Nest* n = &nest; !n->children.empty(); n = &n->children.front()) {
        ++depth;
    }
    return depth;
}

// Exactly `kNestingBudget` levels decode, and one more gives `RecursionLimitExceeded`. The thread
// gets `kPipelineStackSize` so that the deepest admitted recursion runs on the stack size the
// pipeline uses.
TEST(NestingBudget, AdmitsExactlyItsDepthOnThePipelineThread) {
    const auto outcome = run_on_thread("vorpa", kPipelineStackSize, [] {
        const auto deepest = decode<Nest>(nested_lists(kNestingBudget));
        EXPECT_TRUE(deepest);
        // The depth is only taken when the decode succeeded; otherwise 0 makes the check fail.
        EXPECT_EQ(deepest ? depth_of(*deepest) : 0, kNestingBudget);
        const auto too_deep = decode<Nest>(nested_lists(kNestingBudget + 1));
        EXPECT_EQ(error_text(too_deep), "RecursionLimitExceeded");
    });
    // `outcome` reports whether the thread ran; the expectations inside report on their own.
    ASSERT_TRUE(outcome) << outcome.error().message();
}

}  // namespace
}  // namespace vorpa::platform::cbor

// UTF-8: strict and lenient decoding, validation, lossy repair, encoding and UTF-16; and the
// String operations built on them.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/values/string.h"
#include "runtime/values/utf8.h"
#include "tests/runtime/core/object_test_support.h"

namespace vorpa::runtime {
namespace {

vorpa_obj make_string(const std::string& text) {
    // bytes_of views the std::string's bytes; text.size() counts embedded NULs.
    return mk_string_object(bytes_of(text), text.size());
}

TEST(Utf8, StrictDecoding) {
    // bytes, valid, bytes taken
    const struct {
        std::string bytes;
        bool valid;
        size_t length;
    } cases[] = {
        {"A", true, 1},
        {"\xC3\xA9", true, 2},
        {"\xC2\x80", true, 2},           // U+0080
        {"\xC0\x80", false, 0},          // overlong
        {"\xC1\xBF", false, 0},          // overlong
        {"\xC3", false, 0},              // cut off
        {"\xC3\x41", false, 0},          // no continuation
        {"\xE0\xA0\x80", true, 3},       // U+0800
        {"\xE0\x9F\xBF", false, 0},      // overlong
        {"\xED\x9F\xBF", true, 3},       // U+D7FF
        {"\xED\xA0\x80", false, 0},      // a surrogate
        {"\xED\xBF\xBF", false, 0},      // a surrogate
        {"\xEE\x80\x80", true, 3},       // U+E000
        {"\xEF\xBF\xBF", true, 3},       // U+FFFF
        {"\xE2\x82", false, 0},          // cut off
        {"\xF0\x90\x80\x80", true, 4},   // U+10000
        {"\xF0\x8F\xBF\xBF", false, 0},  // overlong
        {"\xF4\x8F\xBF\xBF", true, 4},   // U+10FFFF
        {"\xF4\x90\x80\x80", false, 0},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false, 0},
        {"\xF0\x9F\x98", false, 0},  // cut off
        {"\xF8\x88\x80\x80\x80", false, 0},
        {"\x80", false, 0},
        {"\xFF", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // On failure next stays at the start position, so the expected length for invalid cases is
        // 0.
        const Utf8Step step = decode_utf8_strict(bytes_of(c.bytes), c.bytes.size(), 0);
        EXPECT_EQ(step.valid, c.valid);
        EXPECT_EQ(step.next, c.length);
        // The same character later in a text.
        const std::string later = "xy" + c.bytes;
        const Utf8Step step2 = decode_utf8_strict(bytes_of(later), later.size(), 2);
        EXPECT_EQ(step2.valid, c.valid);
        // From offset 2, a valid step ends at 2 plus its length and an invalid one stays at 2.
        EXPECT_EQ(step2.next, c.valid ? 2 + c.length : 2);
    }
}

TEST(Utf8, ValidateAndCount) {
    const struct {
        std::string bytes;
        bool valid;
        size_t characters;
    } cases[] = {
        {"h\xC3\xA9llo", true, 5},
        {"\xED\xA0\x80", false, 0},
        {"", true, 0},
        {std::string(32, 'a') + "\xC3\xA9", true, 33},
        {"abcdefgh\x80"
         "abcdefgh",
         false, 8},
        {"abcdefghij\xF0\x9F\x98", false, 10},
        {"\xF0\x9F\x98\x80 abcdefghijklmnop \xE2\x82\xAC", true, 20},
        {std::string("a\0b", 3), true, 3},
    };
    // On invalid text, characters counts those before the first bad sequence, e.g. 8 for
    // "abcdefgh\x80abcdefgh"; the last valid case counts 1 + 1 + 16 + 1 + 1 = 20.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Utf8Count count = validate_utf8_count(bytes_of(c.bytes), c.bytes.size());
        EXPECT_EQ(count.valid, c.valid);
        EXPECT_EQ(count.characters, c.characters);
    }
}

TEST(Utf8, LossyRepair) {
    const struct {
        std::string bytes;
        std::optional<std::string> repaired;  // nothing: valid as it is
    } cases[] = {
        {"a\x80\x80"
         "b",
         "a\xEF\xBF\xBD"
         "b"},  // two stray continuations, one replacement
        {"a\xE2\x82", "a\xEF\xBF\xBD"},
        {"\xC0\x80", "\xEF\xBF\xBD"},  // overlong, one replacement
        {"\xED\xA0\x80"
         "A",
         "\xEF\xBF\xBD"
         "A"},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x80", "\xEF\xBF\xBD"},
        {"\xF0\x9F\x98"
         "A\xF0\x9F\x98\x80",
         "\xEF\xBF\xBD"
         "A\xF0\x9F\x98\x80"},
        {"ok \xC3\xA9", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // make_utf8_lossy gives nullopt for text already valid, and a repaired copy otherwise.
        EXPECT_EQ(make_utf8_lossy(bytes_of(c.bytes), c.bytes.size()), c.repaired);
    }

    const std::string text =
        "a\x80\x80"
        "b";
    // The repaired string "a", U+FFFD, "b" has 3 characters and 6 bytes: 5 of text plus the NUL
    // counted in size.
    vorpa_obj s = mk_string_object_lossy(bytes_of(text), text.size());
    EXPECT_EQ(copy_string_bytes(s),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(as<StringObject>(s)->length, 3u);
    EXPECT_EQ(as<StringObject>(s)->size, 6u);
    vorpa_dec(s);
}

TEST(Utf8, LenientDecodingAndNextChar) {
    // bytes, code point returned by next_char_at, bytes it advances
    const struct {
        std::string bytes;
        uint32_t code_point;
        size_t advance;
    } cases[] = {
        {"\xFF", 0xFF, 1},
        {"a", 'a', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xC3\x41", 0xC1, 2},  // the second byte's bits are taken as they are
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xED\xA0\x80", 0xED, 1},  // a surrogate is no character
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x90\x80\x80", 0xF4, 1},
        {"\xC3", 0xC3, 1},
        {"\xC0\x80", 0xC0, 1},
        {"\x80", 0x80, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        size_t position = 0;
        // position is advanced in place by the number of bytes taken.
        EXPECT_EQ(next_char_at(bytes_of(c.bytes), c.bytes.size(), position), c.code_point);
        EXPECT_EQ(position, c.advance);
    }
    const std::string ok = "x\xE2\x82\xAC";
    const CodePoint euro = decode_utf8_at(bytes_of(ok), ok.size(), 1);
    EXPECT_TRUE(euro.valid);
    EXPECT_EQ(euro.value, 0x20ACu);
    // Byte 2 is a continuation byte inside the euro sign, so decoding from there is not valid.
    EXPECT_FALSE(decode_utf8_at(bytes_of(ok), ok.size(), 2).valid);
}

TEST(Utf8DeathTest, LenientDecodingPastTheEnd) {
    const std::string text = "ab";
    // Position 2 equals the size of "ab", so the lenient decoder panics and the process exits with
    // code 1.
    EXPECT_EXIT(decode_utf8_at(bytes_of(text), text.size(), 2), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: index out of bounds\n$");
}

TEST(Utf8, EncodingRoundTrips) {
    const struct {
        uint32_t code_point;
        std::string bytes;
    } cases[] = {
        {0, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_point);
        char buffer[8] = {};
        // Writing from buffer + 1 leaves room to see, through out, that exactly the encoded bytes
        // were written and no more.
        char* out = buffer + 1;
        EXPECT_EQ(push_code_point(out, c.code_point), c.bytes.size());
        EXPECT_EQ(out, buffer + 1 + c.bytes.size());
        EXPECT_EQ(std::string(buffer + 1, c.bytes.size()), c.bytes);
        size_t position = 0;
        EXPECT_EQ(next_char_at(bytes_of(c.bytes), c.bytes.size(), position), c.code_point);
        EXPECT_TRUE(decode_utf8_strict(bytes_of(c.bytes), c.bytes.size(), 0).valid);
    }
}

TEST(Utf8, FromUtf16) {
    const struct {
        std::vector<uint16_t> units;
        std::string text;
    } cases[] = {
        {{'h', 'i'}, "hi"},
        {{0x00E9}, "\xC3\xA9"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xD83D}, "\xEF\xBF\xBD"},  // a high surrogate at the end
        {{0xDE00, 'x'},
         "\xEF\xBF\xBD"
         "x"},  // a lone low surrogate
        {{0xD83D, 'A'},
         "\xEF\xBF\xBD"
         "A"},  // a high surrogate without its pair
        {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {{0xFFFF}, "\xEF\xBF\xBF"},
        {{0}, std::string(1, '\0')},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // A surrogate without its partner becomes U+FFFD, and the following unit is still decoded,
        // as the D83D D83D DE00 case shows.
        EXPECT_EQ(string_from_wide(c.units.data(), c.units.size()), c.text);
    }
}

TEST(Strings, CopyBytesKeepsInnerNuls) {
    vorpa_obj s = make_string(std::string("h\0i", 3));
    EXPECT_EQ(copy_string_bytes(s), std::string("h\0i", 3));
    vorpa_dec(s);
}

TEST(Strings, EnsureCapacity) {
    vorpa_obj s = make_string("hello");  // size 6, capacity 6
    // "hello" has size 6 and capacity 6; for 1 more byte the block grows to 6 + 6 + 1 = 13.
    s = string_ensure_capacity(s, 1);
    const auto* grown = as<StringObject>(s);
    EXPECT_EQ(grown->capacity, 13u);
    EXPECT_EQ(grown->size, 6u);
    EXPECT_EQ(grown->length, 5u);
    // The object is a 32-byte header followed by its 13 bytes of capacity.
    EXPECT_EQ(object_byte_size(s), 32u + 13u);
    EXPECT_EQ(std::string(string_data(s), 6), std::string("hello", 6));

    // Room enough: the same object.
    vorpa_obj same = string_ensure_capacity(s, 7);
    EXPECT_EQ(same, s);
    vorpa_dec(same);
}

TEST(StringsDeathTest, EnsureCapacityLimits) {
    const char kOverflow[] = "^INTERNAL PANIC: integer overflow in runtime computation\n$";
    // size 6 and capacity 6: size + extra overflows; size + capacity + extra overflows; or it
    // reaches 2^64 - 32; just below that the block is beyond any allocator.
    EXPECT_EXIT(string_ensure_capacity(make_string("hello"), SIZE_MAX), testing::ExitedWithCode(1),
                kOverflow);
    // SIZE_MAX - 6 plus size 6 is exactly SIZE_MAX, but adding capacity 6 overflows.
    EXPECT_EXIT(string_ensure_capacity(make_string("hello"), SIZE_MAX - 6),
                testing::ExitedWithCode(1), kOverflow);
    // 12 + SIZE_MAX - 43 is 2^64 - 32, the first total that overflows; SIZE_MAX - 44 gives 2^64 -
    // 33, which fails as out of memory instead.
    EXPECT_EXIT(string_ensure_capacity(make_string("hello"), SIZE_MAX - 43),
                testing::ExitedWithCode(1), kOverflow);
    EXPECT_EXIT(string_ensure_capacity(make_string("hello"), SIZE_MAX - 44),
                testing::ExitedWithCode(1), "^INTERNAL PANIC: out of memory\n$");
}

// A String.Slice over `text` from `start` to `end` (values taken over).
vorpa_obj make_slice(const std::string& text, vorpa_obj start, vorpa_obj end) {
    vorpa_obj slice = vorpa_alloc_ctor(0, 3, 0);
    // The slice takes over the new string and both bounds, so releasing the slice frees all three.
    vorpa_ctor_set(slice, 0, make_string(text));
    vorpa_ctor_set(slice, 1, start);
    vorpa_ctor_set(slice, 2, end);
    return slice;
}

TEST(Strings, SliceBytes) {
    const struct {
        size_t start;
        size_t end;
        std::string bytes;
    } cases[] = {{1, 3, "bc"}, {0, 0, ""}, {0, 3, "abc"}, {3, 3, ""}, {1, 2, "b"}};
    for (const auto& c : cases) {
        vorpa_obj slice = make_slice("abc", vorpa_box(c.start), vorpa_box(c.end));
        const std::string_view view = slice_bytes(slice);
        EXPECT_EQ(view, c.bytes);
        // The view points into the string's own bytes at the start offset rather than at a copy.
        EXPECT_EQ(view.data(), string_data(vorpa_ctor_get(slice, 0)) + c.start);
        vorpa_dec(slice);
    }
    // Positions inside a character are byte offsets like any other.
    vorpa_obj slice = make_slice("\xC3\xA9", vorpa_box(1), vorpa_box(2));
    EXPECT_EQ(slice_bytes(slice), "\xA9");
    vorpa_dec(slice);
}

TEST(StringsDeathTest, SliceBoundsOutsideTheString) {
    const char kExceed[] = "^INTERNAL PANIC: String.Slice bounds exceed the string\n$";
    // An end of 4 passes the 3 bytes of "abc", and a start after its end is refused with the same
    // message.
    EXPECT_EXIT(slice_bytes(make_slice("abc", vorpa_box(1), vorpa_box(4))),
                testing::ExitedWithCode(1), kExceed);
    EXPECT_EXIT(slice_bytes(make_slice("abc", vorpa_box(2), vorpa_box(1))),
                testing::ExitedWithCode(1), kExceed);
    // A bound that is a String object rather than a boxed Nat is refused with its own message.
    EXPECT_EXIT(slice_bytes(make_slice("abc", make_string("0"), vorpa_box(1))),
                testing::ExitedWithCode(1),
                "^INTERNAL PANIC: String.Slice bounds are not valid positions\n$");
}

}  // namespace
}  // namespace vorpa::runtime

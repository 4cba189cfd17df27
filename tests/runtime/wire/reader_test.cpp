/*
 * Tests WireReader on byte buffers it does not own. Each fixed-width read, length, string and
 * finish call either moves the position on or returns an error, and the tests compare that error's
 * message word for word. The table-driven cases build one reader per input and run a single read
 * through a lambda. outcome turns the Result into text, so a value and an error can sit in the
 * same expected column. An error reports the whole input's size and how many bytes the failed read
 * wanted.
 */
#include "runtime/wire/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/runtime/wire/wire_builder.h"

namespace vorpa::wire {
namespace {

// A read's outcome as text: its value, or "error: " and the message.
template <class T>
std::string outcome(Result<T> result) {
    // An error and a value both become strings, so one expected string can hold either of them.
    if (!result) return "error: " + result.error().message;
    // std::to_string prints floating values with six decimals, which is why the f32 and f64 rows
    // expect "1.500000" and "-1.000000".
    return std::to_string(*result);
}

struct ReadCase {
    std::vector<uint8_t> input;
    std::function<std::string(WireReader&)> read;
    std::string expected;
    size_t position_after;  // where a successful read leaves the reader
};

// Bytes are read low byte first: {0x34, 0x12, 0xFF} read as a u16 is 0x1234, which is 4660. The
// trailing 0xFF is not read, so the position is 2, not 3. Each input that is too short must fail
// with its own size and the width the read wanted.
TEST(WireReader, FixedWidthReadsAreLittleEndianAndCheckTheirBytes) {
    auto u8 = [](WireReader& r) { return outcome(r.read_u8()); };
    auto u16 = [](WireReader& r) { return outcome(r.read_u16()); };
    auto u32 = [](WireReader& r) { return outcome(r.read_u32()); };
    auto u64 = [](WireReader& r) { return outcome(r.read_u64()); };
    auto f32 = [](WireReader& r) { return outcome(r.read_f32()); };
    auto f64 = [](WireReader& r) { return outcome(r.read_f64()); };
    const std::vector<ReadCase> cases = {
        {{0xAB}, u8, "171", 1},
        {{0x34, 0x12, 0xFF}, u16, "4660", 2},
        {{0x78, 0x56, 0x34, 0x12}, u32, "305419896", 4},
        {{0xFF, 0xFF, 0xFF, 0xFF}, u32, "4294967295", 4},
        {{1, 2, 3, 4, 5, 6, 7, 0x80}, u64, "9225348980303659521", 8},
        {{0x00, 0x00, 0xC0, 0x3F}, f32, "1.500000", 4},
        {{0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, f64, "-1.000000", 8},
        {{}, u8, "error: wire data ends after 0 bytes; 1 more expected", 0},
        {{1}, u16, "error: wire data ends after 1 bytes; 2 more expected", 0},
        {{1, 2, 3}, u32, "error: wire data ends after 3 bytes; 4 more expected", 0},
        {{1, 2, 3, 4, 5, 6, 7}, u64, "error: wire data ends after 7 bytes; 8 more expected", 0},
        {{1, 2}, f32, "error: wire data ends after 2 bytes; 4 more expected", 0},
        {{1, 2, 3, 4}, f64, "error: wire data ends after 4 bytes; 8 more expected", 0},
    };
    for (const ReadCase& c : cases) {
        WireReader reader(c.input.data(), c.input.size());
        EXPECT_EQ(c.read(reader), c.expected);
        // Only successful reads have their position checked; position_after is never compared on
        // the error rows.
        if (c.expected.rfind("error", 0) != 0) {
            EXPECT_EQ(reader.position(), c.position_after);
        }
    }
}

// After one u32, two of the six bytes remain. The failing second u32 still reports 6, the size of
// the whole input, not the 2 that are left.
TEST(WireReader, TheTotalLengthIsReportedNotWhatIsLeft) {
    const std::vector<uint8_t> input = {1, 2, 3, 4, 5, 6};
    WireReader reader(input.data(), input.size());
    ASSERT_TRUE(reader.read_u32());
    EXPECT_EQ(reader.read_u32().error().message, "wire data ends after 6 bytes; 4 more expected");
}

// read_bytes returns a pointer into the caller's buffer, compared here by address, so the result
// can be used only while that buffer lives. The second call asks for 2 bytes when 1 is left, and
// it fails with the total of 3.
TEST(WireReader, ReadBytesBorrowsTheInput) {
    const std::vector<uint8_t> input = {9, 8, 7};
    WireReader reader(input.data(), input.size());
    Result<const uint8_t*> two = reader.read_bytes(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, input.data());
    EXPECT_EQ(reader.read_bytes(2).error().message,
              "wire data ends after 3 bytes; 2 more expected");
}

// read_len(min_size) reads a u32 count. It accepts the count only when that many entries of
// min_size bytes each fit in the bytes after it: {2, 16, 8} needs 16 bytes and has 16, while {2,
// 15, 8} is one byte short. When min_size is 0 no byte limit can apply, so a fixed cap of 1048576
// entries applies instead.
TEST(WireReader, LengthsMustFitTheRemainingBytes) {
    struct Case {
        uint32_t count;
        size_t bytes_after;
        size_t min_size;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {3, 3, 1, "3"},
        {4, 3, 1, "error: a length of 4 exceeds the remaining wire data"},
        {0, 0, 1, "0"},
        // Entries of no bytes (units) cannot be weighed: a count stands up to the limit of
        // what one input may hold of them.
        {3, 3, 0, "3"},
        {4, 3, 0, "4"},
        {1u << 20, 0, 0, "1048576"},
        {(1u << 20) + 1, 0, 0,
         "error: a count of 1048577 elements that take no bytes exceeds the 1048576 such "
         "elements that one input may hold"},
        {0xFFFFFFFF, 0, 0,
         "error: a count of 4294967295 elements that take no bytes exceeds the 1048576 such "
         "elements that one input may hold"},
        {2, 16, 8, "2"},
        {2, 15, 8, "error: a length of 2 exceeds the remaining wire data"},
        // The product would overflow: refused, not wrapped around.
        {0xFFFFFFFF, 8, SIZE_MAX / 2,
         "error: a length of 4294967295 exceeds the remaining wire data"},
        {1, 8, SIZE_MAX, "error: a length of 1 exceeds the remaining wire data"},
    };
    // The count comes first and bytes_after zero bytes follow it; the count's own four bytes are
    // not part of what the length has to fit.
    for (const Case& c : cases) {
        test::WireBuilder input;
        input.u32(c.count);
        for (size_t i = 0; i < c.bytes_after; ++i)
            input.u8(0);
        WireReader reader(input.bytes().data(), input.bytes().size());
        // The count and the size are streamed into the failure message, so a failing row can be
        // identified.
        EXPECT_EQ(outcome(reader.read_len(c.min_size)), c.expected)
            << c.count << " x " << c.min_size;
    }
}

// A string is a little-endian u32 byte count followed by that many bytes, which must be valid
// UTF-8. {3, 0, 0, 0, 'a', 'b'} fails on the length, and {2, 0, 0} fails while reading the count
// itself, with 3 bytes present and 4 wanted.
TEST(WireReader, StringsAreLengthPrefixedUtf8) {
    struct Case {
        std::vector<uint8_t> input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, ""},
        {{2, 0, 0, 0, 'o', 'k'}, "ok"},
        {{4, 0, 0, 0, 0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
        {{3, 0, 0, 0, 'a', 'b'}, "error: a length of 3 exceeds the remaining wire data"},
        {{2, 0, 0}, "error: wire data ends after 3 bytes; 4 more expected"},
        {{2, 0, 0, 0, 0xC0, 0x80}, "error: a string is not valid UTF-8"},              // overlong
        {{3, 0, 0, 0, 0xED, 0xA0, 0x80}, "error: a string is not valid UTF-8"},        // surrogate
        {{4, 0, 0, 0, 0xF4, 0x90, 0x80, 0x80}, "error: a string is not valid UTF-8"},  // > U+10FFFF
        {{1, 0, 0, 0, 0x80}, "error: a string is not valid UTF-8"},
        {{2, 0, 0, 0, 0xE2, 0x82}, "error: a string is not valid UTF-8"},  // cut short
    };
    for (const Case& c : cases) {
        WireReader reader(c.input.data(), c.input.size());
        Result<std::string> read = reader.read_string();
        EXPECT_EQ(read ? *read : "error: " + read.error().message, c.expected);
    }
}

// finish consumes nothing: it reports how many bytes are left, 3 and then 1 after a u16, and
// succeeds only at the end. It can therefore be called again after more reads. An empty reader
// over a null pointer finishes at once.
TEST(WireReader, FinishRefusesLeftoverBytes) {
    const std::vector<uint8_t> input = {1, 2, 3};
    WireReader reader(input.data(), input.size());
    EXPECT_EQ(reader.finish().error().message, "3 unexpected bytes after the wire data");
    ASSERT_TRUE(reader.read_u16());
    EXPECT_EQ(reader.finish().error().message, "1 unexpected bytes after the wire data");
    ASSERT_TRUE(reader.read_u8());
    EXPECT_TRUE(reader.finish());
    WireReader empty(nullptr, 0);
    EXPECT_TRUE(empty.finish());
}

}  // namespace
}  // namespace vorpa::wire

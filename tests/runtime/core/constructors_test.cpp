// The runtime's object constructors: layouts, copy-on-write, growth and size limits.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/alloc.h"
#include "runtime/core/constructors.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/values/array.h"
#include "runtime/values/bignum.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"
#include "tests/runtime/core/object_test_support.h"

namespace vorpa::runtime {
namespace {

// Each pattern is anchored at both ends, so the panic must be the process's whole stderr output.
const char kOverflow[] = "^INTERNAL PANIC: integer overflow in runtime computation\n$";
const char kOutOfMemory[] = "^INTERNAL PANIC: out of memory\n$";

TEST(Strings, LayoutOfAnErrorMessage) {
    const std::string text = "Error: index out of bounds";
    // The size includes the trailing NUL (26 + 1 = 27), and length counts characters. The object
    // is 32 bytes of record plus the 27 data bytes.
    vorpa_obj s = mk_string_object(bytes_of(text), text.size());
    const auto* record = as<StringObject>(s);
    EXPECT_EQ(header_word(s), 0xF900000000000001u);
    EXPECT_EQ(record->size, 27u);
    EXPECT_EQ(record->capacity, 27u);
    EXPECT_EQ(record->length, 26u);
    EXPECT_EQ(std::string(string_data(s), 26), text);
    EXPECT_EQ(string_data(s)[26], '\0');
    EXPECT_EQ(object_byte_size(s), 32u + 27u);
    vorpa_dec(s);

    // Even the empty string stores its NUL, so its size and capacity are 1 while its length is 0.
    vorpa_obj empty = mk_empty_string();
    EXPECT_EQ(as<StringObject>(empty)->size, 1u);
    EXPECT_EQ(as<StringObject>(empty)->capacity, 1u);
    EXPECT_EQ(as<StringObject>(empty)->length, 0u);
    EXPECT_EQ(string_data(empty)[0], '\0');
    vorpa_dec(empty);
}

// The strict counts match a count of bytes that are not continuation bytes ("\x80\x80" gives 0).
// The loose count jumps past as many bytes as each lead byte announces, so "\xE2\x82A" is 1 there
// but 2 when strict.
TEST(Strings, CharacterCounts) {
    // bytes, length by mk_string_object (valid UTF-8 expected), by mk_string_from_bytes
    const struct {
        std::string bytes;
        size_t utf8_length;
        size_t lead_byte_length;
    } cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"\xC3\xA9", 1, 1},
        {"h\xC3\xA9llo", 5, 5},
        {"\xE2\x82\xAC", 1, 1},
        {"\xF0\x9F\x98\x80!", 2, 2},
        {"\xF8", 1, 1},  // a five-byte lead alone
        {"\xF8\x80\x80\x80\x80", 1, 1},
        {"\xFC\x80\x80\x80\x80\x80z", 2, 2},
        {"\x80\x80", 0, 2},  // stray continuation bytes step one at a time
        {"\xFE\xFF", 2, 2},
        {"\xE2\x82"
         "A",
         2, 1},  // a lead byte swallows what it announces
        {std::string("a\0b", 3), 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        vorpa_obj strict = mk_string_object(bytes_of(c.bytes), c.bytes.size());
        vorpa_obj loose = mk_string_from_bytes(bytes_of(c.bytes), c.bytes.size());
        EXPECT_EQ(as<StringObject>(strict)->length, c.utf8_length);
        EXPECT_EQ(as<StringObject>(loose)->length, c.lead_byte_length);
        // Whatever the count, the loose constructor copies the bytes unchanged and adds one byte
        // for the NUL.
        EXPECT_EQ(as<StringObject>(loose)->size, c.bytes.size() + 1);
        EXPECT_EQ(std::memcmp(string_data(loose), c.bytes.data(), c.bytes.size()), 0);
        vorpa_dec(strict);
        vorpa_dec(loose);
    }
}

TEST(Arrays, FromVectorAndBack) {
    vorpa_obj child = mk_empty_string();
    std::vector<vorpa_obj> values{vorpa_box(1), child, vorpa_box(3)};
    // The vector's references move into the array, which has 24 bytes of record plus 8 per slot.
    // Capacity equals the element count.
    vorpa_obj a = array_from_vector(std::move(values));
    EXPECT_EQ(header_word(a), 0xF600000000000001u);
    EXPECT_EQ(as<ArrayObject>(a)->size, 3u);
    EXPECT_EQ(as<ArrayObject>(a)->capacity, 3u);
    EXPECT_EQ(object_byte_size(a), 24u + 3 * 8);
    std::vector<vorpa_obj> elements = array_elements(a);
    EXPECT_EQ(elements, (std::vector<vorpa_obj>{vorpa_box(1), child, vorpa_box(3)}));
    EXPECT_EQ(vorpa_get_rc(child), 1);  // taken over, not counted again
    vorpa_dec(a);

    // An empty vector yields capacity 0, not some minimum reserve.
    vorpa_obj empty = array_from_vector({});
    EXPECT_EQ(as<ArrayObject>(empty)->capacity, 0u);
    vorpa_dec(empty);
}

TEST(Arrays, CopyExpandCapacities) {
    // capacity before, expand, capacity after
    const struct {
        size_t capacity;
        bool expand;
        size_t expected;
    } cases[] = {{0, true, 2}, {3, true, 8}, {3, false, 3}, {0, false, 0}, {5, true, 12}};
    for (const auto& c : cases) {
        vorpa_obj a = alloc_array(0, c.capacity);
        vorpa_obj copy = copy_expand_array(a, c.expand);
        EXPECT_EQ(as<ArrayObject>(copy)->capacity, c.expected);
        EXPECT_EQ(as<ArrayObject>(copy)->size, 0u);
        vorpa_dec(copy);
    }
}

TEST(Arrays, CopyExpandMovesFromAnExclusiveArrayAndSharesOtherwise) {
    vorpa_obj child = mk_empty_string();
    vorpa_obj exclusive = alloc_array(2, 3);
    array_data(exclusive)[0] = child;
    array_data(exclusive)[1] = vorpa_box(5);
    // Because `exclusive` has a single reference, its elements are moved rather than shared, so
    // child keeps rc 1. Capacity 3 grows to 3 * 2 + 2 = 8.
    vorpa_obj moved = copy_expand_array(exclusive, true);
    EXPECT_EQ(vorpa_get_rc(child), 1);
    EXPECT_EQ(as<ArrayObject>(moved)->size, 2u);
    EXPECT_EQ(array_data(moved)[0], child);
    EXPECT_EQ(array_data(moved)[1], vorpa_box(5));

    vorpa_inc(moved);  // now shared by two references
    // A shared source is copied: child gains a reference (2), and the source loses the caller's
    // reference (back to 1) but stays alive.
    vorpa_obj copy = copy_expand_array(moved, false);
    EXPECT_EQ(vorpa_get_rc(moved), 1);
    EXPECT_EQ(vorpa_get_rc(child), 2);
    // The capacity of 8 is inherited from `moved`, because expand is false.
    EXPECT_EQ(as<ArrayObject>(copy)->capacity, 8u);
    vorpa_dec(moved);
    vorpa_dec(copy);
}

TEST(ScalarArrays, Constructors) {
    const uint8_t bytes[] = {1, 2, 3};
    // Byte arrays store 1-byte elements. Float arrays store 8-byte elements, so two doubles give
    // 24 + 2 * 8 bytes.
    vorpa_obj b = mk_byte_array(bytes, 3);
    EXPECT_EQ(header_word(b), 0xF801000000000001u);
    EXPECT_EQ(as<ScalarArrayObject>(b)->size, 3u);
    EXPECT_EQ(as<ScalarArrayObject>(b)->capacity, 3u);
    EXPECT_EQ(std::memcmp(scalar_array_data(b), bytes, 3), 0);
    vorpa_dec(b);

    const double values[] = {1.5, -2.0};
    vorpa_obj f = mk_float_array(values, 2);
    EXPECT_EQ(header_word(f), 0xF808000000000001u);
    EXPECT_EQ(object_byte_size(f), 24u + 16);
    EXPECT_EQ(std::memcmp(scalar_array_data(f), values, sizeof(values)), 0);
    vorpa_dec(f);
}

TEST(ScalarArrays, UsetCopiesASharedArray) {
    const uint8_t bytes[] = {7, 8, 9};
    vorpa_obj original = mk_byte_array(bytes, 3);
    vorpa_inc(original);
    // With two references, uset writes to a fresh copy of the same capacity. It drops one
    // reference from the original, which keeps its old byte.
    vorpa_obj updated = vorpa_lean_byte_array_uset(original, 1, 42);
    ASSERT_NE(updated, original);
    EXPECT_EQ(vorpa_get_rc(original), 1);
    EXPECT_EQ(scalar_array_data(original)[1], 8);
    EXPECT_EQ(scalar_array_data(updated)[1], 42);
    EXPECT_EQ(as<ScalarArrayObject>(updated)->capacity, 3u);
    // An exclusive array is updated in place.
    EXPECT_EQ(vorpa_lean_byte_array_uset(updated, 2, 43), updated);
    EXPECT_EQ(scalar_array_data(updated)[2], 43);
    vorpa_dec(original);
    vorpa_dec(updated);

    const double values[] = {1.0, 2.0};
    vorpa_obj floats = mk_float_array(values, 2);
    vorpa_inc(floats);
    // Float arrays follow the same rule: the shared original keeps 1.0 and only the copy holds
    // 0.5.
    vorpa_obj set = vorpa_lean_float_array_uset(floats, 0, 0.5);
    double first;
    std::memcpy(&first, scalar_array_data(set), sizeof(first));
    EXPECT_EQ(first, 0.5);
    std::memcpy(&first, scalar_array_data(floats), sizeof(first));
    EXPECT_EQ(first, 1.0);
    vorpa_dec(floats);
    vorpa_dec(set);
}

TEST(ScalarArrays, ReserveAndEnsureExclusive) {
    // capacity, needed, exact, capacity afterwards
    const struct {
        size_t capacity;
        size_t needed;
        bool exact;
        size_t expected;
    } cases[] = {{4, 10, false, 20}, {4, 10, true, 10}, {10, 10, false, 10}, {12, 3, true, 12}};
    for (const auto& c : cases) {
        vorpa_obj a = alloc_scalar_array(1, 2, c.capacity);
        scalar_array_data(a)[0] = 'x';
        scalar_array_data(a)[1] = 'y';
        vorpa_obj r = reserve_scalar_array(a, c.needed, c.exact);
        EXPECT_EQ(as<ScalarArrayObject>(r)->capacity, c.expected);
        // Growth returns a new object, and size and contents are carried over either way.
        EXPECT_EQ(r == a, c.capacity >= c.needed);
        EXPECT_EQ(as<ScalarArrayObject>(r)->size, 2u);
        EXPECT_EQ(std::memcmp(scalar_array_data(r), "xy", 2), 0);
        vorpa_dec(r);
    }

    // With element size 8, an exclusive array is returned as is. A shared one is copied with the
    // same capacity and element size, which the header's other field records.
    vorpa_obj a = alloc_scalar_array(8, 0, 4);
    EXPECT_EQ(ensure_exclusive_scalar_array(a), a);
    vorpa_inc(a);
    vorpa_obj copy = ensure_exclusive_scalar_array(a);
    EXPECT_NE(copy, a);
    EXPECT_EQ(as<ScalarArrayObject>(copy)->capacity, 4u);
    EXPECT_EQ(copy->other, 8);
    vorpa_dec(a);
    vorpa_dec(copy);
}

TEST(Bignums, LayoutAndDigits) {
    const uint64_t small[] = {5, 0};
    // make_bigint drops high zero digits, so {5, 0} becomes one digit, and a one-digit bignum
    // object takes 40 bytes.
    vorpa_obj one_digit = mk_bignum(make_bigint(BigSign::Positive, small, 2));
    EXPECT_EQ(header_word(one_digit), 0xFA00000000000001u);
    EXPECT_EQ(object_byte_size(one_digit), 40u);
    EXPECT_EQ(bignum_value(one_digit).size, 1u);
    EXPECT_EQ(bigint_digits(bignum_value(one_digit))[0], 5u);
    vorpa_dec(one_digit);

    const uint64_t big[] = {1, UINT64_MAX, 3};
    vorpa_obj three = mk_bignum(make_bigint(BigSign::Negative, big, 3));
    const BigInt& value = bignum_value(three);
    EXPECT_EQ(value.size, 3u);
    EXPECT_EQ(value.sign, BigSign::Negative);
    EXPECT_EQ(std::memcmp(bigint_digits(value), big, sizeof(big)), 0);
    vorpa_dec(three);

    // All-zero digits trim to size 0, and the sign becomes Zero whatever sign was asked for.
    BigInt zero = make_bigint(BigSign::Negative, small + 1, 1);
    EXPECT_EQ(zero.size, 0u);
    EXPECT_EQ(zero.sign, BigSign::Zero);
    free_bigint(zero);
}

TEST(SmallObjects, ThunksReferencesExternals) {
    // An evaluated thunk holds its value with a null closure in 24 bytes. A ref takes 16 bytes,
    // and an external holds its class and data pointer in 24.
    vorpa_obj evaluated = alloc_thunk(vorpa_box(3), nullptr);
    EXPECT_EQ(header_word(evaluated), 0xFB00000000000001u);
    EXPECT_EQ(object_byte_size(evaluated), 24u);
    EXPECT_EQ(as<ThunkObject>(evaluated)->value, vorpa_box(3));
    EXPECT_EQ(as<ThunkObject>(evaluated)->closure, nullptr);
    vorpa_dec(evaluated);

    vorpa_obj ref = mk_ref(vorpa_box(1));
    EXPECT_EQ(header_word(ref), 0xFD00000000000001u);
    EXPECT_EQ(object_byte_size(ref), 16u);
    vorpa_dec(ref);

    int data = 0;
    vorpa_obj external = mk_external(&kInertClass, &data);
    EXPECT_EQ(header_word(external), 0xFE00000000000001u);
    EXPECT_EQ(object_byte_size(external), 24u);
    EXPECT_EQ(as<ExternalObject>(external)->data, &data);
    vorpa_dec(external);
}

TEST(SizeLimitsDeathTest, Allocation) {
    EXPECT_EXIT(alloc_object(SIZE_MAX), testing::ExitedWithCode(1), kOutOfMemory);
    EXPECT_EXIT(alloc_object(SIZE_MAX - 8), testing::ExitedWithCode(1), kOutOfMemory);
    // The largest block is 2^63 - 8 bytes with its prefix.
    EXPECT_EXIT(alloc_object((size_t{1} << 63) - 15), testing::ExitedWithCode(1), kOutOfMemory);
    EXPECT_EXIT(vorpa_alloc_ctor(0, 255, SIZE_MAX - 100), testing::ExitedWithCode(1), kOutOfMemory);
    // Constructors from data report sizes past the limit as out of memory, before reading.
    EXPECT_EXIT(mk_byte_array(nullptr, (size_t{1} << 63) - 39), testing::ExitedWithCode(1),
                kOutOfMemory);
    EXPECT_EXIT(mk_float_array(nullptr, (size_t{1} << 60) - 4), testing::ExitedWithCode(1),
                kOutOfMemory);
    EXPECT_EXIT(mk_string_object(nullptr, (size_t{1} << 63) - 48), testing::ExitedWithCode(1),
                kOutOfMemory);
    EXPECT_EXIT(vorpa_mk_string_unchecked(nullptr, SIZE_MAX, 0), testing::ExitedWithCode(1),
                kOutOfMemory);
}

TEST(SizeLimitsDeathTest, HeaderCounts) {
    // The largest counts the header holds allocate whole.
    vorpa_obj widest = vorpa_alloc_ctor(VORPA_MAX_CTOR_TAG, 255, 0);
    EXPECT_EQ(header_word(widest), 0xF3FF000000000001u);
    EXPECT_EQ(object_byte_size(widest), 8u + 255u * 8u);
    vorpa_free_object(widest);
    vorpa_obj fullest = vorpa_alloc_closure(nullptr, 65535, 65535);
    EXPECT_EQ(reinterpret_cast<vorpa_closure_object*>(fullest)->arity, 65535);
    EXPECT_EQ(reinterpret_cast<vorpa_closure_object*>(fullest)->num_fixed, 65535);
    vorpa_free_object(fullest);

    // One past them would be cut short in the header, so they are refused.
    struct Case {
        const char* what;
        vorpa_obj (*allocate)();
    };
    // Each of these counts exceeds the header's limits, so the allocator panics with overflow
    // rather than storing a truncated count.
    const Case cases[] = {
        {"256 fields", [] { return vorpa_alloc_ctor(0, 256, 0); }},
        {"2^32 - 1 fields", [] { return vorpa_alloc_ctor(0, UINT32_MAX, 0); }},
        {"a tag of a special kind", [] { return vorpa_alloc_ctor(VORPA_MAX_CTOR_TAG + 1, 0, 0); }},
        {"65536 fixed arguments", [] { return vorpa_alloc_closure(nullptr, 65537, 65536); }},
        {"arity 65536", [] { return vorpa_alloc_closure(nullptr, 65536, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.allocate(), testing::ExitedWithCode(1), kOverflow);
    }
}

// An array object whose header claims a capacity far beyond its block; the copies must stop
// before they allocate or read.
vorpa_obj array_claiming(size_t capacity) {
    // The object is allocated empty and its capacity is then overwritten, so the block never holds
    // what the header claims.
    vorpa_obj a = alloc_array(0, 0);
    as<ArrayObject>(a)->capacity = capacity;
    return a;
}

vorpa_obj scalar_array_claiming(uint8_t element_size, size_t capacity) {
    // The forged capacity covers no real data, so only the size checks stand between the copy and
    // a bad read.
    vorpa_obj a = alloc_scalar_array(element_size, 0, 0);
    as<ScalarArrayObject>(a)->capacity = capacity;
    vorpa_inc(a);  // shared, so that making it exclusive copies it
    return a;
}

TEST(SizeLimitsDeathTest, Growth) {
    // 8 * (2^61 - 3) + 24 wraps to 0, which counts as overflow. With 2^61 - 4, the total is 2^64 -
    // 8, which fits in size_t but exceeds the block limit, so that case fails as out of memory.
    // Expanding 2^63 - 1 gives 2c + 2 = 2^64, which wraps.
    EXPECT_EXIT(copy_expand_array(array_claiming((size_t{1} << 61) - 3), false),
                testing::ExitedWithCode(1), kOverflow);
    EXPECT_EXIT(copy_expand_array(array_claiming((size_t{1} << 63) - 1), true),
                testing::ExitedWithCode(1), kOverflow);
    EXPECT_EXIT(copy_expand_array(array_claiming(SIZE_MAX), true), testing::ExitedWithCode(1),
                kOverflow);
    EXPECT_EXIT(copy_expand_array(array_claiming((size_t{1} << 61) - 4), false),
                testing::ExitedWithCode(1), kOutOfMemory);
    // Without exact, reserve doubles the need, and 2 * 2^63 wraps.
    EXPECT_EXIT(reserve_scalar_array(alloc_scalar_array(1, 0, 0), size_t{1} << 63, false),
                testing::ExitedWithCode(1), kOverflow);
    // 8 * 2^61 and (SIZE_MAX - 23) + 24 both wrap, so they overflow. 8 * 2^60 + 24 fits in size_t
    // but is too large, so it fails as out of memory.
    EXPECT_EXIT(ensure_exclusive_scalar_array(scalar_array_claiming(8, size_t{1} << 61)),
                testing::ExitedWithCode(1), kOverflow);
    EXPECT_EXIT(ensure_exclusive_scalar_array(scalar_array_claiming(1, SIZE_MAX - 23)),
                testing::ExitedWithCode(1), kOverflow);
    EXPECT_EXIT(ensure_exclusive_scalar_array(scalar_array_claiming(8, size_t{1} << 60)),
                testing::ExitedWithCode(1), kOutOfMemory);
}

}  // namespace
}  // namespace vorpa::runtime

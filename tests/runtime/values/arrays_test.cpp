// Array, ByteArray and FloatArray primitives: the panics of out-of-bounds accesses, growth,
// sharing and the conversions from and to lists and arrays.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/values/array.h"
#include "runtime/values/nat_int.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"
#include "tests/helpers/scoped_env.h"
#include "tests/runtime/stub_exports.h"

namespace vorpa::runtime {
namespace {

// Copies the view's bytes into a new String object; the view needs no terminating zero.
vorpa_obj string_of(std::string_view text) {
    return mk_string_object(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Starts from an empty array of exactly `capacity` and pushes each value in order, each push
// taking over the value's reference; when the count equals the capacity the array is full, so the
// next push must grow it.
vorpa_obj array_of(std::vector<vorpa_obj> values, size_t capacity) {
    vorpa_obj a = vorpa_lean_mk_empty_array_with_capacity(vorpa_box(capacity));
    for (vorpa_obj v : values)
        a = vorpa_lean_array_push(a, v);
    return a;
}

size_t capacity_of(vorpa_obj a) {
    return as<ArrayObject>(a)->capacity;
}

// Copies only the `size` bytes in use, not the whole capacity, so comparisons ignore spare room.
std::vector<uint8_t> bytes_of(vorpa_obj b) {
    const uint8_t* data = scalar_array_data(b);
    return std::vector<uint8_t>(data, data + as<ScalarArrayObject>(b)->size);
}

// Panic tests: the environment is set up before the stub exports are registered, and each panic
// message is then found among the recorded stub export calls.
class ArrayPanics : public testing::Test {
  protected:
    void SetUp() override {
        env_.unset("LEAN_ABORT_ON_PANIC").set("LEAN_BACKTRACE", "0");
        test::register_stub_exports();
    }

    // Messages of every recorded stub export call, in the order they were made.
    std::vector<std::string> printed() {
        std::vector<std::string> lines;
        for (const test::ExportCall& call : test::stub_export_calls())
            lines.push_back(call.message);
        return lines;
    }

    test::ScopedEnv env_;
};

TEST_F(ArrayPanics, GetOutOfBoundsReturnsTheDefault) {
    vorpa_obj a = array_of({vorpa_box(1), vorpa_box(2)}, 2);
    vorpa_obj fallback = string_of("fallback");
    vorpa_obj big = nat_from_decimal("100000000000000000000");
    // Index 2 equals the size, 1000 is far past it, and `big` does not fit a scalar; three indices
    // times two calls give the six messages checked below, and get's three owned references raise
    // fallback's count from 1 to 4.
    for (vorpa_obj index : {vorpa_box(2), vorpa_box(1000), big}) {
        EXPECT_EQ(vorpa_lean_array_get(fallback, a, index), fallback);
        EXPECT_EQ(vorpa_lean_array_get_borrowed(fallback, a, index), fallback);
    }
    // get hands out a reference of its own; get_borrowed does not.
    EXPECT_EQ(vorpa_get_rc(fallback), 4);
    EXPECT_EQ(printed(), std::vector<std::string>(6, "Error: index out of bounds"));
    // An index within bounds returns the element itself and prints no message.
    EXPECT_EQ(vorpa_lean_array_get(fallback, a, vorpa_box(1)), vorpa_box(2));
    // Four releases of fallback: the three get returned plus the one string_of made.
    for (vorpa_obj o : {fallback, fallback, fallback, fallback, a, big})
        vorpa_dec(o);
}

TEST_F(ArrayPanics, SetOutOfBoundsReleasesTheValue) {
    vorpa_obj a = array_of({vorpa_box(1)}, 1);
    vorpa_obj value = string_of("value");
    // The count goes to 2 so the test can see set release exactly the reference it was given (2 to
    // 1).
    vorpa_inc(value);
    // The out-of-bounds set returns the same array, neither copied nor changed, with its count
    // still 1.
    EXPECT_EQ(vorpa_lean_array_set(a, vorpa_box(1), value), a);
    EXPECT_EQ(vorpa_get_rc(value), 1);
    EXPECT_EQ(vorpa_get_rc(a), 1);
    EXPECT_EQ(printed(), std::vector<std::string>{"Error: index out of bounds"});
    vorpa_dec(value);
    vorpa_dec(a);
}

TEST(Arrays, PushGrowsAFullArrayToTwiceItsCapacityPlusOne) {
    vorpa_obj a = array_of({vorpa_box(1), vorpa_box(2), vorpa_box(3)}, 3);
    ASSERT_EQ(capacity_of(a), 3u);
    // A full array of capacity 3 grows to 8 on this push, that is 2 × (3 + 1), as the test name
    // reads.
    a = vorpa_lean_array_push(a, vorpa_box(4));
    EXPECT_EQ(capacity_of(a), 8u);
    // With room left, an exclusive array is pushed onto in place.
    vorpa_obj same = vorpa_lean_array_push(a, vorpa_box(5));
    EXPECT_EQ(same, a);
    EXPECT_EQ(vorpa_lean_array_size(same), 5u);
    vorpa_dec(same);
}

TEST(Arrays, UpdatesOfASharedArrayCopyIt) {
    vorpa_obj element = string_of("x");
    vorpa_obj a = array_of({element, vorpa_box(7)}, 4);
    // A second reference makes the array shared, so set must copy it rather than write in place.
    vorpa_inc(a);
    vorpa_obj b = vorpa_lean_array_set(a, vorpa_box(1), vorpa_box(8));
    EXPECT_NE(b, a);
    // The copy consumed one of a's two references, leaving 1; the shared element gained one for
    // the copy.
    EXPECT_EQ(vorpa_get_rc(a), 1);
    EXPECT_EQ(vorpa_get_rc(element), 2);  // in both arrays
    EXPECT_EQ(vorpa_lean_array_uget_borrowed(a, 1), vorpa_box(7));
    EXPECT_EQ(vorpa_lean_array_uget_borrowed(b, 1), vorpa_box(8));
    // The copy keeps the source's capacity, 4, not just its size, 2.
    EXPECT_EQ(capacity_of(b), 4u);
    vorpa_dec(a);
    EXPECT_EQ(vorpa_get_rc(element), 1);
    vorpa_dec(b);
}

TEST(Arrays, PopAndSwapAtTheEdges) {
    vorpa_obj empty = array_of({}, 0);
    // Pop on an empty array returns the same object unchanged.
    EXPECT_EQ(vorpa_lean_array_pop(empty), empty);
    vorpa_obj a = array_of({vorpa_box(1), vorpa_box(2)}, 2);
    vorpa_obj big = nat_from_decimal("100000000000000000000");
    // Index 2 equals the size and `big` is a bignum; swaps with either, in either position, are
    // no-ops that return the same array.
    for (vorpa_obj j : {vorpa_box(2), big}) {
        EXPECT_EQ(vorpa_lean_array_swap(a, vorpa_box(0), j), a);
        EXPECT_EQ(vorpa_lean_array_swap(a, j, vorpa_box(0)), a);
    }
    a = vorpa_lean_array_swap(a, vorpa_box(0), vorpa_box(1));
    EXPECT_EQ(vorpa_lean_array_uget_borrowed(a, 0), vorpa_box(2));
    a = vorpa_lean_array_pop(a);
    EXPECT_EQ(vorpa_lean_array_get_size(a), vorpa_box(1));
    for (vorpa_obj o : {empty, a, big})
        vorpa_dec(o);
}

TEST(Arrays, ListsAndRepeatedValues) {
    vorpa_obj element = string_of("e");
    vorpa_obj a = vorpa_lean_mk_array(vorpa_box(3), element);
    // The array holds the element three times, so its count is 3 (string_of's reference plus two
    // more).
    EXPECT_EQ(vorpa_get_rc(element), 3);
    vorpa_inc(a);
    vorpa_obj list = vorpa_lean_array_to_list(a);  // shared: the elements gain references
    EXPECT_EQ(vorpa_get_rc(element), 6);
    vorpa_obj back = vorpa_lean_array_mk(list);
    EXPECT_EQ(vorpa_lean_array_size(back), 3u);
    // array_mk consumes the list, so the references move from the list cells into `back` and the
    // count stays at 6.
    EXPECT_EQ(vorpa_get_rc(element), 6);
    vorpa_dec(back);
    // a is exclusive again (to_list consumed the extra reference), so this call moves the elements
    // rather than adding references: 6 falls to 3 after `back` was released.
    vorpa_obj moved = vorpa_lean_array_to_list(a);  // exclusive: the elements move
    EXPECT_EQ(vorpa_get_rc(element), 3);
    vorpa_dec(moved);
    // A size of 0 yields an empty array.
    vorpa_obj none = vorpa_lean_mk_array(vorpa_box(0), string_of("gone"));
    EXPECT_EQ(vorpa_lean_array_size(none), 0u);
    vorpa_dec(none);
}

TEST(ArraysDeathTest, ABignumSizeIsOutOfMemory) {
    // EXPECT_EXIT runs each statement in a child process, so the parent's `big` stays valid after
    // the children die and is released here.
    EXPECT_EXIT(vorpa_lean_mk_array(nat_from_decimal("100000000000000000000"), vorpa_box(0)),
                testing::ExitedWithCode(1), "INTERNAL PANIC: out of memory");
    vorpa_obj big = nat_from_decimal("100000000000000000000");
    EXPECT_EXIT(vorpa_lean_mk_empty_array_with_capacity(big), testing::ExitedWithCode(1),
                "INTERNAL PANIC: out of memory");
    EXPECT_EXIT(vorpa_lean_mk_empty_byte_array(big), testing::ExitedWithCode(1),
                "INTERNAL PANIC: out of memory");
    vorpa_dec(big);
}

TEST(ByteArrays, CopySliceClampsAndGrows) {
    const uint8_t source_bytes[] = {1, 2, 3, 4, 5};
    const uint8_t dest_bytes[] = {9, 9};
    struct Case {
        size_t source_offset, dest_offset, count;
        bool exact;
        std::vector<uint8_t> result;
        size_t capacity;
    };
    // Copies min(count, source size − source offset) bytes to dest at min(dest offset, dest size);
    // an exact copy grows to the new size, a non-exact one to twice it (5 becomes 10). For {3, 9,
    // 9}: two bytes (4, 5) remain, the offset 9 clamps to 2, giving 9, 9, 4, 5 with capacity 4.
    const Case cases[] = {
        {1, 2, 3, true, {9, 9, 2, 3, 4}, 5},    // appended, exactly
        {1, 2, 3, false, {9, 9, 2, 3, 4}, 10},  // appended, doubled
        {3, 9, 9, true, {9, 9, 4, 5}, 4},       // dest offset and count clamped
        {0, 0, 1, true, {1, 9}, 2},             // within dest: no growth
        {5, 0, 4, true, {9, 9}, 2},             // at the source's end: nothing
        {6, 0, 4, true, {9, 9}, 2},             // past it: nothing
    };
    vorpa_obj source = mk_byte_array(source_bytes, 5);
    for (const Case& c : cases) {
        // copy_slice consumes dest and returns the result, so each case needs a fresh dest, while
        // source is only borrowed and reused across cases.
        vorpa_obj dest = mk_byte_array(dest_bytes, 2);
        vorpa_obj r =
            vorpa_lean_byte_array_copy_slice(source, vorpa_box(c.source_offset), dest,
                                             vorpa_box(c.dest_offset), vorpa_box(c.count), c.exact);
        EXPECT_EQ(bytes_of(r), c.result) << c.source_offset << " " << c.dest_offset;
        EXPECT_EQ(as<ScalarArrayObject>(r)->capacity, c.capacity) << c.source_offset;
        vorpa_dec(r);
    }
    // Bignum offsets and counts lie past every array.
    vorpa_obj dest = mk_byte_array(dest_bytes, 2);
    // The bignum dest offset clamps to dest's size 2, and the count clamps to the 5 bytes left, so
    // the whole source is appended.
    vorpa_obj r = vorpa_lean_byte_array_copy_slice(source, vorpa_box(0), dest,
                                                   nat_from_decimal("100000000000000000000"),
                                                   nat_from_decimal("100000000000000000000"), true);
    EXPECT_EQ(bytes_of(r), (std::vector<uint8_t>{9, 9, 1, 2, 3, 4, 5}));
    vorpa_dec(r);
    vorpa_dec(source);
}

TEST(ByteArrays, ConversionsHashAndSlices) {
    const uint8_t data[] = {'a', 'b', 'c', 'b', 'c'};
    vorpa_obj b = mk_byte_array(data, 5);
    // byte_array_data consumes one reference; this extra one keeps b alive for the comparisons and
    // slices.
    vorpa_inc(b);
    vorpa_obj array = vorpa_lean_byte_array_data(b);
    EXPECT_EQ(vorpa_lean_array_uget_borrowed(array, 2), vorpa_box('c'));
    vorpa_obj back = vorpa_lean_byte_array_mk(array);
    EXPECT_TRUE(vorpa_lean_sarray_dec_eq(back, b));
    vorpa_obj s = string_of("abcbc");
    // The byte array's hash equals the string's hash over the same bytes.
    EXPECT_EQ(vorpa_lean_byte_array_hash(b), vorpa_lean_string_hash(s));
    // ByteSlices (array, start, stop): "bc" twice; bounds beyond the array are cut to it.
    auto slice = [&](size_t start, vorpa_obj stop) {
        vorpa_inc(b);
        // A constructor of tag 0 with three object fields: the array, the start and the stop; the
        // field owns the reference taken just above.
        vorpa_obj o = vorpa_alloc_ctor(0, 3, 0);
        vorpa_ctor_set(o, 0, b);
        vorpa_ctor_set(o, 1, vorpa_box(start));
        vorpa_ctor_set(o, 2, stop);
        return o;
    };
    vorpa_obj first = slice(1, vorpa_box(3));
    // Stop 99 is cut to the size 5, so bytes 3 to 5 are "bc", equal to first's bytes 1 to 3;
    // other's bytes 2 to 4 are "cb".
    vorpa_obj second = slice(3, vorpa_box(99));
    vorpa_obj other = slice(2, vorpa_box(4));
    EXPECT_TRUE(vorpa_lean_byteslice_beq(first, second));
    EXPECT_FALSE(vorpa_lean_byteslice_beq(first, other));
    // Freeing the slices releases the three references they hold on b; the remaining one goes with
    // the first entry.
    for (vorpa_obj o : {b, back, s, first, second, other})
        vorpa_dec(o);
}

TEST(FloatArrays, OutOfBoundsReadsZeroAndWritesNothing) {
    const double values[] = {1.5, -2.25};
    vorpa_obj f = mk_float_array(values, 2);
    EXPECT_EQ(vorpa_lean_float_array_get(f, vorpa_box(1)), -2.25);
    // Reading past the end yields 0.0.
    EXPECT_EQ(vorpa_lean_float_array_get(f, vorpa_box(2)), 0.0);
    EXPECT_EQ(vorpa_lean_float_array_set(f, vorpa_box(2), 3.0), f);
    // Shared now, so the in-range set copies: f keeps 1.5 and only g sees 3.0.
    vorpa_inc(f);
    vorpa_obj g = vorpa_lean_float_array_set(f, vorpa_box(0), 3.0);
    EXPECT_NE(g, f);
    EXPECT_EQ(vorpa_lean_float_array_uget(f, 0), 1.5);
    EXPECT_EQ(vorpa_lean_float_array_uget(g, 0), 3.0);
    // Boxes each double into an ordinary Array; g is consumed.
    vorpa_obj boxed = vorpa_lean_float_array_data(g);
    EXPECT_EQ(vorpa_unbox_float(vorpa_lean_array_uget_borrowed(boxed, 1)), -2.25);
    // float_array_mk consumes `boxed`; the pushed third element gives a capacity of 6.
    vorpa_obj h = vorpa_lean_float_array_push(vorpa_lean_float_array_mk(boxed), 4.0);
    EXPECT_EQ(vorpa_lean_float_array_size(h), vorpa_box(3));
    EXPECT_EQ(as<ScalarArrayObject>(h)->capacity, 6u);
    // f still holds the reference set did not consume; g went into `boxed`, and `boxed` into h.
    vorpa_dec(f);
    vorpa_dec(h);
}

}  // namespace
}  // namespace vorpa::runtime

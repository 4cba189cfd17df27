// The value codec against hand-written wire bytes: every wire form, every refusal text, the
// layouts of declared types, handles and IO error records, and the panics of values the wire
// format cannot express.

#include "runtime/wire/value_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/thread_state.h"
#include "runtime/io/exports.h"
#include "runtime/values/array.h"
#include "runtime/values/bignum.h"
#include "runtime/values/nat_int.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"
#include "runtime/wire/handle_table.h"
#include "tests/runtime/stub_exports.h"
#include "tests/runtime/wire/codec_tables.h"
#include "tests/runtime/wire/wire_builder.h"

namespace vorpa::wire {
namespace {

using test::codec_type_table;
using test::hex_bytes;
using test::simple;

// Checks the wire value codec against hand-written little-endian bytes, with one type table built
// on first use and shared by every decode and encode. Helpers decode a whole input and refuse
// leftovers, encode into a byte vector, or turn a refusal into its message text. The tests trace
// round trips, the runtime objects decoding builds, spare array capacity, how an Encoding lends
// long runs, declared constructor layouts, refusal texts, element-count limits, handle lifetimes
// and IO error records, then run the panics inside death tests. Each test releases what it decodes
// or builds with vorpa_dec.
const TypeTable& table() {
    static const TypeTable types = codec_type_table();
    return types;
}

// Decodes a whole input; leftovers are an error.
Result<vorpa_obj> decode(const Type& type, const Bytes& bytes, bool consume = true) {
    WireReader reader(bytes.data(), bytes.size());
    // consume decides what a handle on the wire does: true takes it out of the handle table, false
    // only looks it up and adds a reference, as the handle test below shows.
    Result<vorpa_obj> value = decode_value(table(), type, reader, consume);
    if (!value) return value;
    Result<void> finished = reader.finish();
    // A value that decoded with bytes still unread is released before the error is returned, so
    // the leftover refusal never leaks the built object.
    if (!finished) {
        vorpa_dec(*value);
        return finished.take_error();
    }
    return value;
}

Bytes encode(const Type& type, vorpa_obj object) {
    Bytes out;
    encode_value(table(), type, object, out);
    return out;
}

// Returns the marker "(decoded)" on success so that an unexpected success fails the string
// comparison with a readable value instead of an empty message.
std::string refusal(const Type& type, const Bytes& bytes) {
    Result<vorpa_obj> value = decode(type, bytes);
    if (value) {
        vorpa_dec(*value);
        return "(decoded)";
    }
    return value.error().message;
}

// One named case: the type to decode and its expected wire bytes as space-separated hex text.
struct WireForm {
    const char* name;
    Type type;
    const char* bytes;
};

// Each form decodes, and encodes back to the same bytes.
void expect_round_trips(const std::vector<WireForm>& forms) {
    for (const WireForm& form : forms) {
        SCOPED_TRACE(form.name);
        const Bytes bytes = hex_bytes(form.bytes);
        Result<vorpa_obj> value = decode(form.type, bytes);
        // ASSERT_TRUE returns from this helper, so a form that fails to decode also skips every
        // form after it in the list.
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_EQ(encode(form.type, *value), bytes);
        vorpa_dec(*value);
    }
}

TEST(ValueCodec, EveryWireFormDecodesAndEncodesToTheSameBytes) {
    const Type nat = simple(TypeTag::Nat);
    // Worked forms: "Nat 256" is a 4-byte little-endian length of 2 followed by magnitude bytes 00
    // 01, least significant first. "Int -1" puts the sign byte 01 before a Nat-style magnitude of
    // length 1. 2^63-1 and 2^63 both need 8 magnitude bytes while 2^64 needs 9. Unit takes no
    // bytes, Option writes 00 or 01 before any payload, List and Array write a 4-byte count before
    // their elements, and Except tag 00 carries the error String "x" while 01 carries the ok Nat
    // 0.
    const std::vector<WireForm> forms = {
        {"Nat 0", nat, "00 00 00 00"},
        {"Nat 256", nat, "02 00 00 00 00 01"},
        {"Nat 2^63-1", nat, "08 00 00 00 ff ff ff ff ff ff ff 7f"},
        {"Nat 2^63", nat, "08 00 00 00 00 00 00 00 00 00 00 80"},
        {"Nat 2^64", nat, "09 00 00 00 00 00 00 00 00 00 00 00 01"},
        {"Int -1", simple(TypeTag::Int), "01 01 00 00 00 01"},
        {"Int 0", simple(TypeTag::Int), "00 00 00 00 00"},
        {"Int 2^31", simple(TypeTag::Int), "00 04 00 00 00 00 00 00 80"},
        {"Int -2^31", simple(TypeTag::Int), "01 04 00 00 00 00 00 00 80"},
        {"Int -2^64", simple(TypeTag::Int), "01 09 00 00 00 00 00 00 00 00 00 00 00 01"},
        {"Bool", simple(TypeTag::Bool), "01"},
        {"UInt8", simple(TypeTag::UInt8), "ff"},
        {"UInt16", simple(TypeTag::UInt16), "34 12"},
        {"UInt32", simple(TypeTag::UInt32), "78 56 34 12"},
        {"UInt64", simple(TypeTag::UInt64), "01 02 03 04 05 06 07 88"},
        {"USize", simple(TypeTag::USize), "ff ff ff ff ff ff ff ff"},
        {"Int8", simple(TypeTag::Int8), "80"},
        {"Int16", simple(TypeTag::Int16), "00 80"},
        {"Int32", simple(TypeTag::Int32), "ff ff ff ff"},
        {"Int64", simple(TypeTag::Int64), "00 00 00 00 00 00 00 80"},
        {"ISize", simple(TypeTag::ISize), "fe ff ff ff ff ff ff ff"},
        {"Float 1.5", simple(TypeTag::Float), "00 00 00 00 00 00 f8 3f"},
        {"Float NaN payload", simple(TypeTag::Float), "01 00 00 00 00 00 f8 7f"},
        {"Float32 1.5", simple(TypeTag::Float32), "00 00 c0 3f"},
        {"Char U+10FFFF", simple(TypeTag::Char), "ff ff 10 00"},
        {"String", simple(TypeTag::String), "06 00 00 00 68 c3 a9 6c 6c 6f"},
        {"empty String", simple(TypeTag::String), "00 00 00 00"},
        {"Unit", simple(TypeTag::Unit), ""},
        {"ByteArray", simple(TypeTag::ByteArray), "03 00 00 00 01 02 03"},
        {"FloatArray", simple(TypeTag::FloatArray), "01 00 00 00 00 00 00 00 00 00 f0 bf"},
        {"Option none", Type::option(nat), "00"},
        {"Option some", Type::option(nat), "01 01 00 00 00 05"},
        {"List", Type::list(nat), "02 00 00 00 01 00 00 00 07 00 00 00 00"},
        {"empty List", Type::list(nat), "00 00 00 00"},
        {"Array", Type::array(simple(TypeTag::UInt8)), "03 00 00 00 01 02 03"},
        {"Prod", Type::prod(simple(TypeTag::Bool), simple(TypeTag::String)), "01 01 00 00 00 61"},
        {"Except error", Type::except(simple(TypeTag::String), nat), "00 01 00 00 00 78"},
        {"Except ok", Type::except(simple(TypeTag::String), nat), "01 00 00 00 00"},
        {"nested", Type::list(Type::option(Type::prod(nat, Type::array(nat)))),
         "02 00 00 00 00 01 01 00 00 00 09 01 00 00 00 00 00 00 00"},
        {"Shape circle", Type::inductive(test::kShape, {}), "00 00 00 00 00 00 00 00 00 00 f8 3f"},
        {"Shape empty", Type::inductive(test::kShape, {}), "02 00 00 00"},
        {"MyList Nat", Type::inductive(test::kMyList, {nat}),
         "01 00 00 00 01 00 00 00 03 01 00 00 00 00 00 00 00 00 00 00 00"},
        {"Meters", Type::inductive(test::kMeters, {}), "00 00 00 00 00 00 24 40"},
        {"Mixed", Type::inductive(test::kMixed, {}),
         "00 00 00 00 01 00 00 00 07 08 07 06 05 04 03 02 01 2a 41 00 00 00 "
         "00 00 00 00 00 00 f0 3f 02 00 00 00"},
    };
    expect_round_trips(forms);
}

TEST(ValueCodec, DecodedObjectsHaveTheRuntimeForms) {
    Result<vorpa_obj> n = decode(simple(TypeTag::Nat), hex_bytes("02 00 00 00 00 01"));
    ASSERT_TRUE(n);
    // 256 comes back as a boxed scalar, not a heap number.
    EXPECT_EQ(*n, vorpa_box(256));

    Result<vorpa_obj> big =
        decode(simple(TypeTag::Nat), hex_bytes("08 00 00 00 00 00 00 00 00 00 00 80"));
    ASSERT_TRUE(big);
    // 2^63 fits in 64 bits yet comes back as a heap Bignum object rather than a scalar.
    ASSERT_FALSE(vorpa_is_scalar(*big));
    EXPECT_EQ(runtime::object_tag(*big), runtime::ObjectTag::Bignum);
    vorpa_dec(*big);

    Result<vorpa_obj> minus = decode(simple(TypeTag::Int), hex_bytes("01 04 00 00 00 00 00 00 80"));
    ASSERT_TRUE(minus);
    // Sign 01 with a 4-byte magnitude of 2^31 gives INT32_MIN, which is still held as a scalar.
    ASSERT_TRUE(vorpa_is_scalar(*minus));
    EXPECT_EQ(runtime::int_scalar_value(*minus), INT32_MIN);

    Result<vorpa_obj> s =
        decode(simple(TypeTag::String), hex_bytes("06 00 00 00 68 c3 a9 6c 6c 6f"));
    ASSERT_TRUE(s);
    // size is 7, one more than the 6 wire bytes, while length is 5 because é takes two of those
    // bytes.
    EXPECT_EQ(runtime::as<runtime::StringObject>(*s)->size, 7u);
    EXPECT_EQ(runtime::as<runtime::StringObject>(*s)->length, 5u);
    EXPECT_EQ(runtime::copy_string_bytes(*s), "h\xc3\xa9llo");
    vorpa_dec(*s);

    Result<vorpa_obj> f = decode(simple(TypeTag::Float32), hex_bytes("00 00 c0 3f"));
    ASSERT_TRUE(f);
    EXPECT_EQ(vorpa_unbox_float32(*f), 1.5f);
    vorpa_dec(*f);

    Result<vorpa_obj> list =
        decode(Type::list(simple(TypeTag::UInt8)), hex_bytes("02 00 00 00 07 09"));
    ASSERT_TRUE(list);
    // Two bytes decode into cons cells of tag 1 holding a head and a tail; the second cell's tail
    // is box(0), the empty list.
    EXPECT_EQ(vorpa_ptr_tag(*list), 1);
    EXPECT_EQ(vorpa_ctor_get(*list, 0), vorpa_box(7));
    vorpa_obj second = vorpa_ctor_get(*list, 1);
    EXPECT_EQ(vorpa_ctor_get(second, 0), vorpa_box(9));
    EXPECT_EQ(vorpa_ctor_get(second, 1), vorpa_box(0));
    vorpa_dec(*list);

    Result<vorpa_obj> array =
        decode(Type::array(simple(TypeTag::Bool)), hex_bytes("02 00 00 00 01 00"));
    ASSERT_TRUE(array);
    EXPECT_EQ(runtime::as<runtime::ArrayObject>(*array)->size, 2u);
    // Capacity equals size here because two elements are too few to be given spare room (see
    // DecodedArraysHaveRoomToGrow).
    EXPECT_EQ(runtime::as<runtime::ArrayObject>(*array)->capacity, 2u);
    EXPECT_EQ(runtime::array_data(*array)[0], vorpa_box(1));
    vorpa_dec(*array);

    Result<vorpa_obj> except =
        decode(Type::except(simple(TypeTag::String), simple(TypeTag::Bool)), hex_bytes("01 01"));
    ASSERT_TRUE(except);
    // Wire tag 01 is the ok constructor, tag 1, whose single field is the boxed true.
    EXPECT_EQ(vorpa_ptr_tag(*except), 1);
    EXPECT_EQ(vorpa_ctor_get(*except, 0), vorpa_box(1));
    vorpa_dec(*except);
}

// Wire bytes of a ByteArray or FloatArray of `count` elements, every byte `fill`, or of an
// Array of `count` Bools.
Bytes counted(size_t count, size_t element_bytes, uint8_t fill) {
    // Example: counted(3, 1, 7) is 03 00 00 00 07 07 07, a 4-byte little-endian count and then
    // count * element_bytes copies of fill.
    Bytes bytes(4 + count * element_bytes, fill);
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(count >> (8 * i));
    return bytes;
}

// The boundary's scalar reads take read_fixed_scalar first and decode_fixed_scalar only when it
// reads nothing: both must agree on every value, and refuse the same ones.
TEST(ValueCodec, TheResultFreeScalarReadAgreesWithTheCheckedOne) {
    struct Case {
        TypeTag tag;
        const char* bytes;
    };
    // Cases pair values both reads take with ones both must refuse: Bool 02 and an empty input, a
    // one-byte UInt16, a three-byte UInt32, the surrogates 0xd800 and 0xdfff, Char 0x110000, a
    // seven-byte Float and a four-byte ISize. The Int32 case reads four bytes and stops; the extra
    // byte is never checked because finish is not called.
    const std::vector<Case> cases = {
        {TypeTag::Bool, "01"},
        {TypeTag::Bool, "02"},
        {TypeTag::Bool, ""},
        {TypeTag::UInt8, "ff"},
        {TypeTag::Int16, "00 80"},
        {TypeTag::UInt16, "ff"},
        {TypeTag::UInt32, "ff ff ff ff"},
        {TypeTag::Int32, "00 00 00 80 07"},  // one byte left over
        {TypeTag::UInt32, "01 02 03"},
        {TypeTag::Char, "ff ff 10 00"},
        {TypeTag::Char, "00 00 11 00"},
        {TypeTag::Char, "00 d8 00 00"},
        {TypeTag::Char, "ff df 00 00"},
        {TypeTag::UInt64, "ff ff ff ff ff ff ff ff"},
        {TypeTag::Int64, "00 00 00 00 00 00 00 80"},
        {TypeTag::Float, "01 00 00 00 00 00 f8 7f"},  // a NaN with a payload
        {TypeTag::Float, "00 00 00 00 00 00 f0"},
        {TypeTag::Float32, "01 00 c0 7f"},
        {TypeTag::USize, "ff ff ff ff ff ff ff ff"},
        {TypeTag::ISize, "00 00 00 00 00 00 00 80"},
        {TypeTag::ISize, "00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.tag)) + ": " + c.bytes);
        const Bytes bytes = hex_bytes(c.bytes);
        WireReader fast(bytes.data(), bytes.size());
        WireReader checked(bytes.data(), bytes.size());
        // Both start as the same boxed zero, so each case releases two values at the end whether
        // or not a read replaced them.
        vorpa_obj fast_value = vorpa_box(0);
        vorpa_obj checked_value = vorpa_box(0);
        const bool read = read_fixed_scalar(c.tag, fast, &fast_value);
        Result<void> decoded = decode_fixed_scalar(c.tag, checked, &checked_value);
        // The fast read returns false exactly where the checked decode refuses.
        ASSERT_EQ(read, decoded.ok()) << (decoded ? "" : decoded.error().message);
        if (read) {
            EXPECT_EQ(fast.position(), checked.position());
            // Encoding both results compares the values without depending on how each object is
            // represented.
            EXPECT_EQ(encode(simple(c.tag), fast_value), encode(simple(c.tag), checked_value));
        } else {
            // A refused fast read must not move the reader, so the checked decode can start again
            // from the same position.
            EXPECT_EQ(fast.position(), 0u);
        }
        vorpa_dec(fast_value);
        vorpa_dec(checked_value);
    }
    // Tags that are no fixed-width scalar are left to the general way.
    const Bytes nat = hex_bytes("00 00 00 00");
    WireReader reader(nat.data(), nat.size());
    vorpa_obj value = vorpa_box(0);
    // Nat has no fixed width, and 0xff is no tag at all; both return false without consuming the
    // four bytes.
    EXPECT_FALSE(read_fixed_scalar(TypeTag::Nat, reader, &value));
    EXPECT_FALSE(read_fixed_scalar(static_cast<TypeTag>(0xff), reader, &value));
    EXPECT_EQ(reader.position(), 0u);
}

TEST(ValueCodec, DecodedArraysHaveRoomToGrow) {
    struct Case {
        Type type;
        size_t element_bytes;
        size_t count;
        size_t capacity;
    };
    const Type byte_array = simple(TypeTag::ByteArray);
    const Type float_array = simple(TypeTag::FloatArray);
    const Type bools = Type::array(simple(TypeTag::Bool));
    // The expected capacities fit spare room of count / 16 elements, rounded down and capped at
    // 4096 bytes: 15 gets 0, 16 gets 1, 1000 gets 62, 1 << 20 bytes get 4096 instead of 65536, and
    // 100000 eight-byte floats or Bool slots get 512 instead of 6250.
    const std::vector<Case> cases = {
        {byte_array, 1, 0, 0},
        {byte_array, 1, 15, 15},  // too short to be worth any room
        {byte_array, 1, 16, 17},
        {byte_array, 1, 1000, 1062},
        {byte_array, 1, 1 << 20, (1 << 20) + 4096},  // at most 4 KiB of room
        {float_array, 8, 32, 34},
        {float_array, 8, 100000, 100512},
        {bools, 1, 64, 68},
        {bools, 1, 100000, 100512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Result<vorpa_obj> value = decode(c.type, counted(c.count, c.element_bytes, 1));
        ASSERT_TRUE(value);
        // Array decodes into an ArrayObject of object slots, while ByteArray and FloatArray decode
        // into a ScalarArrayObject.
        if (c.type.tag == TypeTag::Array) {
            EXPECT_EQ(runtime::as<runtime::ArrayObject>(*value)->size, c.count);
            EXPECT_EQ(runtime::as<runtime::ArrayObject>(*value)->capacity, c.capacity);
        } else {
            EXPECT_EQ(runtime::as<runtime::ScalarArrayObject>(*value)->size, c.count);
            EXPECT_EQ(runtime::as<runtime::ScalarArrayObject>(*value)->capacity, c.capacity);
        }
        vorpa_dec(*value);
    }

    // Lean code that pushes onto the array it was given writes into the room.
    Result<vorpa_obj> bytes = decode(byte_array, counted(1000, 1, 7));
    ASSERT_TRUE(bytes);
    // With 62 spare slots the push writes in place and returns the same object, and encoding it
    // gives 1001 sevens whose last byte is replaced by 9.
    vorpa_obj pushed = vorpa_lean_byte_array_push(*bytes, 9);
    EXPECT_EQ(pushed, *bytes);
    EXPECT_EQ(encode(byte_array, pushed), [] {
        Bytes expected = counted(1001, 1, 7);
        expected.back() = 9;
        return expected;
    }());
    vorpa_dec(pushed);
}

// A value with byte runs either side of the length from which an Encoding lends them.
TEST(ValueCodec, AnEncodingLendsLongRunsAndFillsTheSameBytes) {
    const Type runs =
        Type::prod(simple(TypeTag::ByteArray),
                   Type::prod(Type::list(simple(TypeTag::String)), simple(TypeTag::FloatArray)));
    const size_t lent = Encoding::kLentRunBytes;
    std::vector<vorpa_obj> strings;
    // String sizes straddle the lending threshold: lent - 1 is one byte short and lent is just
    // enough. Each string's letter depends on its size modulo 26, so runs of different sizes carry
    // different bytes.
    for (size_t size : {size_t{0}, lent - 1, lent, size_t{3}, 3 * lent + 5}) {
        std::string text(size, 'a' + static_cast<char>(size % 26));
        strings.push_back(
            runtime::mk_string_object(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    vorpa_obj list = vorpa_box(0);
    // Cells are built from the back, so the list keeps the order of the vector; each cell is
    // constructor 1 with a head and a tail.
    for (auto it = strings.rbegin(); it != strings.rend(); ++it) {
        vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
        vorpa_ctor_set(cell, 0, *it);
        vorpa_ctor_set(cell, 1, list);
        list = cell;
    }
    // The byte run is one byte longer than the threshold, and its bytes vary (i * 7 truncated), so
    // a misplaced run would change the output.
    Bytes byte_run(lent + 1);
    for (size_t i = 0; i < byte_run.size(); ++i)
        byte_run[i] = static_cast<uint8_t>(i * 7);
    vorpa_obj byte_array = runtime::mk_byte_array(byte_run.data(), byte_run.size());
    const std::vector<double> floats(lent / 8, -2.5);
    vorpa_obj float_array = runtime::mk_float_array(floats.data(), floats.size());
    // Products are tag 0 constructors with two object fields, nesting as ByteArray, then (List
    // String, FloatArray).
    vorpa_obj inner = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(inner, 0, list);
    vorpa_ctor_set(inner, 1, float_array);
    vorpa_obj value = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(value, 0, byte_array);
    vorpa_ctor_set(value, 1, inner);

    // The plain vector encoding gives the reference bytes the lending encoding must reproduce.
    const Bytes expected = encode(runs, value);
    Encoding encoding;
    encode_value(table(), runs, value, encoding);
    // The lent runs' objects stay referenced until the encoding has filled the buffer.
    EXPECT_FALSE(vorpa_is_exclusive(byte_array));
    EXPECT_FALSE(vorpa_is_exclusive(float_array));
    EXPECT_TRUE(vorpa_is_exclusive(strings[1]));  // copied: one byte short of being lent
    EXPECT_FALSE(vorpa_is_exclusive(strings[2]));
    // The encoding's own bytes stay under half the full length because the long runs are held by
    // reference rather than copied.
    EXPECT_LT(encoding.bytes().size(), expected.size() / 2);
    vorpa_buffer out{nullptr, 0, 0};
    // fill writes every byte into out, empties the encoding's own bytes and gives back the lent
    // references, which makes the objects exclusive again.
    encoding.fill(&out);
    ASSERT_EQ(out.len, expected.size());
    EXPECT_EQ(Bytes(out.data, out.data + out.len), expected);
    EXPECT_TRUE(encoding.bytes().empty());
    EXPECT_TRUE(vorpa_is_exclusive(byte_array));
    EXPECT_TRUE(vorpa_is_exclusive(float_array));
    EXPECT_TRUE(vorpa_is_exclusive(strings[2]));
    vorpa_buffer_free(&out);

    // Emptied without filling (a call refused later), it gives the references back too.
    encode_value(table(), runs, value, encoding);
    EXPECT_FALSE(vorpa_is_exclusive(byte_array));
    // clear drops the lent references without producing output, for an encoding that is never
    // filled.
    encoding.clear();
    EXPECT_TRUE(vorpa_is_exclusive(byte_array));
    vorpa_dec(value);
}

TEST(ValueCodec, DeclaredLayoutsPlaceEveryFieldKind) {
    // A field-less constructor is its tag as a scalar.
    Result<vorpa_obj> empty = decode(Type::inductive(test::kShape, {}), hex_bytes("02 00 00 00"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, vorpa_box(2));

    // Fields travel in field-list order: w (offset 8) before h (offset 0).
    Result<vorpa_obj> rect =
        decode(Type::inductive(test::kShape, {}), hex_bytes("01 00 00 00 00 00 00 00 00 00 f8 3f "
                                                            "00 00 00 00 00 00 00 40"));
    ASSERT_TRUE(rect);
    EXPECT_EQ(vorpa_ptr_tag(*rect), 1);
    // Fields arrive in field-list order (w = 1.5, then h = 2.0), but w sits at scalar offset 8 and
    // h at offset 0.
    EXPECT_EQ(vorpa_ctor_get_float(*rect, 8), 1.5);
    EXPECT_EQ(vorpa_ctor_get_float(*rect, 0), 2.0);
    vorpa_dec(*rect);

    // A trivial structure is its field's value.
    Result<vorpa_obj> meters =
        decode(Type::inductive(test::kMeters, {}), hex_bytes("00 00 00 00 00 00 24 40"));
    ASSERT_TRUE(meters);
    // A structure with a single field decodes straight to that field's value, here a boxed Float
    // of 10.0.
    EXPECT_EQ(vorpa_unbox_float(*meters), 10.0);
    vorpa_dec(*meters);

    // Scalar offsets count from the scalar area, behind one object and one usize slot.
    Result<vorpa_obj> mixed =
        decode(Type::inductive(test::kMixed, {}),
               hex_bytes("00 00 00 00 01 00 00 00 07 08 07 06 05 04 03 02 01 "
                         "2a 41 00 00 00 00 00 00 00 00 00 f0 3f 02 00 00 00"));
    ASSERT_TRUE(mixed);
    vorpa_obj o = *mixed;
    // The scalar area begins after two pointer-sized slots: the Nat field and the usize field.
    const size_t area = 2 * sizeof(vorpa_obj);
    // Trace of the bytes: tag 0, Nat of length 1 value 7, usize 0x0102030405060708 least
    // significant byte first, uint8 0x2a, uint32 'A', Float 1.0, and a 4-byte enum tag 2. The
    // scalars are packed without padding at offsets 0, 1, 5 and 13, and the enum tag is stored as
    // one byte.
    EXPECT_EQ(vorpa_ctor_get(o, 0), vorpa_box(7));
    EXPECT_EQ(vorpa_ctor_get_usize(o, 1), size_t{0x0102030405060708});
    EXPECT_EQ(vorpa_ctor_get_uint8(o, area + 0), 0x2a);
    EXPECT_EQ(vorpa_ctor_get_uint32(o, area + 1), uint32_t{'A'});
    EXPECT_EQ(vorpa_ctor_get_float(o, area + 5), 1.0);
    EXPECT_EQ(vorpa_ctor_get_uint8(o, area + 13), 2);  // blue's tag
    vorpa_dec(o);
}

TEST(ValueCodec, FieldTypesAreInstantiatedOncePerCall) {
    // A long generic list decodes with one instantiation: its allocations are its cells.
    const Type type = Type::inductive(test::kMyList, {simple(TypeTag::UInt8)});
    Bytes bytes;
    constexpr int kCells = 1000;
    for (int i = 0; i < kCells; ++i) {
        // Each cell is the 4-byte constructor index 1 followed by a one-byte UInt8 head; the
        // closing index 0 ends the list.
        write_u32(bytes, 1);
        write_u8(bytes, static_cast<uint8_t>(i));
    }
    write_u32(bytes, 0);
    const uint64_t before = runtime::thread_state().heartbeats;
    Result<vorpa_obj> list = decode(type, bytes);
    ASSERT_TRUE(list);
    // heartbeats grows by exactly one per cell here, so instantiating the field types again for
    // each cell would push the count above 1000.
    EXPECT_EQ(runtime::thread_state().heartbeats - before, uint64_t{kCells});
    EXPECT_EQ(encode(type, *list), bytes);
    vorpa_dec(*list);
}

struct Refusal {
    Type type;
    const char* bytes;
    const char* message;
};

TEST(ValueCodec, DecoderRefusalsNameTheirReason) {
    const Type nat = simple(TypeTag::Nat);
    // Traces: Nat 01 00 00 00 00 has a one-byte magnitude of zero, which is not canonical. Int 01
    // 00 00 00 00 has sign 1 with an empty magnitude. 63 00 00 00 00 00 00 00 is handle id 99, and
    // a function kind 00 is followed by such a handle. param and out-of-range inductive types are
    // refused before any byte is read. In the last case, the second element has Nat 5 and Option
    // tag 01, and its Bool byte is 07.
    const std::vector<Refusal> refusals = {
        {nat, "01 00 00 00 00", "a number's magnitude has a leading zero byte"},
        {nat, "05 00 00 00 01", "a length of 5 exceeds the remaining wire data"},
        {simple(TypeTag::Int), "01 00 00 00 00", "negative zero is not a canonical Int"},
        {simple(TypeTag::Int), "02 00 00 00 00", "invalid Int sign 2"},
        // The magnitude is judged before the sign byte.
        {simple(TypeTag::Int), "07 01 00", "wire data ends after 3 bytes; 4 more expected"},
        {simple(TypeTag::Bool), "02", "invalid Bool 2"},
        {simple(TypeTag::UInt32), "01 02", "wire data ends after 2 bytes; 4 more expected"},
        {simple(TypeTag::Char), "00 d8 00 00", "0xd800 is not a Unicode scalar value"},
        {simple(TypeTag::Char), "00 00 11 00", "0x110000 is not a Unicode scalar value"},
        {simple(TypeTag::String), "02 00 00 00 c3 28", "a String is not valid UTF-8"},
        {simple(TypeTag::String), "03 00 00 00 61",
         "a length of 3 exceeds the remaining wire data"},
        {simple(TypeTag::ByteArray), "02 00 00 00 01",
         "a length of 2 exceeds the remaining wire data"},
        {simple(TypeTag::FloatArray), "02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         "a length of 2 exceeds the remaining wire data"},
        {Type::list(simple(TypeTag::Bool)), "03 00 00 00",
         "a length of 3 exceeds the remaining wire data"},
        {Type::option(nat), "02", "invalid Option tag 2"},
        {Type::except(nat, nat), "02", "invalid Except tag 2"},
        {Type::function({nat}, nat), "02", "invalid function kind 2"},
        {Type::param(3), "", "an uninstantiated type parameter 3"},
        {Type::inductive(99, {}), "", "type index 99 outside the type table"},
        {Type::inductive(test::kMyList, {}), "00 00 00 00", "MyList applied to 0 arguments"},
        {Type::inductive(test::kShape, {}), "03 00 00 00", "constructor index 3 of Shape"},
        {simple(TypeTag::Opaque), "63 00 00 00 00 00 00 00", "99 is not a live handle"},
        {Type::inductive(test::kHandle, {}), "63 00 00 00 00 00 00 00", "99 is not a live handle"},
        {Type::function({nat}, nat), "00 63 00 00 00 00 00 00 00", "99 is not a live handle"},
        {nat, "00 00 00 00 01 02", "2 unexpected bytes after the wire data"},
        // A failure deep inside frees what was built around it (checked by the leak tests).
        {Type::list(Type::prod(nat, Type::option(simple(TypeTag::Bool)))),
         "02 00 00 00 00 00 00 00 00 01 00 00 00 05 01 07", "invalid Bool 7"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.bytes);
        EXPECT_EQ(refusal(r.type, hex_bytes(r.bytes)), r.message);
    }
}

// Elements that take no bytes (units, pairs of units) cannot be weighed against the bytes
// left: a count of them up to the limit of one input reads, and reads back to the same bytes.
TEST(ValueCodec, ContainersOfZeroWidthElementsTakeCountsUpToTheLimit) {
    const Type unit = simple(TypeTag::Unit);
    const Type unit_pair = Type::prod(unit, unit);
    // 70 11 01 00 is 70000 units. In List (List Unit), the outer count is 2 and the inner counts
    // are 1 and 0.
    const std::vector<WireForm> forms = {
        {"List Unit of 3", Type::list(unit), "03 00 00 00"},
        {"Array Unit of 3", Type::array(unit), "03 00 00 00"},
        {"List Unit of 70000", Type::list(unit), "70 11 01 00"},
        {"Array (Unit x Unit) of 2", Type::array(unit_pair), "02 00 00 00"},
        {"Option Unit", Type::option(unit), "01"},
        {"List (Option Unit)", Type::list(Type::option(unit)), "02 00 00 00 01 00"},
        {"List (List Unit)", Type::list(Type::list(unit)), "02 00 00 00 01 00 00 00 00 00 00 00"},
    };
    expect_round_trips(forms);
    // Elements that take bytes are still weighed.
    EXPECT_EQ(refusal(Type::list(Type::option(unit)), hex_bytes("03 00 00 00 01 01")),
              "a length of 3 exceeds the remaining wire data");
}

// A count of elements without bytes that could not be built (2^32 - 1 units is 32 GiB of
// array slots) is refused before anything is allocated, and so is a value whose lists
// together pass the limit; the thread decodes on afterwards.
TEST(ValueCodec, CountsOfElementsWithoutBytesBeyondTheLimitAreRefused) {
    const Type unit = simple(TypeTag::Unit);
    const std::string too_many =
        " elements that take no bytes exceeds the 1048576 such elements that one input may hold";
    const struct {
        Type type;
        const char* bytes;
        std::string message;
    } cases[] = {
        {Type::array(unit), "ff ff ff ff", "a count of 4294967295" + too_many},
        {Type::list(unit), "ff ff ff ff", "a count of 4294967295" + too_many},
        {Type::array(Type::prod(unit, unit)), "01 00 10 00", "a count of 1048577" + too_many},
        // 2^19 + 1 units twice: each fits the limit, both together do not.
        {Type::list(Type::list(unit)), "02 00 00 00 01 00 08 00 01 00 08 00",
         "a count of 524289" + too_many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(refusal(c.type, hex_bytes(c.bytes)), c.message);
    }
    // 00 00 10 00 is exactly 2^20 units, the largest count the limit accepts.
    Result<vorpa_obj> most = decode(Type::array(unit), hex_bytes("00 00 10 00"));
    ASSERT_TRUE(most);
    EXPECT_EQ(runtime::as<runtime::ArrayObject>(*most)->size, size_t{1} << 20);
    vorpa_dec(*most);
}

TEST(ValueCodec, WordsBeyondA32BitTargetAreRefused) {
    // The last argument is the target's word width in bits, and ISize values arrive as 64-bit
    // two's complement.
    EXPECT_TRUE(check_word_fits(TypeTag::USize, UINT64_MAX, 64));
    EXPECT_TRUE(check_word_fits(TypeTag::USize, 0xFFFFFFFFu, 32));
    EXPECT_EQ(check_word_fits(TypeTag::USize, 0x100000000u, 32).error().message,
              "4294967296 does not fit this target's USize");
    // On 32 bits ISize accepts only INT32_MIN through INT32_MAX, so INT32_MIN - 1 and 2^31 are
    // both refused.
    EXPECT_TRUE(check_word_fits(TypeTag::ISize, static_cast<uint64_t>(int64_t{INT32_MIN}), 32));
    EXPECT_TRUE(check_word_fits(TypeTag::ISize, INT32_MAX, 32));
    EXPECT_EQ(check_word_fits(TypeTag::ISize, static_cast<uint64_t>(int64_t{INT32_MIN} - 1), 32)
                  .error()
                  .message,
              "-2147483649 does not fit this target's ISize");
    EXPECT_EQ(check_word_fits(TypeTag::ISize, uint64_t{1} << 31, 32).error().message,
              "2147483648 does not fit this target's ISize");
}

TEST(ValueCodec, HandlesLendObjectsAndComeBack) {
    vorpa_obj point = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(point, 0, vorpa_box(3));
    const Type opaque = simple(TypeTag::Opaque);
    const size_t live = live_handle_count();

    // Encoding an opaque value registers it in the handle table and writes only its 8-byte id.
    const Bytes bytes = encode(opaque, point);
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(live_handle_count(), live + 1);
    EXPECT_LT(vorpa_get_rc(point), 0);  // shared between threads once lent

    // Looked up: the handle stays live, and the object gains a reference.
    Result<vorpa_obj> looked = decode(opaque, bytes, false);
    ASSERT_TRUE(looked);
    EXPECT_EQ(*looked, point);
    vorpa_dec(*looked);
    EXPECT_EQ(live_handle_count(), live + 1);

    // Taken: the same object, and the handle is gone.
    Result<vorpa_obj> taken = decode(opaque, bytes, true);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, point);
    vorpa_dec(*taken);
    EXPECT_EQ(live_handle_count(), live);
    uint64_t id = 0;
    // The wire id is the handle's 8 bytes in host order, copied out to build the expected refusal
    // text.
    std::memcpy(&id, bytes.data(), 8);
    EXPECT_EQ(refusal(opaque, bytes), std::to_string(id) + " is not a live handle");

    // A closure leaves as kind 0 and a handle, and comes back as itself.
    vorpa_obj closure = vorpa_alloc_closure(reinterpret_cast<void*>(&vorpa_apply_1), 2, 0);
    const Type fn = Type::function({simple(TypeTag::Nat)}, simple(TypeTag::Nat));
    // A function value is the kind byte 0 followed by an 8-byte handle, 9 bytes in all; taking it
    // back removes the handle.
    const Bytes fn_bytes = encode(fn, closure);
    ASSERT_EQ(fn_bytes.size(), 9u);
    EXPECT_EQ(fn_bytes[0], 0);
    Result<vorpa_obj> back = decode(fn, fn_bytes, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, closure);
    EXPECT_EQ(live_handle_count(), live);
    vorpa_dec(*back);
    vorpa_dec(closure);
    vorpa_dec(point);
}

TEST(ValueCodec, HandleOperationsRefuseIdsThatAreNotLive) {
    vorpa_obj o = vorpa_alloc_ctor(0, 0, 0);
    // The clone gets a new, larger id for the same object, so releasing the original leaves the
    // object reachable through the clone.
    const uint64_t id = register_handle(o);
    Result<uint64_t> clone = clone_handle(id);
    ASSERT_TRUE(clone);
    EXPECT_GT(*clone, id);
    EXPECT_TRUE(release_handle(id));
    // Every operation on a released id gives the same refusal text.
    EXPECT_EQ(release_handle(id).error().message, std::to_string(id) + " is not a live handle");
    EXPECT_EQ(handle_object(id).error().message, std::to_string(id) + " is not a live handle");
    EXPECT_EQ(clone_handle(id).error().message, std::to_string(id) + " is not a live handle");
    EXPECT_EQ(take_handle(id).error().message, std::to_string(id) + " is not a live handle");
    // The clone keeps the object alive.
    Result<vorpa_obj> still = take_handle(*clone);
    ASSERT_TRUE(still);
    EXPECT_EQ(*still, o);
    vorpa_dec(*still);

    const size_t live = live_handle_count();
    // The C entry points on a dead id change nothing: release leaves the live count as it was and
    // clone returns 0.
    vorpa_handle_release(id);
    EXPECT_EQ(vorpa_handle_clone(id), 0u);
    EXPECT_EQ(live_handle_count(), live);
}

TEST(ValueCodec, IoErrorRecordsLendTheErrorOrMakeAUserError) {
    // With stub exports in place, making the user error is recorded; the record is cleared so that
    // later checks count only the calls decoding makes.
    vorpa::test::register_stub_exports();
    vorpa_obj error = runtime::call_export(
        runtime::ExportSlot::mk_io_user_error,
        runtime::mk_string_object(reinterpret_cast<const uint8_t*>("disk full"), 9));
    vorpa::test::stub_export_calls().clear();

    Bytes bytes;
    encode_io_error(error, bytes);
    // The record is an 8-byte handle, a 4-byte length and the message text, so the text starts at
    // byte 12.
    ASSERT_EQ(bytes.size(), 8u + 4u + 9u);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.end()), "disk full");
    {
        WireReader reader(bytes.data(), bytes.size());
        // A record with a live handle gives back the same error object and consumes every byte.
        Result<vorpa_obj> back = decode_io_error(reader);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, error);
        EXPECT_TRUE(reader.finish());
        vorpa_dec(*back);
    }
    {
        // The handle is gone now.
        WireReader reader(bytes.data(), bytes.size());
        Result<vorpa_obj> again = decode_io_error(reader);
        ASSERT_FALSE(again);
        EXPECT_NE(again.error().message.find(" is not a live handle"), std::string::npos);
    }
    {
        // Handle id 0 with the text "boom" makes a new error through the mk_io_user_error export
        // instead of a lookup.
        const Bytes user = hex_bytes("00 00 00 00 00 00 00 00 04 00 00 00 62 6f 6f 6d");
        WireReader reader(user.data(), user.size());
        Result<vorpa_obj> made = decode_io_error(reader);
        ASSERT_TRUE(made);
        ASSERT_EQ(vorpa::test::stub_export_calls().size(), 1u);
        EXPECT_EQ(vorpa::test::stub_export_calls()[0].symbol, "lean_mk_io_user_error");
        EXPECT_EQ(vorpa::test::stub_export_calls()[0].message, "boom");
        vorpa_dec(*made);
    }
    {
        const Bytes bad = hex_bytes("00 00 00 00 00 00 00 00 01 00 00 00 ff");
        WireReader reader(bad.data(), bad.size());
        // This refusal text spells "string" in lower case, unlike the String refusal of the value
        // decoder.
        EXPECT_EQ(decode_io_error(reader).error().message, "a string is not valid UTF-8");
    }
    vorpa_dec(error);
}

// ----- Panics -----

#define EXPECT_PANIC_NAMING(statement, text) \
    EXPECT_EXIT(statement, ::testing::ExitedWithCode(1), "INTERNAL PANIC: " text)

// encode has no Result, so each value it cannot write ends the process with exit code 1 and a
// panic naming the reason. Except has only tags 0 and 1, so the tag 2 constructor built here
// cannot be written.
TEST(ValueCodecDeathTest, ValuesTheWireCannotExpressEndTheProcess) {
    vorpa_obj third = vorpa_alloc_ctor(2, 1, 0);
    vorpa_ctor_set(third, 0, vorpa_box(0));
    EXPECT_PANIC_NAMING(encode(Type::except(simple(TypeTag::Nat), simple(TypeTag::Nat)), third),
                        "invalid Except constructor tag 2");
    EXPECT_PANIC_NAMING(encode(Type::param(1), vorpa_box(0)),
                        "encoding an uninstantiated type parameter 1");
    EXPECT_PANIC_NAMING(encode(Type::inductive(test::kShape, {}), vorpa_box(7)),
                        "invalid constructor tag 7 for Shape");
    EXPECT_PANIC_NAMING(encode(Type::inductive(42, {}), vorpa_box(0)),
                        "type index 42 outside the type table");
    vorpa_dec(third);
}

TEST(ValueCodecDeathTest, AScalarFieldOfAnObjectRepresentationEndsTheProcess) {
    // Loaded tables never hold one; a table built by hand can.
    TypeTable broken;
    // The hand-built type declares an Object representation, but its only constructor has a field
    // that is a USize scalar at offset 0.
    broken.types.push_back(
        TypeDecl{"Broken",
                 false,
                 0,
                 Repr::Object,
                 std::nullopt,
                 {Ctor{"Broken.mk",
                       0,
                       0,
                       0,
                       8,
                       {Field{"x", FieldKind::scalar(0, Repr::USize), simple(TypeTag::USize)}}}}});
    // Constructor index 0, then a usize of 1, which reaches the scalar field during decoding.
    const Bytes bytes = hex_bytes("00 00 00 00 01 00 00 00 00 00 00 00");
    auto run = [&] {
        WireReader reader(bytes.data(), bytes.size());
        (void)decode_value(broken, Type::inductive(0, {}), reader, true);
    };
    EXPECT_PANIC_NAMING(run(), "a scalar field of non-scalar representation");
}

}  // namespace
}  // namespace vorpa::wire

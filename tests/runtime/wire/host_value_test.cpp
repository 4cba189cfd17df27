// Host values against hand-written wire bytes: every wire form both ways, the same bytes
// through the runtime's object codec, every refusal text of both directions, the text forms,
// and values far deeper than any stack could recurse.

#include "runtime/wire/host_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "runtime/wire/handle_places.h"
#include "runtime/wire/value_codec.h"
#include "tests/runtime/stub_exports.h"
#include "tests/runtime/wire/codec_tables.h"

// Its own namespace: the codec's tests have helpers of the same names and other shapes.
namespace vorpa::wire::host_values {
namespace {

using test::hex_bytes;

Type simple(TypeTag tag) {
    return Type::simple(tag);
}

// Built once on first use and shared by every test in this file.
const TypeTable& table() {
    static const TypeTable types = test::codec_type_table();
    return types;
}

// Host values built by hand, independently of the C value API.
Value scalar(ValueKind kind, uint64_t bits) {
    // Only kind and bits are set; every other member keeps its default.
    Value v;
    v.kind = kind;
    v.bits = bits;
    return v;
}

Value with_bytes(ValueKind kind, std::string bytes, bool flag = false) {
    Value v;
    v.kind = kind;
    v.bytes = std::move(bytes);
    v.flag = flag;
    return v;
}

Value with_parts(ValueKind kind, std::vector<Value> parts, bool flag = false, uint64_t bits = 0) {
    Value v;
    v.kind = kind;
    v.parts = std::move(parts);
    v.flag = flag;
    v.bits = bits;
    return v;
}

// Writes the magnitude least significant byte first, with no trailing zero bytes, so 0 is empty
// and 0x1234 is 34 12, the one form the codec accepts.
Value nat(uint64_t n) {
    std::string magnitude;
    for (; n != 0; n >>= 8)
        magnitude.push_back(static_cast<char>(n));
    return with_bytes(ValueKind::Nat, magnitude);
}

// The negation is done in unsigned arithmetic so that INT64_MIN also gets a magnitude; flag marks
// a negative value, and 0 keeps it false because negative zero is refused.
Value int_value(int64_t n) {
    Value v = nat(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
    v.kind = ValueKind::Int;
    v.flag = n < 0;
    return v;
}

// Keeps the exact bits, so NaN payloads and the sign of zero survive.
Value float_value(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return scalar(ValueKind::Float, bits);
}

// The constructor index travels in bits.
Value ctor(uint32_t index, std::vector<Value> fields) {
    return with_parts(ValueKind::Ctor, std::move(fields), false, index);
}

// The id travels in bits, and function says which side the function belongs to.
Value function(FunctionKind kind, uint64_t id) {
    Value v = scalar(ValueKind::Function, id);
    v.function = kind;
    return v;
}

// A handle as the wire reads it: with the type it was read as.
Value held(Value handle, const Type& type) {
    // Gives a hand-built handle what a handle decoded from the wire carries: the encoded type
    // expression in bytes and the Lean types for that type in lean_types.
    Bytes expression;
    type.encode(expression);
    handle.bytes.assign(expression.begin(), expression.end());
    handle.lean_types = handle_lean_types(type);
    return handle;
}

Result<Value> decode(const TypeTable& types, const Type& type, const Bytes& bytes) {
    // Also requires every byte to be used: leftover bytes make reader.finish fail, and its error
    // replaces the value.
    WireReader reader(bytes.data(), bytes.size());
    Result<Value> value = Value::decode(types, type, reader);
    if (!value) return value;
    Result<void> finished = reader.finish();
    if (!finished) return finished.take_error();
    return value;
}

std::string refusal(const Type& type, const Bytes& bytes, const TypeTable& types = table()) {
    Result<Value> value = decode(types, type, bytes);
    // Returns "(decoded)" when decoding succeeds, so a case that should have failed shows up as a
    // mismatched message.
    return value ? "(decoded)" : value.error().message;
}

std::string encode_refusal(const Type& type, const Value& value, const TypeTable& types = table()) {
    Bytes out;
    Result<void> encoded = Value::encode(out, types, type, value);
    return encoded ? "(encoded)" : encoded.error().message;
}

// One row of the round-trip test; bytes is hex text that hex_bytes reads.
struct HostForm {
    const char* name;
    Type type;
    const char* bytes;
    Value value;
    bool runtime_too;  // the runtime codec reads it without live handles
};

TEST(HostValue, EveryWireFormDecodesToItsValueAndEncodesToTheSameBytes) {
    const Type nat_type = simple(TypeTag::Nat);
    const Type my_list = Type::inductive(test::kMyList, {nat_type});
    std::vector<HostForm> forms;
    // Nat is a 4-byte count of magnitude bytes, least significant first, so 0 has none and 2^64
    // needs nine: eight zeros and then 01.
    forms.push_back({"Nat 0", nat_type, "00 00 00 00", nat(0), true});
    forms.push_back({"Nat 2^64", nat_type, "09 00 00 00 00 00 00 00 00 00 00 00 01",
                     with_bytes(ValueKind::Nat, std::string("\0\0\0\0\0\0\0\0\1", 9)), true});
    forms.push_back({"Int 0", simple(TypeTag::Int), "00 00 00 00 00", int_value(0), true});
    // Int is a sign byte followed by the Nat form of its magnitude: 40 42 0f is 0x0f4240, which is
    // 1000000, and -2^31 needs four bytes ending in 80.
    forms.push_back({"Int -1000000", simple(TypeTag::Int), "01 03 00 00 00 40 42 0f",
                     int_value(-1000000), true});
    forms.push_back({"Int -2^31", simple(TypeTag::Int), "01 04 00 00 00 00 00 00 80",
                     int_value(INT32_MIN), true});
    forms.push_back({"Bool", simple(TypeTag::Bool), "01", scalar(ValueKind::Bool, 1), true});
    forms.push_back({"UInt8", simple(TypeTag::UInt8), "ff", scalar(ValueKind::UInt8, 255), true});
    forms.push_back(
        {"UInt16", simple(TypeTag::UInt16), "34 12", scalar(ValueKind::UInt16, 0x1234), true});
    forms.push_back({"UInt32", simple(TypeTag::UInt32), "78 56 34 12",
                     scalar(ValueKind::UInt32, 0x12345678), true});
    forms.push_back({"UInt64", simple(TypeTag::UInt64), "01 02 03 04 05 06 07 88",
                     scalar(ValueKind::UInt64, 0x8807060504030201), true});
    forms.push_back({"USize", simple(TypeTag::USize), "ff ff ff ff ff ff ff ff",
                     scalar(ValueKind::USize, UINT64_MAX), true});
    // Signed integers are held sign-extended.
    forms.push_back(
        {"Int8", simple(TypeTag::Int8), "80", scalar(ValueKind::Int8, uint64_t(-128)), true});
    forms.push_back({"Int16", simple(TypeTag::Int16), "00 80",
                     scalar(ValueKind::Int16, uint64_t(-32768)), true});
    forms.push_back({"Int32", simple(TypeTag::Int32), "ff ff ff ff",
                     scalar(ValueKind::Int32, uint64_t(-1)), true});
    forms.push_back({"Int64", simple(TypeTag::Int64), "00 00 00 00 00 00 00 80",
                     scalar(ValueKind::Int64, uint64_t{1} << 63), true});
    forms.push_back({"ISize", simple(TypeTag::ISize), "fe ff ff ff ff ff ff ff",
                     scalar(ValueKind::ISize, uint64_t(-2)), true});
    forms.push_back(
        {"Float 1.5", simple(TypeTag::Float), "00 00 00 00 00 00 f8 3f", float_value(1.5), true});
    // A NaN with a payload keeps its exact bits in both directions, because values hold floats as
    // bits.
    forms.push_back({"Float NaN payload", simple(TypeTag::Float), "01 00 00 00 00 00 f8 7f",
                     scalar(ValueKind::Float, 0x7ff8000000000001), true});
    forms.push_back({"Float32 1.5", simple(TypeTag::Float32), "00 00 c0 3f",
                     scalar(ValueKind::Float32, 0x3fc00000), true});
    // U+10FFFF is the largest Char accepted; 0x110000 is among the refusals below.
    forms.push_back({"Char U+10FFFF", simple(TypeTag::Char), "ff ff 10 00",
                     scalar(ValueKind::Char, 0x10FFFF), true});
    // The count is 6 bytes for five characters, because é takes two bytes in UTF-8.
    forms.push_back({"String", simple(TypeTag::String), "06 00 00 00 68 c3 a9 6c 6c 6f",
                     with_bytes(ValueKind::String, "h\xc3\xa9llo"), true});
    // Unit has no bytes on the wire; Value() here and the unit built with with_parts below must
    // each equal the decoded value.
    forms.push_back({"Unit", simple(TypeTag::Unit), "", Value(), true});
    forms.push_back({"ByteArray", simple(TypeTag::ByteArray), "03 00 00 00 01 02 03",
                     with_bytes(ValueKind::ByteArray, "\1\2\3"), true});
    Value floats;
    floats.kind = ValueKind::FloatArray;
    floats.floats = {-1.0};
    forms.push_back({"FloatArray", simple(TypeTag::FloatArray),
                     "01 00 00 00 00 00 00 00 00 00 f0 bf", floats, true});
    // Option is a tag byte, 00 for none or 01 for some followed by the value; flag marks some.
    forms.push_back(
        {"Option none", Type::option(nat_type), "00", with_parts(ValueKind::Option, {}), true});
    forms.push_back({"Option some", Type::option(nat_type), "01 01 00 00 00 05",
                     with_parts(ValueKind::Option, {nat(5)}, true), true});
    // List is a 4-byte element count followed by the elements.
    forms.push_back({"List", Type::list(nat_type), "02 00 00 00 01 00 00 00 07 00 00 00 00",
                     with_parts(ValueKind::List, {nat(7), nat(0)}), true});
    forms.push_back(
        {"empty List", Type::list(nat_type), "00 00 00 00", with_parts(ValueKind::List, {}), true});
    forms.push_back(
        {"Array", Type::array(simple(TypeTag::UInt8)), "02 00 00 00 01 02",
         with_parts(ValueKind::Array, {scalar(ValueKind::UInt8, 1), scalar(ValueKind::UInt8, 2)}),
         true});
    // Elements of no bytes: the count alone says how many there are.
    const Type unit_type = simple(TypeTag::Unit);
    const Value unit = with_parts(ValueKind::Unit, {});
    forms.push_back({"List Unit", Type::list(unit_type), "03 00 00 00",
                     with_parts(ValueKind::List, {unit, unit, unit}), true});
    forms.push_back({"Array (Unit x Unit)", Type::array(Type::prod(unit_type, unit_type)),
                     "02 00 00 00",
                     with_parts(ValueKind::Array, {with_parts(ValueKind::Prod, {unit, unit}),
                                                   with_parts(ValueKind::Prod, {unit, unit})}),
                     true});
    forms.push_back({"Option Unit", Type::option(unit_type), "01",
                     with_parts(ValueKind::Option, {unit}, true), true});
    forms.push_back({"Prod", Type::prod(simple(TypeTag::Bool), simple(TypeTag::String)),
                     "01 01 00 00 00 61",
                     with_parts(ValueKind::Prod,
                                {scalar(ValueKind::Bool, 1), with_bytes(ValueKind::String, "a")}),
                     true});
    forms.push_back({"Except error", Type::except(simple(TypeTag::String), nat_type),
                     "00 01 00 00 00 78",
                     with_parts(ValueKind::Except, {with_bytes(ValueKind::String, "x")}), true});
    forms.push_back({"Except ok", Type::except(simple(TypeTag::String), nat_type), "01 00 00 00 00",
                     with_parts(ValueKind::Except, {nat(0)}, true), true});
    // A function is a kind byte, 00 for Lean or 01 for Host, then an 8-byte id; these and the
    // opaque forms skip the runtime half, which needs live handles.
    forms.push_back({"Function Lean", Type::function({nat_type}, nat_type),
                     "00 07 00 00 00 00 00 00 00",
                     held(function(FunctionKind::Lean, 7), Type::function({nat_type}, nat_type)),
                     false});
    forms.push_back({"Function Host", Type::function({nat_type}, nat_type),
                     "01 09 00 00 00 00 00 00 00", function(FunctionKind::Host, 9), false});
    // An Opaque handle is its 8-byte id alone, and so is a value of an opaque declaration.
    forms.push_back({"Opaque", simple(TypeTag::Opaque), "2a 00 00 00 00 00 00 00",
                     held(scalar(ValueKind::Opaque, 42), simple(TypeTag::Opaque)), false});
    forms.push_back({"opaque declaration", Type::inductive(test::kHandle, {}),
                     "2a 00 00 00 00 00 00 00",
                     held(scalar(ValueKind::Opaque, 42), Type::inductive(test::kHandle, {})),
                     false});
    // A declared type starts with a 4-byte constructor index, here 1, followed by the fields in
    // order.
    forms.push_back({"Shape.rect", Type::inductive(test::kShape, {}),
                     "01 00 00 00 00 00 00 00 00 00 f8 3f 00 00 00 00 00 00 00 40",
                     ctor(1, {float_value(1.5), float_value(2.0)}), true});
    forms.push_back(
        {"Shape.empty", Type::inductive(test::kShape, {}), "02 00 00 00", ctor(2, {}), true});
    // Two cons cells and then nil: index 1, Nat 3, index 1, Nat 0 with an empty magnitude, index
    // 0.
    forms.push_back({"MyList Nat", my_list,
                     "01 00 00 00 01 00 00 00 03 01 00 00 00 00 00 00 00 00 00 00 00",
                     ctor(1, {nat(3), ctor(1, {nat(0), ctor(0, {})})}), true});
    // A trivial structure is written as its single field alone, with no constructor index.
    forms.push_back({"trivial structure", Type::inductive(test::kMeters, {}),
                     "00 00 00 00 00 00 24 40", ctor(0, {float_value(10.0)}), true});
    // After index 0, the six fields appear in the order of the ctor's parts: Nat 7, the 8-byte
    // USize, UInt8 42, Char 'A', the trivial Meters float and the Shape index 2.
    forms.push_back({"Mixed", Type::inductive(test::kMixed, {}),
                     "00 00 00 00 01 00 00 00 07 08 07 06 05 04 03 02 01 2a 41 00 00 00 "
                     "00 00 00 00 00 00 f0 3f 02 00 00 00",
                     ctor(0, {nat(7), scalar(ValueKind::USize, 0x0102030405060708),
                              scalar(ValueKind::UInt8, 42), scalar(ValueKind::Char, 'A'),
                              ctor(0, {float_value(1.0)}), ctor(2, {})}),
                     true});

    // Decoding must give the expected value, and encoding the expected value, not the decoded one,
    // must give the same bytes.
    for (const HostForm& form : forms) {
        SCOPED_TRACE(form.name);
        const Bytes bytes = hex_bytes(form.bytes);
        Result<Value> value = decode(table(), form.type, bytes);
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_EQ(*value, form.value) << value_text(*value);
        Bytes out;
        ASSERT_TRUE(Value::encode(out, table(), form.type, form.value));
        EXPECT_EQ(out, bytes);
        if (!form.runtime_too) continue;
        // The runtime's half reads the host's bytes and writes them back unchanged.
        WireReader reader(out.data(), out.size());
        // Only forms marked runtime_too reach this point; the object must use every byte and
        // re-encode to them, and it is dropped once the bytes are written.
        Result<vorpa_obj> object = decode_value(table(), form.type, reader, false);
        ASSERT_TRUE(object) << object.error().message;
        EXPECT_TRUE(reader.finish());
        Bytes again;
        encode_value(table(), form.type, *object, again);
        vorpa_dec(*object);
        EXPECT_EQ(again, bytes);
    }
}

struct Refusal {
    const char* name;
    Type type;
    const char* bytes;
    const char* message;
};

TEST(HostValue, DecodingRefusesMalformedBytesWithTheCodecsMessages) {
    const Type int_type = simple(TypeTag::Int);
    // The magnitude is checked before the sign: sign byte 2 with a magnitude ending in zero
    // reports the zero byte, while with 05 alone it reports the sign. Magnitudes are least
    // significant first, so a final zero byte is the number's leading zero.
    const std::vector<Refusal> cases = {
        {"negative zero", int_type, "01 00 00 00 00", "negative zero is not a canonical Int"},
        {"Int sign 2", int_type, "02 01 00 00 00 05", "invalid Int sign 2"},
        {"Int magnitude with a final zero, sign 0", int_type, "00 02 00 00 00 05 00",
         "a number's magnitude has a leading zero byte"},
        {"Int magnitude with a final zero, sign 2", int_type, "02 02 00 00 00 05 00",
         "a number's magnitude has a leading zero byte"},
        {"Nat magnitude with a final zero", simple(TypeTag::Nat), "01 00 00 00 00",
         "a number's magnitude has a leading zero byte"},
        {"surrogate", simple(TypeTag::Char), "00 d8 00 00", "0xd800 is not a Unicode scalar value"},
        {"above U+10FFFF", simple(TypeTag::Char), "00 00 11 00",
         "0x110000 is not a Unicode scalar value"},
        {"FloatArray count", simple(TypeTag::FloatArray),
         "03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         "a length of 3 exceeds the remaining wire data"},
        {"Bool 2", simple(TypeTag::Bool), "02", "invalid Bool 2"},
        {"Option tag", Type::option(int_type), "02", "invalid Option tag 2"},
        {"Except tag", Type::except(int_type, int_type), "02", "invalid Except tag 2"},
        {"function kind", Type::function({int_type}, int_type), "02 00 00 00 00 00 00 00 00",
         "invalid function kind 2"},
        {"bad UTF-8", simple(TypeTag::String), "01 00 00 00 ff", "a string is not valid UTF-8"},
        {"cut short", simple(TypeTag::UInt32), "01 02",
         "wire data ends after 2 bytes; 4 more expected"},
        {"Param", Type::param(1), "", "an uninstantiated type parameter 1"},
        {"type index", Type::inductive(6, {}), "00 00 00 00",
         "type index 6 outside the type table"},
        {"constructor index", Type::inductive(test::kShape, {}), "03 00 00 00",
         "constructor index 3 of Shape"},
        {"missing type argument", Type::inductive(test::kMyList, {}), "01 00 00 00",
         "type parameter 0 of 0 is not instantiated"},
    };
    // The FloatArray count of 3 needs 3 × 8 = 24 bytes, but only 23 follow it, so the length
    // itself is refused; the constructor-index case asks Shape for index 3, one past the
    // Shape.empty at index 2.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.type, hex_bytes(c.bytes)), c.message);
    }
}

// A trivial structure over the first of two fields: the host could not rebuild the second.
TypeTable two_field_trivial_table() {
    const Type nat_type = simple(TypeTag::Nat);
    TypeTable types;
    // One declaration at index 0 with one constructor of two object fields, value and proof.
    types.types.push_back(
        TypeDecl{"Tagged",
                 false,
                 0,
                 Repr::Object,
                 TrivialField{0, 0},
                 {Ctor{"Tagged.mk",
                       0,
                       2,
                       0,
                       0,
                       {Field{"value", FieldKind::object(0), nat_type},
                        Field{"proof", FieldKind::object(1), simple(TypeTag::Unit)}}}}});
    return types;
}

TEST(HostValue, ATrivialStructureOfSeveralFieldsIsWrittenButNotRead) {
    const TypeTable types = two_field_trivial_table();
    ASSERT_TRUE(types.validate()) << types.validate().error().message;
    const Type tagged = Type::inductive(0, {});
    // The table validates, yet decoding this type is refused.
    EXPECT_EQ(refusal(tagged, hex_bytes("01 00 00 00 05"), types),
              "Tagged is represented by one of several fields");
    Bytes out;
    // Encoding writes only the first field, Nat 5, and the Unit proof adds no bytes.
    ASSERT_TRUE(Value::encode(out, types, tagged, ctor(0, {nat(5), Value()})));
    EXPECT_EQ(out, hex_bytes("01 00 00 00 05"));
}

struct EncodeRefusal {
    const char* name;
    Type type;
    Value value;
    const char* message;
};

TEST(HostValue, EncodingRefusesValuesThatAreNotOfTheirType) {
    const Type nat_type = simple(TypeTag::Nat);
    const Type shape = Type::inductive(test::kShape, {});
    std::vector<EncodeRefusal> cases;
    // Kinds must match exactly: a Nat is no Int even with the same magnitude, and a declared type
    // that is not opaque accepts only a Ctor.
    cases.push_back(
        {"Nat for Int", simple(TypeTag::Int), nat(5), "a value Nat(5) is not of type Int"});
    cases.push_back({"Opaque for a declared type", shape, scalar(ValueKind::Opaque, 3),
                     "a value Opaque(3) is not of type Inductive {index: 0, args: []}"});
    cases.push_back({"Nat for a declared type", shape, nat(1),
                     "a value Nat(1) is not of type Inductive {index: 0, args: []}"});
    cases.push_back({"Ctor for an opaque type", Type::inductive(test::kHandle, {}), ctor(0, {}),
                     "Handle is opaque: its values are handles, not constructors"});
    // The number of fields is checked against the constructor's, here six for Mixed.mk.
    cases.push_back({"two fields for three", Type::inductive(test::kMixed, {}),
                     ctor(0, {nat(1), nat(2)}), "Mixed.mk takes 6 fields, not 2"});
    cases.push_back({"constructor index", shape, ctor(3, {}), "constructor index 3 of Shape"});
    cases.push_back(
        {"type index", Type::inductive(6, {}), ctor(0, {}), "type index 6 outside the type table"});
    cases.push_back({"Param", Type::param(0), nat(1), "an uninstantiated type parameter 0"});
    // A handle holds the type it was read as.
    const Type nat_to_nat = Type::function({nat_type}, nat_type);
    const Type string_to_nat = Type::function({simple(TypeTag::String)}, nat_type);
    const Type handle_type = Type::inductive(test::kHandle, {});
    // A handle's recorded type is compared with the type it is encoded as; the message prints both
    // in the type_text form.
    cases.push_back({"a closure of another type", string_to_nat,
                     held(function(FunctionKind::Lean, 7), nat_to_nat),
                     "a handle of type Function {params: [Nat], result: Nat} is not a value "
                     "of type Function {params: [String], result: Nat}"});
    cases.push_back({"a declared opaque value as an opaque one", simple(TypeTag::Opaque),
                     held(scalar(ValueKind::Opaque, 3), handle_type),
                     "a handle of type Inductive {index: 3, args: []} is not a value of type "
                     "Opaque"});
    cases.push_back({"an opaque value as a declared one", handle_type,
                     held(scalar(ValueKind::Opaque, 3), simple(TypeTag::Opaque)),
                     "a handle of type Opaque is not a value of type Inductive {index: 3, "
                     "args: []}"});
    // Of one wire type, handles are told apart by the Lean type where both sides know it.
    Type io_nat = simple(TypeTag::Opaque);
    // Both are Opaque on the wire, so only the lean_type strings tell them apart; the list case
    // shows that each element is checked, not only the top value.
    io_nat.lean_type = "IO Nat";
    Type io_string = simple(TypeTag::Opaque);
    io_string.lean_type = "IO String";
    cases.push_back({"an IO Nat action as an IO String one", io_string,
                     held(scalar(ValueKind::Opaque, 3), io_nat),
                     "a handle of type IO Nat is not a value of type IO String"});
    cases.push_back({"an IO Nat action in a list of IO String ones", Type::list(io_string),
                     with_parts(ValueKind::List, {held(scalar(ValueKind::Opaque, 3), io_nat)}),
                     "a handle of type IO Nat is not a value of type IO String"});
    // An opaque declaration carries a lean_type per use, so Thunk Nat and Thunk String handles
    // differ, although both are the declaration at index 3.
    Type thunk_nat = handle_type;
    thunk_nat.lean_type = "Thunk Nat";
    Type thunk_string = handle_type;
    thunk_string.lean_type = "Thunk String";
    cases.push_back({"another instance of an opaque declaration", thunk_nat,
                     held(scalar(ValueKind::Opaque, 3), thunk_string),
                     "a handle of type Thunk String is not a value of type Thunk Nat"});
    // A closure is told apart by the Lean types of its parameters and result.
    const Type takes_thunk_nat = Type::function({thunk_nat}, nat_type);
    const Type takes_thunk_string = Type::function({thunk_string}, nat_type);
    // The wire types are equal here, so the message adds the differing Lean types after "over".
    cases.push_back({"a closure over another instance", takes_thunk_nat,
                     held(function(FunctionKind::Lean, 7), takes_thunk_string),
                     "a handle of type Function {params: [Inductive {index: 3, args: []}], "
                     "result: Nat} over Thunk String is not a value of type Function {params: "
                     "[Inductive {index: 3, args: []}], result: Nat} over Thunk Nat"});
    cases.push_back({"a part of another type", Type::list(nat_type),
                     with_parts(ValueKind::List, {nat(1), scalar(ValueKind::Bool, 1)}),
                     "a value Bool(true) is not of type Nat"});
    // flag says some, but no part is given, so the text form shows Option(None) and the value is
    // refused.
    cases.push_back({"some without its value", Type::option(nat_type),
                     with_parts(ValueKind::Option, {}, true),
                     "a value Option(None) is not of type Option(Nat)"});
    for (const EncodeRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_refusal(c.type, c.value), c.message);
    }
}

TEST(HostValue, ACtorOfTwoFieldsForAConstructorOfThreeNamesTheConstructor) {
    const Type nat_type = simple(TypeTag::Nat);
    TypeTable types;
    types.types.push_back(TypeDecl{"Triple",
                                   false,
                                   0,
                                   Repr::Object,
                                   std::nullopt,
                                   {Ctor{"Triple.mk",
                                         0,
                                         3,
                                         0,
                                         0,
                                         {Field{"a", FieldKind::object(0), nat_type},
                                          Field{"b", FieldKind::object(1), nat_type},
                                          Field{"c", FieldKind::object(2), nat_type}}}}});
    // The message names the constructor from the table, Triple.mk, and its field count 3 against
    // the 2 given.
    EXPECT_EQ(encode_refusal(Type::inductive(0, {}), ctor(0, {nat(1), nat(2)}), types),
              "Triple.mk takes 3 fields, not 2");
}

// Holder.mk (t : Thunk String) (io : IO Nat), the opaque Thunk (one declaration for every
// instance, as a foreign type is) and Box.mk (v : α): the table's bytes know only the
// declaration and Opaque at the handle places.
TypeTable holder_table() {
    const Type opaque = simple(TypeTag::Opaque);
    TypeTable types;
    // Index 0 is Holder, whose t field names index 1, Thunk, and whose io field is plain Opaque;
    // index 2 is Box over parameter 0. The count refusal below shows the table has two handle
    // places, t and io.
    types.types.push_back(TypeDecl{
        "Holder",
        false,
        0,
        Repr::Object,
        std::nullopt,
        {Ctor{"Holder.mk",
              0,
              2,
              0,
              0,
              {Field{"t", FieldKind::object(0), Type::inductive(1, {})},
               Field{"io", FieldKind::object(1), opaque}}}}});
    types.types.push_back(TypeDecl{"Thunk", true, 0, Repr::Object, std::nullopt, {}});
    types.types.push_back(
        TypeDecl{"Box",
                 false,
                 1,
                 Repr::Object,
                 std::nullopt,
                 {Ctor{"Box.mk", 0, 1, 0, 0, {Field{"v", FieldKind::object(0), Type::param(0)}}}}});
    return types;
}

TEST(HostValue, AFieldsHandleIsToldApartByTheLeanTypeOfItsPlace) {
    TypeTable types = holder_table();
    const char* const lean_types[] = {"Thunk String", "IO Nat"};
    // The Lean types are given in the order of the handle places: t first, then io.
    ASSERT_TRUE(hold_field_lean_types(types, lean_types, 2));
    EXPECT_EQ(types, holder_table());  // no part of the table's bytes
    // A count that does not match the table's handle places is refused.
    EXPECT_EQ(hold_field_lean_types(types, lean_types, 1).error().message,
              "1 handle types for a type table of 2 handle places");

    const Type holder = Type::inductive(0, {});
    Type thunk_nat = Type::inductive(1, {});
    thunk_nat.lean_type = "Thunk Nat";
    Type thunk_string = Type::inductive(1, {});
    thunk_string.lean_type = "Thunk String";
    Type io_nat = simple(TypeTag::Opaque);
    io_nat.lean_type = "IO Nat";
    Type io_string = simple(TypeTag::Opaque);
    io_string.lean_type = "IO String";
    const Value io_nat_handle = held(scalar(ValueKind::Opaque, 4), io_nat);
    const Value thunk_nat_handle = held(scalar(ValueKind::Opaque, 3), thunk_nat);
    // Each field's handle is checked against its place's Lean type: t takes Thunk String and io
    // takes IO Nat.
    EXPECT_EQ(encode_refusal(holder, ctor(0, {thunk_nat_handle, io_nat_handle}), types),
              "a handle of type Thunk Nat is not a value of type Thunk String");
    EXPECT_EQ(encode_refusal(holder,
                             ctor(0, {held(scalar(ValueKind::Opaque, 3), thunk_string),
                                      held(scalar(ValueKind::Opaque, 4), io_string)}),
                             types),
              "a handle of type IO String is not a value of type IO Nat");
    const Value fitting =
        ctor(0, {held(scalar(ValueKind::Opaque, 3), thunk_string), io_nat_handle});
    EXPECT_EQ(encode_refusal(holder, fitting, types), "(encoded)");
    // One encoding meets Box (IO Nat) and Box (IO String): each has its own fields.
    EXPECT_EQ(encode_refusal(Type::prod(Type::inductive(2, {io_nat}),
                                        Type::inductive(2, {io_string})),
                             with_parts(ValueKind::Prod,
                                        {ctor(0, {io_nat_handle}), ctor(0, {io_nat_handle})}),
                             types),
              "a handle of type IO Nat is not a value of type IO String");

    // A field's handle read from the wire holds its place's Lean type, and keeps it moved.
    Bytes bytes;
    // Encoding and then decoding fitting gives handles that carry the Lean types of their places,
    // which come from hold_field_lean_types and not from the bytes.
    ASSERT_TRUE(Value::encode(bytes, types, holder, fitting));
    Result<Value> read = decode(types, holder, bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->parts[0].lean_types, std::vector<std::string>{"Thunk String"});
    EXPECT_EQ(read->parts[1].lean_types, std::vector<std::string>{"IO Nat"});
    Value moved;
    // Move assignment carries lean_types along with the rest of the value.
    moved = std::move(read->parts[1]);
    EXPECT_EQ(moved.lean_types, std::vector<std::string>{"IO Nat"});
}

TEST(HostValue, EqualityComparesFloatsByTheirBits) {
    // NaN equals itself and 0.0 differs from -0.0 because floats are compared by bits, inside a
    // FloatArray too; Nat and Int of the same magnitude differ by kind, and lists differ by
    // length.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(float_value(nan), float_value(nan));
    EXPECT_NE(float_value(0.0), float_value(-0.0));
    Value a;
    a.kind = ValueKind::FloatArray;
    a.floats = {nan, 0.0};
    Value b = a;
    EXPECT_EQ(a, b);
    b.floats[1] = -0.0;
    EXPECT_NE(a, b);
    EXPECT_NE(nat(1), int_value(1));
    EXPECT_NE(with_parts(ValueKind::List, {nat(1)}), with_parts(ValueKind::List, {nat(1), nat(2)}));
}

TEST(HostValue, TextFormsNameTheVariantAndItsPayload) {
    Value floats;
    floats.kind = ValueKind::FloatArray;
    floats.floats = {1.5, 0.1};
    // Float and Float32 print short decimals (the Float32 bits 0x3dcccccd also give 0.1) and
    // negative infinity prints as -inf; Char and String escape quotes, newlines and control
    // characters, while é stays as itself.
    const std::vector<std::pair<Value, std::string>> values = {
        {nat(0), "Nat(0)"},
        {with_bytes(ValueKind::Nat, std::string("\0\0\0\0\0\0\0\0\1", 9)),
         "Nat(18446744073709551616)"},
        {int_value(-1000000), "Int(-1000000)"},
        {scalar(ValueKind::Bool, 0), "Bool(false)"},
        {scalar(ValueKind::UInt64, UINT64_MAX), "UInt64(18446744073709551615)"},
        {scalar(ValueKind::Int8, uint64_t(-3)), "Int8(-3)"},
        {float_value(0.1), "Float(0.1)"},
        {float_value(-std::numeric_limits<double>::infinity()), "Float(-inf)"},
        {scalar(ValueKind::Float32, 0x3dcccccd), "Float32(0.1)"},
        {scalar(ValueKind::Char, 'a'), "Char('a')"},
        {scalar(ValueKind::Char, '\''), "Char('\\'')"},
        {scalar(ValueKind::Char, 0xE9), "Char('\xc3\xa9')"},
        {with_bytes(ValueKind::String, "say \"hi\"\n\x01"), "String(\"say \\\"hi\\\"\\n\\u{1}\")"},
        {Value(), "Unit"},
        {with_bytes(ValueKind::ByteArray, "\1\xff"), "ByteArray([1, 255])"},
        {floats, "FloatArray([1.5, 0.1])"},
        {with_parts(ValueKind::Option, {}), "Option(None)"},
        {with_parts(ValueKind::Option, {nat(1)}, true), "Option(Some(Nat(1)))"},
        {with_parts(ValueKind::List, {nat(1), nat(2)}), "List([Nat(1), Nat(2)])"},
        {with_parts(ValueKind::Array, {}), "Array([])"},
        {with_parts(ValueKind::Prod, {nat(1), Value()}), "Prod(Nat(1), Unit)"},
        {with_parts(ValueKind::Except, {nat(1)}, true), "Except(Ok(Nat(1)))"},
        {with_parts(ValueKind::Except, {nat(1)}), "Except(Err(Nat(1)))"},
        {function(FunctionKind::Lean, 4), "Function(Lean(4))"},
        {function(FunctionKind::Host, 5), "Function(Host(5))"},
        {scalar(ValueKind::Opaque, 6), "Opaque(6)"},
        {ctor(1, {nat(3), ctor(0, {})}),
         "Ctor {index: 1, fields: [Nat(3), Ctor {index: 0, fields: []}]}"},
    };
    for (const auto& [value, text] : values)
        EXPECT_EQ(value_text(value), text);

    const Type nat_type = simple(TypeTag::Nat);
    // Types print in the same variant-and-payload form that the refusal messages use.
    const std::vector<std::pair<Type, std::string>> types = {
        {nat_type, "Nat"},
        {simple(TypeTag::FloatArray), "FloatArray"},
        {simple(TypeTag::Opaque), "Opaque"},
        {Type::option(Type::list(Type::array(nat_type))), "Option(List(Array(Nat)))"},
        {Type::prod(nat_type, simple(TypeTag::Unit)), "Prod(Nat, Unit)"},
        {Type::except(simple(TypeTag::String), nat_type), "Except {error: String, value: Nat}"},
        {Type::function({nat_type, simple(TypeTag::Bool)}, nat_type),
         "Function {params: [Nat, Bool], result: Nat}"},
        {Type::param(2), "Param(2)"},
        {Type::inductive(1, {nat_type}), "Inductive {index: 1, args: [Nat]}"},
    };
    for (const auto& [type, text] : types)
        EXPECT_EQ(type_text(type), text);
}

TEST(HostValue, DecimalDigitsOfMagnitudes) {
    // Magnitudes are little-endian bytes: the empty one is 0, nine bytes ending in 01 are 2^64,
    // and 256 is the two bytes 00 01. Leading decimal zeros are accepted and give the empty
    // magnitude, while signs, spaces, letters, a hex prefix and empty text are refused.
    EXPECT_EQ(magnitude_decimal(""), "0");
    EXPECT_EQ(magnitude_decimal(std::string("\0\0\0\0\0\0\0\0\1", 9)), "18446744073709551616");
    // A googol needs about 333 bits, far beyond 64, so the round trip tests conversions of any
    // size in both directions.
    const std::string googol = "1" + std::string(100, '0');
    std::optional<std::string> magnitude = magnitude_from_decimal(googol);
    ASSERT_TRUE(magnitude);
    EXPECT_EQ(magnitude_decimal(*magnitude), googol);
    EXPECT_EQ(magnitude_from_decimal("000"), std::string());
    EXPECT_EQ(magnitude_from_decimal("256"), std::string("\0\1", 2));
    for (const char* text : {"", "-1", "+1", "1 ", "12a", "0x10"})
        EXPECT_FALSE(magnitude_from_decimal(text)) << text;
}

// A user list of a million cells, each holding the next: nesting a million deep.
Value deep_list(size_t cells) {
    // Built from the tail up, so cell i holds i % 251 and the head holds Nat 1; every magnitude
    // fits in one byte, and a multiple of 251 gives Nat 0.
    Value list = ctor(0, {});
    for (size_t i = cells; i > 0; --i) {
        // Moved in, not through an initializer list, which would copy the tail.
        std::vector<Value> fields;
        fields.push_back(nat(i % 251));
        fields.push_back(std::move(list));
        list = ctor(1, std::move(fields));
    }
    return list;
}

TEST(HostValue, AMillionNestedCellsAreCopiedComparedPrintedAndCodedWithoutRecursion) {
    const size_t cells = 1000000;
    const Type my_list = Type::inductive(test::kMyList, {simple(TypeTag::Nat)});
    Value list = deep_list(cells);
    // Copying, comparing, encoding, decoding and value_text each walk a million levels, so they
    // have to work without recursing per level.
    Value copy = list;
    EXPECT_EQ(copy, list);
    Bytes out;
    ASSERT_TRUE(Value::encode(out, table(), my_list, list));
    Result<Value> back = decode(table(), my_list, out);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, list);
    const std::string text = value_text(list);
    // Only the start of the text is checked: the first cell and the opening of the second.
    EXPECT_EQ(text.substr(0, 41), "Ctor {index: 1, fields: [Nat(1), Ctor {in");
    // Destroying the copy also walks a million levels.
    copy = Value();
    // Assigning a part of a value to the value itself.
    list = std::move(list.parts[1]);
    // After the move, the list starts at the former second cell, which holds Nat 2.
    EXPECT_EQ(list.parts[0], nat(2));
}

}  // namespace
}  // namespace vorpa::wire::host_values

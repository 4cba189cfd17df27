/*
 * Tests the type table's byte form and the rules that validate enforces, and also checks Returns
 * and HostSignature against a table. Decoding cases are byte strings built with WireBuilder, and
 * each must fail with one exact message or decode as "ok". Validation cases start from a small
 * valid table or a one-field constructor, change one thing, and compare the message of the first
 * rule that breaks. Messages are compared as whole strings, so their wording is part of what is
 * tested. The last tests look a declaration up by index and pin the exact bytes that encode
 * writes.
 */
#include "runtime/wire/type_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/wire/host_signature.h"
#include "runtime/wire/returns.h"
#include "tests/runtime/wire/wire_builder.h"

namespace vorpa::wire {
namespace {

using test::nat;
using test::simple;
using test::WireBuilder;

// Gives "ok" for bytes that decode, otherwise the error's message.
std::string decode_outcome(const Bytes& bytes) {
    Result<TypeTable> table = TypeTable::decode(bytes.data(), bytes.size());
    return table ? "ok" : table.error().message;
}

// A declaration's bytes up to its constructor count.
WireBuilder& decl_header(WireBuilder& out, const std::string& name, uint8_t opaque, uint32_t params,
                         uint8_t repr) {
    // The opaque flag and repr are single bytes and params is a u32. The caller adds the
    // trivial-structure flag and the constructors after these.
    return out.str(name).u8(opaque).u32(params).u8(repr);
}

// The magic is compared before the version is read, so "vrpt" with no version bytes is still
// refused as not a table. Versions both below and above 2 are refused. As the row with 0xFFFFFFFF
// declarations shows, the header is 12 bytes, and a huge declaration count fails on the first
// missing name rather than being trusted.
TEST(TypeTableBytes, RefusesWhatIsNotAVersionTwoTable) {
    struct Case {
        Bytes bytes;
        std::string expected;
    };
    // The opaque and trivial flags accept only 0 and 1. Representation codes 8 and 9 are refused
    // as unknown, both in a header and in a scalar field, while 7 is accepted.
    WireBuilder bad_opaque;
    decl_header(bad_opaque.table(1), "T", 2, 0, 7);
    WireBuilder bad_repr;
    decl_header(bad_repr.table(1), "T", 0, 0, 8);
    WireBuilder bad_trivial;
    decl_header(bad_trivial.table(1), "T", 0, 0, 7).u8(2);
    WireBuilder bad_kind;
    // After the header come trivial flag 0 and one constructor: name, tag 0, size 1, usize 0,
    // ssize 0, one field named x, and kind 3, one past the three kinds 0 to 2.
    decl_header(bad_kind.table(1), "T", 0, 0, 7).u8(0).u32(1);
    bad_kind.str("T.mk").u32(0).u32(1).u32(0).u32(0).u32(1).str("x").u8(3);
    WireBuilder bad_scalar_repr;
    decl_header(bad_scalar_repr.table(1), "T", 0, 0, 7).u8(0).u32(1);
    // A scalar field (kind 2) carries its offset and a representation byte before its type; here
    // that byte is 9.
    bad_scalar_repr.str("T.mk").u32(0).u32(0).u32(0).u32(8).u32(1).str("x").u8(2).u32(0).u8(9);
    WireBuilder bad_field_type;
    decl_header(bad_field_type.table(1), "T", 0, 0, 7).u8(0).u32(1);
    // Kind 0 with object slot 0 is followed by a field type that starts with tag 40.
    bad_field_type.str("T.mk").u32(0).u32(1).u32(0).u32(0).u32(1).str("x").u8(0).u32(0).u8(40);
    WireBuilder bad_name;
    // The name has length 2 and bytes 0xC3 0x28: a lead byte followed by a byte that is not a
    // continuation byte, so the UTF-8 check fails.
    bad_name.table(1).u32(2).raw({0xC3, 0x28});
    WireBuilder cut_in_trivial;
    // Trivial flag 1 is followed by only the constructor index. The field index would start at
    // byte 28: 12 for the header, 5 for the name, 1 opaque, 4 params, 1 repr, 1 flag and 4 for the
    // index.
    decl_header(cut_in_trivial.table(1), "T", 0, 0, 7).u8(1).u32(0);
    // Truncation errors give the bytes present and the width wanted: "VRPT" followed by one
    // version byte is 5 bytes short of a u32.
    const std::vector<Case> cases = {
        {WireBuilder().text("VRP").bytes(), "wire data ends after 3 bytes; 4 more expected"},
        {Bytes{}, "wire data ends after 0 bytes; 4 more expected"},
        {WireBuilder().text("VRPX").u32(2).u32(0).bytes(), "not a vorpa type table"},
        {WireBuilder().text("vrpt").bytes(), "not a vorpa type table"},
        {WireBuilder().text("VRPT").u32(3).u32(0).bytes(),
         "type table version 3; this runtime reads version 2"},
        {WireBuilder().text("VRPT").u32(1).bytes(),
         "type table version 1; this runtime reads version 2"},
        {WireBuilder().text("VRPT").u8(2).bytes(), "wire data ends after 5 bytes; 4 more expected"},
        {WireBuilder().table(0).bytes(), "ok"},
        {WireBuilder().table(0).u8(0).bytes(), "1 unexpected bytes after the wire data"},
        {WireBuilder().table(0xFFFFFFFF).bytes(), "wire data ends after 12 bytes; 4 more expected"},
        {bad_opaque.bytes(), "invalid opaque flag 2 in T"},
        {bad_repr.bytes(), "unknown representation code 8"},
        {bad_trivial.bytes(), "invalid trivial-structure flag 2 in T"},
        {bad_kind.bytes(), "invalid field kind 3 in T.mk"},
        {bad_scalar_repr.bytes(), "unknown representation code 9"},
        {bad_field_type.bytes(), "unknown type tag 40"},
        {bad_name.bytes(), "a string is not valid UTF-8"},
        {cut_in_trivial.bytes(), "wire data ends after 28 bytes; 4 more expected"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_outcome(c.bytes), c.expected);
}

// A valid table to break one invariant at a time: a structure Point with two object fields,
// and an opaque type.
TypeTable valid_table() {
    TypeTable table;
    TypeDecl point;
    point.name = "Point";
    Ctor mk;
    mk.name = "Point.mk";
    mk.size = 2;
    // Two object fields need size 2. A case below sets size to 1, which leaves y outside.
    mk.fields = {{"x", FieldKind::object(0), nat()}, {"y", FieldKind::object(1), nat()}};
    point.ctors = {mk};
    table.types.push_back(point);
    TypeDecl handle;
    handle.name = "Handle";
    handle.opaque = true;
    table.types.push_back(handle);
    return table;
}

// An enumeration of `count` constructors E.c0, E.c1, ..., without fields.
TypeDecl enumeration(Repr repr, uint32_t count) {
    TypeDecl decl;
    decl.name = "E";
    decl.repr = repr;
    for (uint32_t tag = 0; tag < count; ++tag)
        decl.ctors.push_back(Ctor{"E.c" + std::to_string(tag), tag, 0, 0, 0, {}});
    return decl;
}

// A constructor C with size object fields, usize word fields and ssize scalar bytes, whose
// one field has the kind and the type given.
TypeTable one_field(uint32_t size, uint32_t usize, uint32_t ssize, FieldKind kind,
                    Type type = nat(), uint32_t tag = 0, uint32_t params = 0) {
    TypeTable table;
    TypeDecl decl;
    decl.name = "T";
    decl.params = params;
    // A Ctor is built as name, tag, size, usize, ssize, then fields.
    Ctor ctor{"C", tag, size, usize, ssize, {{"f", kind, std::move(type)}}};
    decl.ctors = {ctor};
    table.types.push_back(decl);
    return table;
}

std::string outcome(const Result<void>& result) {
    return result ? "ok" : result.error().message;
}

// Each case starts from a fresh valid_table, so no change carries over to the next row. An opaque
// declaration must keep all four defaults, and breaking any one of them gives the same message.
// TrivialField takes a constructor index and then a field index. An object constructor's tag can
// go up to 243 and its size up to 255. For enumerations held as integers, the tags must instead
// fit the integer's width.
TEST(TypeTableValidate, ChecksEveryDeclarationInOrder) {
    struct Case {
        std::string what;
        std::function<void(TypeTable&)> change;
        std::string expected;
    };
    const std::string opaque_text =
        "opaque type Handle must have no constructors, no parameters and an object "
        "representation";
    const std::vector<Case> cases = {
        {"as built", [](TypeTable&) {}, "ok"},
        {"opaque with repr usize", [](TypeTable& t) { t.types[1].repr = Repr::USize; },
         opaque_text},
        {"opaque with a parameter", [](TypeTable& t) { t.types[1].params = 1; }, opaque_text},
        {"opaque with a constructor",
         [](TypeTable& t) {
             t.types[1].ctors.push_back(Ctor{"H.mk", 0, 0, 0, 0, {}});
         },
         opaque_text},
        {"opaque and trivial", [](TypeTable& t) { t.types[1].trivial = TrivialField{}; },
         opaque_text},
        {"no constructors", [](TypeTable& t) { t.types[0].ctors.clear(); },
         "type Point has no constructors"},
        {"trivial field 1 of 2",
         [](TypeTable& t) {
             t.types[0].trivial = TrivialField{0, 1};
         },
         "ok"},
        {"trivial field out of range",
         [](TypeTable& t) {
             t.types[0].trivial = TrivialField{0, 2};
         },
         "type Point has an invalid trivial-structure field"},
        {"trivial constructor 1",
         [](TypeTable& t) {
             t.types[0].trivial = TrivialField{1, 0};
         },
         "type Point has an invalid trivial-structure field"},
        {"trivial with two constructors",
         [](TypeTable& t) {
             // A trivial structure needs exactly one constructor, even when the second one is a
             // copy of a valid one.
             t.types[0].ctors.push_back(t.types[0].ctors[0]);
             t.types[0].trivial = TrivialField{0, 0};
         },
         "type Point has an invalid trivial-structure field"},
        {"tag 243 and size 255",
         [](TypeTable& t) {
             t.types[0].ctors[0].tag = 243;
             t.types[0].ctors[0].size = 255;
         },
         "ok"},
        {"tag 244", [](TypeTable& t) { t.types[0].ctors[0].tag = 244; },
         "constructor Point.mk has an invalid layout"},
        {"size 256", [](TypeTable& t) { t.types[0].ctors[0].size = 256; },
         "constructor Point.mk has an invalid layout"},
        // An enumeration represented as a number has no objects, so no object tag limit.
        {"u16 enumeration of 300 constructors",
         [](TypeTable& t) { t.types[0] = enumeration(Repr::UInt16, 300); },
         "ok"},
        {"u8 enumeration of 256 constructors",
         [](TypeTable& t) { t.types[0] = enumeration(Repr::UInt8, 256); },
         "ok"},
        {"u8 enumeration past its width",
         [](TypeTable& t) { t.types[0] = enumeration(Repr::UInt8, 257); },
         "constructor E.c256 has an invalid layout"},
        {"u32 enumeration past u16",
         [](TypeTable& t) { t.types[0] = enumeration(Repr::UInt32, 65537); },
         "ok"},
        {"nullary constructor of an object type past 243",
         [](TypeTable& t) {
             // A tag of 300 would break the object tag limit, yet this constructor has no fields
             // and is accepted.
             Ctor none{"Point.none", 300, 0, 0, 0, {}};
             t.types[0].ctors.push_back(none);
         },
         "ok"},
        {"object slot outside", [](TypeTable& t) { t.types[0].ctors[0].size = 1; },
         "field y of Point.mk is outside its object fields"},
        {"field type out of the table",
         [](TypeTable& t) { t.types[0].ctors[0].fields[1].ty = Type::inductive(2, {}); },
         "type index 2 outside the type table"},
        {"field type applied wrongly",
         [](TypeTable& t) { t.types[0].ctors[0].fields[1].ty = Type::inductive(0, {nat()}); },
         "Point applied to 1 arguments"},
        {"first failing declaration reported",
         [](TypeTable& t) {
             // Declaration 0 is checked first, so its error is reported over Handle's.
             t.types[1].repr = Repr::USize;
             t.types[0].ctors.clear();
         },
         "type Point has no constructors"},
    };
    for (const Case& c : cases) {
        TypeTable table = valid_table();
        c.change(table);
        EXPECT_EQ(outcome(table.validate()), c.expected) << c.what;
    }
}

// Object slots run from 0 to size - 1, and usize slots run on from size to size + usize - 1. A
// scalar at offset o of width w needs o + w to be at most ssize: UInt32 at 4 fits in 8 bytes but
// not in 7. Slot and offset sums near 0xFFFFFFFF do not wrap around. A function type needs 1 to 15
// parameters, and every nested part of a type is checked against the parameters in scope.
TEST(TypeTableValidate, ChecksFieldPlacesAndTypes) {
    struct Case {
        std::string what;
        TypeTable table;
        std::string expected;
    };
    // Builds a function of count Nat parameters that returns Nat.
    auto function_of = [](size_t count) {
        return Type::function(std::vector<Type>(count, nat()), nat());
    };
    const std::vector<Case> cases = {
        {"object slot 0 of 1", one_field(1, 0, 0, FieldKind::object(0)), "ok"},
        {"object slot 1 of 1", one_field(1, 0, 0, FieldKind::object(1)),
         "field f of C is outside its object fields"},
        {"usize slot 1 behind one object", one_field(1, 1, 0, FieldKind::usize(1)), "ok"},
        {"usize slot 0 is an object slot", one_field(1, 1, 0, FieldKind::usize(0)),
         "field f of C is outside its usize fields"},
        {"usize slot 2 past the words", one_field(1, 1, 0, FieldKind::usize(2)),
         "field f of C is outside its usize fields"},
        // The end of the word slots is past the u32 range: no wrap-around.
        {"usize slot near the top", one_field(255, 0xFFFFFFFF, 0, FieldKind::usize(0xFFFFFFFF)),
         "ok"},
        {"uint32 at 4 of 8", one_field(0, 0, 8, FieldKind::scalar(4, Repr::UInt32)), "ok"},
        {"uint32 at 4 of 7", one_field(0, 0, 7, FieldKind::scalar(4, Repr::UInt32)),
         "field f of C is outside its scalar fields"},
        {"float at 0 of 8", one_field(0, 0, 8, FieldKind::scalar(0, Repr::Float)), "ok"},
        {"float at 1 of 8", one_field(0, 0, 8, FieldKind::scalar(1, Repr::Float)),
         "field f of C is outside its scalar fields"},
        {"uint8 at 7 of 8", one_field(0, 0, 8, FieldKind::scalar(7, Repr::UInt8)), "ok"},
        {"uint16 at 7 of 8", one_field(0, 0, 8, FieldKind::scalar(7, Repr::UInt16)),
         "field f of C is outside its scalar fields"},
        {"float32 at 4 of 8", one_field(0, 0, 8, FieldKind::scalar(4, Repr::Float32)), "ok"},
        {"uint64 at the top offset",
         one_field(0, 0, 8, FieldKind::scalar(0xFFFFFFFF, Repr::UInt64)),
         "field f of C is outside its scalar fields"},
        {"usize as a scalar", one_field(0, 0, 8, FieldKind::scalar(0, Repr::USize)),
         "field f of C is not a scalar"},
        {"object as a scalar", one_field(0, 0, 8, FieldKind::scalar(0, Repr::Object)),
         "field f of C is not a scalar"},
        {"function of 15", one_field(1, 0, 0, FieldKind::object(0), function_of(15)), "ok"},
        {"function of 16", one_field(1, 0, 0, FieldKind::object(0), function_of(16)),
         "a function type with 16 parameters"},
        {"function of 0", one_field(1, 0, 0, FieldKind::object(0), function_of(0)),
         "a function type with 0 parameters"},
        {"function with a bad result",
         one_field(1, 0, 0, FieldKind::object(0), Type::function({nat()}, Type::param(0))),
         "type parameter 0 of 0"},
        {"param 0 without parameters", one_field(1, 0, 0, FieldKind::object(0), Type::param(0)),
         "type parameter 0 of 0"},
        {"param 1 of 2", one_field(1, 0, 0, FieldKind::object(0), Type::list(Type::param(1)), 0, 2),
         "ok"},
        {"param 2 of 2", one_field(1, 0, 0, FieldKind::object(0), Type::param(2), 0, 2),
         "type parameter 2 of 2"},
        {"every part checked",
         one_field(1, 0, 0, FieldKind::object(0),
                   Type::except(nat(), Type::prod(nat(), Type::array(Type::param(0))))),
         "type parameter 0 of 0"},
        {"self-application with its parameter",
         one_field(1, 0, 0, FieldKind::object(0), Type::inductive(0, {Type::param(0)}), 0, 1),
         "ok"},
        // The place is checked before the type.
        {"place before type", one_field(0, 0, 0, FieldKind::object(0), Type::param(3)),
         "field f of C is outside its object fields"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.table.validate()), c.expected) << c.what;
}

// A declaration with one constructor holding one object field of the given type; trivial
// when asked.
TypeDecl holder(const std::string& name, Type field_type, bool trivial, uint32_t params = 0) {
    TypeDecl decl;
    decl.name = name;
    decl.params = params;
    // One constructor with tag 0 and one object slot holding val. TrivialField{0, 0} makes that
    // field the type's representation.
    decl.ctors = {Ctor{name + ".mk", 0, 1, 0, 0, {{"val", FieldKind::object(0), field_type}}}};
    if (trivial) decl.trivial = TrivialField{0, 0};
    return decl;
}

// A trivial structure's representation is followed through its field's type: through other trivial
// structures, into both parts of a Prod, and into type parameters by putting the arguments in
// their place. A loop is refused and named after a type on it, so T, U, V, U names U, not T. List,
// Option and non-trivial structures end the search. In the two-parameter case, T holds W<Nat, T>;
// W's field Box<param 1> becomes Box<T>, and Box's field Prod(Nat, param 0) becomes Prod(Nat, T),
// which leads back to T.
TEST(TypeTableValidate, RefusesTrivialStructuresRepresentedByThemselves) {
    struct Case {
        std::string what;
        std::vector<TypeDecl> types;
        std::string expected;
    };
    const Type t0 = Type::inductive(0, {});
    const Type t1 = Type::inductive(1, {});
    const Type t2 = Type::inductive(2, {});
    const std::vector<Case> cases = {
        {"T of T", {holder("T", t0, true)}, "type T is represented by itself"},
        {"U of V of U",
         {holder("U", t1, true), holder("V", t0, true)},
         "type U is represented by itself"},
        {"T of U of V of U: the loop is named",
         {holder("T", t1, true), holder("U", t2, true), holder("V", t1, true)},
         "type U is represented by itself"},
        {"through the second part of a pair",
         {holder("T", Type::prod(nat(), t0), true)},
         "type T is represented by itself"},
        {"through nested pairs",
         {holder("T", Type::prod(Type::prod(t1, nat()), nat()), true), holder("U", t0, true)},
         "type T is represented by itself"},
        {"through a type parameter",
         {holder("T", Type::inductive(1, {t0}), true), holder("W", Type::param(0), true, 1)},
         "type T is represented by itself"},
        {"through two type parameters",
         {holder("T", Type::inductive(1, {nat(), t0}), true),
          holder("W", Type::inductive(2, {Type::param(1)}), true, 2),
          holder("Box", Type::prod(nat(), Type::param(0)), true, 1)},
         "type T is represented by itself"},
        {"T of a structure of T", {holder("T", t1, true), holder("S", t0, false)}, "ok"},
        {"T of a list of T", {holder("T", Type::list(t0), true)}, "ok"},
        {"T of an option of T", {holder("T", Type::option(t0), true)}, "ok"},
        {"a parameter that is not the representation",
         {holder("T", Type::inductive(1, {t0}), true),
          holder("W", Type::list(Type::param(0)), true, 1)},
         "ok"},
        {"a chain without a loop",
         {holder("A", t1, true), holder("B", t2, true), holder("C", nat(), true)},
         "ok"},
        {"an ordinary recursive structure", {holder("S", t0, false)}, "ok"},
    };
    for (const Case& c : cases) {
        TypeTable table;
        table.types = c.types;
        EXPECT_EQ(outcome(table.validate()), c.expected) << c.what;
    }
}

// After the pushes, index 0 is Point, 1 is Handle, 2 is Ops with three field-less constructors,
// and 3 is Box with one parameter. validate(table, params) takes how many parameters are in scope.
// An async description names the declaration whose constructors are its operations, and it needs
// one answer per constructor. Opaque and parameterised declarations are refused as operations. The
// answers are checked with no parameters in scope, and the result with params.
TEST(TypeTableValidate, ChecksResultDescriptionsAndSignatures) {
    TypeTable table = valid_table();
    TypeDecl ops;
    ops.name = "Ops";
    for (const char* name : {"Ops.a", "Ops.b", "Ops.c"})
        ops.ctors.push_back(Ctor{name, 0, 0, 0, 0, {}});
    table.types.push_back(ops);
    TypeDecl generic = holder("Box", Type::param(0), false, 1);
    table.types.push_back(generic);
    ASSERT_TRUE(table.validate());
    struct Case {
        Returns returns;
        uint32_t params;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Returns::plain(Type::param(0)), 1, "ok"},
        {Returns::io(Type::param(1)), 1, "type parameter 1 of 1"},
        {Returns::eio(Type::param(2), Type::param(3)), 1, "type parameter 2 of 1"},
        {Returns::async(2, {nat(), nat(), nat()}, Type::param(0)), 1, "ok"},
        {Returns::async(2, {nat(), nat()}, nat()), 0, "2 answers for the 3 operations of Ops"},
        {Returns::async(4, {}, nat()), 0, "operation type index 4 outside the type table"},
        {Returns::async(1, {}, nat()), 0, "Handle cannot be the operations of an async program"},
        {Returns::async(3, {nat()}, nat()), 0, "Box cannot be the operations of an async program"},
        // Answers are closed whatever is in scope.
        {Returns::async(2, {nat(), Type::param(0), nat()}, nat()), 1, "type parameter 0 of 0"},
        {Returns::async(2, {nat(), nat(), nat()}, Type::param(1)), 1, "type parameter 1 of 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.returns.validate(table, c.params)), c.expected) << c.expected;

    // HostSignature takes the parameter count, the argument types and the result description.
    // Box<param 0> is in scope when there is one parameter.
    const HostSignature ok{1, {Type::inductive(3, {Type::param(0)})}, Returns::io(nat())};
    EXPECT_EQ(outcome(ok.validate(table)), "ok");
    // Arguments are checked before the result, so parameter 1 is reported and not the result's
    // parameter 5.
    const HostSignature bad_param{1, {nat(), Type::param(1)}, Returns::io(Type::param(5))};
    EXPECT_EQ(outcome(bad_param.validate(table)), "type parameter 1 of 1");
    // Box declares one parameter, so naming it with no arguments is refused.
    const HostSignature bad_result{0, {nat()}, Returns::plain(Type::inductive(3, {}))};
    EXPECT_EQ(outcome(bad_result.validate(table)), "Box applied to 0 arguments");
}

TEST(TypeTable, LookupDeclarationChecksTheIndex) {
    const TypeTable table = valid_table();
    // Index 1 is within the two declarations; index 2 is one past them and gives an error instead
    // of a pointer.
    Result<const TypeDecl*> found = lookup_declaration(table, 1);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)->name, "Handle");
    EXPECT_EQ(lookup_declaration(table, 2).error().message, "type index 2 outside the type table");
}

// Each declaration is written as its header, then its trivial flag, followed by the constructor
// and field indices when the flag is 1, then its constructor count. Each constructor writes its
// name, tag, size, usize, ssize and field count. Each field writes its name, kind byte and slot or
// offset, then a representation byte if it is a scalar, then its type.
TEST(TypeTable, EncodesTheByteFormInOrder) {
    TypeTable table = valid_table();
    table.types[0].trivial = TrivialField{0, 1};
    table.types[0].ctors[0].fields.push_back({"s", FieldKind::scalar(2, Repr::UInt16), nat()});
    table.types[0].ctors[0].fields.push_back({"w", FieldKind::usize(2), nat()});
    WireBuilder expected;
    expected.table(2);
    // Trivial flag 1 with TrivialField{0, 1}, then one constructor.
    decl_header(expected, "Point", 0, 0, 7).u8(1).u32(0).u32(1).u32(1);
    // Point.mk has tag 0, size 2, usize 0, ssize 0 and four fields.
    expected.str("Point.mk").u32(0).u32(2).u32(0).u32(0).u32(4);
    expected.str("x").u8(0).u32(0).u8(0);
    expected.str("y").u8(0).u32(1).u8(0);
    // The scalar field puts its representation byte between the offset 2 and the type, which makes
    // it one byte longer than the other kinds.
    expected.str("s").u8(2).u32(2).u8(3).u8(0);
    expected.str("w").u8(1).u32(2).u8(0);
    // The opaque Handle still writes its trivial flag 0 and a constructor count of 0.
    decl_header(expected, "Handle", 1, 0, 7).u8(0).u32(0);
    EXPECT_EQ(table.encode(), expected.bytes());
}

}  // namespace
}  // namespace vorpa::wire

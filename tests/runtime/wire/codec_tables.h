#pragma once

// The type table and helpers shared by the value codec tests: hexadecimal wire bytes, and a
// table of declarations that covers every field kind and every kind of declaration.

#include <cstdint>
#include <string>

#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire::test {

// "02 00 00 00 00 01" as bytes.
inline Bytes hex_bytes(const std::string& text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size() + 1; i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Positions of the declarations in codec_type_table().
enum CodecDecl : uint32_t {
    kShape,   // circle (r: Float at 0) | rect (w: Float at 8, h: Float at 0) | empty
    kMyList,  // nil | cons (head: α, tail: MyList α), one parameter
    kMeters,  // a trivial structure over a Float
    kHandle,  // opaque
    kColor,   // red | green | blue, no fields
    kMixed,   // mk (n: Nat, w: USize, b: UInt8, c: Char, m: Meters, col: Color)
};

inline TypeTable codec_type_table() {
    const Type flt = Type::simple(TypeTag::Float);
    TypeTable table;
    table.types.push_back(TypeDecl{
        "Shape",
        false,
        0,
        Repr::Object,
        std::nullopt,
        {Ctor{"Shape.circle", 0, 0, 0, 8, {Field{"r", FieldKind::scalar(0, Repr::Float), flt}}},
         Ctor{"Shape.rect",
              1,
              0,
              0,
              16,
              {Field{"w", FieldKind::scalar(8, Repr::Float), flt},
               Field{"h", FieldKind::scalar(0, Repr::Float), flt}}},
         Ctor{"Shape.empty", 2, 0, 0, 0, {}}}});
    table.types.push_back(TypeDecl{
        "MyList",
        false,
        1,
        Repr::Object,
        std::nullopt,
        {Ctor{"MyList.nil", 0, 0, 0, 0, {}},
         Ctor{"MyList.cons",
              1,
              2,
              0,
              0,
              {Field{"head", FieldKind::object(0), Type::param(0)},
               Field{"tail", FieldKind::object(1), Type::inductive(kMyList, {Type::param(0)})}}}}});
    table.types.push_back(TypeDecl{
        "Meters",
        false,
        0,
        Repr::Float,
        TrivialField{0, 0},
        {Ctor{"Meters.mk", 0, 0, 0, 8, {Field{"val", FieldKind::scalar(0, Repr::Float), flt}}}}});
    table.types.push_back(TypeDecl{"Handle", true, 0, Repr::Object, std::nullopt, {}});
    table.types.push_back(
        TypeDecl{"Color",
                 false,
                 0,
                 Repr::UInt8,
                 std::nullopt,
                 {Ctor{"Color.red", 0, 0, 0, 0, {}}, Ctor{"Color.green", 1, 0, 0, 0, {}},
                  Ctor{"Color.blue", 2, 0, 0, 0, {}}}});
    table.types.push_back(TypeDecl{
        "Mixed",
        false,
        0,
        Repr::Object,
        std::nullopt,
        {Ctor{"Mixed.mk",
              0,
              1,
              1,
              14,
              {Field{"n", FieldKind::object(0), Type::simple(TypeTag::Nat)},
               Field{"w", FieldKind::usize(1), Type::simple(TypeTag::USize)},
               Field{"b", FieldKind::scalar(0, Repr::UInt8), Type::simple(TypeTag::UInt8)},
               Field{"c", FieldKind::scalar(1, Repr::UInt32), Type::simple(TypeTag::Char)},
               Field{"m", FieldKind::scalar(5, Repr::Float), Type::inductive(kMeters, {})},
               Field{"col", FieldKind::scalar(13, Repr::UInt8), Type::inductive(kColor, {})}}}}});
    return table;
}

}  // namespace vorpa::wire::test

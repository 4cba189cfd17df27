#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bir/ir_type.h"
#include "driver/records/facade.h"
#include "driver/records/source.h"

// What the generated code exposes of the Lean program: the exported declarations with their
// facades and trust, and the inductive types that the facades refer to, with the layout that
// Lean's compiler gives their constructors.

namespace vorpa::driver {

// What an export's compiled code depends on. Names are sorted.
struct Trust {
    std::vector<std::string> axioms;  // without sorryAx
    bool depends_on_sorry = false;
    std::vector<std::string> unsafe_dependencies;
    std::vector<std::string> partial_dependencies;
    // The C symbol of each standard extern entry reached, else the extern's name.
    std::vector<std::string> extern_dependencies;

    bool operator==(const Trust&) const = default;
    static constexpr std::string_view kMessageName = "struct Trust";
    static bool read_cbor(cbor::Decoder& decoder, Trust& out);
};

struct Export {
    std::string name;
    std::string module;
    std::string lean_type;  // as Lean's pretty printer renders it
    std::vector<std::string> type_params;
    // One entry for each parameter of the compiled declaration of the same name.
    std::vector<FacadeParam> params;
    FacadeType result;
    std::optional<DeclSource> source;
    Trust trust;

    bool operator==(const Export&) const = default;
    static constexpr std::string_view kMessageName = "struct Export";
    static bool read_cbor(cbor::Decoder& decoder, Export& out);
};

// Where a constructor field lives in the constructor's object.
struct FieldKind {
    // An object field, by its index as `proj` counts it.
    struct Object {
        std::uint32_t index;
        bool operator==(const Object&) const = default;
    };
    // A usize field, by its slot as `uproj` counts it.
    struct Usize {
        std::uint32_t index;
        bool operator==(const Usize&) const = default;
    };
    // `size` bytes at byte `offset` of the scalar area, as `sproj` counts it.
    struct Scalar {
        std::uint32_t size;
        std::uint32_t offset;
        bir::IrType ty;
        bool operator==(const Scalar&) const = default;
    };
    // Not stored: a proof or a type.
    struct Erased {
        bool operator==(const Erased&) const = default;
    };
    // Not stored: the layout gives it no representation.
    struct Void {
        bool operator==(const Void&) const = default;
    };
    std::variant<Object, Usize, Scalar, Erased, Void> kind;

    bool operator==(const FieldKind&) const = default;
    static constexpr std::string_view kMessageName = "enum FieldKind";
    static bool read_cbor(cbor::Decoder& decoder, FieldKind& out);
};

struct FieldDecl {
    std::string name;
    FacadeType ty;  // `param` indexes the type's `params`
    FieldKind kind;

    bool operator==(const FieldDecl&) const = default;
    static constexpr std::string_view kMessageName = "struct FieldDecl";
    static bool read_cbor(cbor::Decoder& decoder, FieldDecl& out);
};

// A constructor with Lean's layout of its objects (as in a Bridge IR CtorInfo).
struct CtorDecl {
    std::string name;
    std::uint32_t tag = 0;
    std::uint32_t size = 0;   // object fields
    std::uint32_t usize = 0;  // usize fields
    std::uint32_t ssize = 0;  // bytes of other scalar fields
    std::vector<FieldDecl> fields;

    bool operator==(const CtorDecl&) const = default;
    static constexpr std::string_view kMessageName = "struct CtorDecl";
    static bool read_cbor(cbor::Decoder& decoder, CtorDecl& out);
};

// Lean represents the type by the value of one field of its single constructor.
struct TrivialStructure {
    std::string ctor;
    std::uint32_t field = 0;

    bool operator==(const TrivialStructure&) const = default;
    static constexpr std::string_view kMessageName = "struct TrivialStructure";
    static bool read_cbor(cbor::Decoder& decoder, TrivialStructure& out);
};

struct TypeDecl {
    std::string name;
    bool opaque = false;  // facades expose it as an opaque value
    std::vector<std::string> params;
    bir::IrType repr{};  // the IR type that holds a value
    std::optional<TrivialStructure> trivial;
    bool structure = false;
    std::vector<CtorDecl> ctors;

    bool operator==(const TypeDecl&) const = default;
    static constexpr std::string_view kMessageName = "struct TypeDecl";
    static bool read_cbor(cbor::Decoder& decoder, TypeDecl& out);
};

struct Interface {
    std::vector<Export> exports;  // by name
    std::vector<TypeDecl> types;  // in the order the facades first met them

    bool operator==(const Interface&) const = default;
    static constexpr std::string_view kMessageName = "struct Interface";
    static bool read_cbor(cbor::Decoder& decoder, Interface& out);
};

}  // namespace vorpa::driver

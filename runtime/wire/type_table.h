#pragma once

// A program's type table: every inductive declaration that its boundary needs, with its
// constructors and the memory layout of each constructor object. Type expressions name a
// declaration by its position in `types`. Byte form: "VRPT", u32 version 2, the declarations.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/wire/result.h"
#include "runtime/wire/type.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

inline constexpr uint32_t kTypeTableVersion = 2;
inline constexpr uint32_t kMaxConstructorTag = 243;
inline constexpr uint32_t kMaxObjectFields = 255;

// The runtime representation of a type's values, or of a scalar field.
enum class Repr : uint8_t {
    Float = 0,
    Float32 = 1,
    UInt8 = 2,
    UInt16 = 3,
    UInt32 = 4,
    UInt64 = 5,
    USize = 6,   // not a scalar field representation
    Object = 7,  // not a scalar field representation
};

inline constexpr uint8_t kLastReprCode = 7;

// The bytes a scalar field of `repr` takes; 0 for USize and Object, which are no scalars.
size_t scalar_width(Repr repr);

enum class FieldKindCode : uint8_t {
    Object = 0,  // `index`: the object slot, from the first field slot
    Usize = 1,   // `index`: the machine-word slot, from the first field slot (so at least size)
    Scalar = 2,  // `index`: the byte offset in the scalar area; `repr`: the scalar
};

struct FieldKind {
    FieldKindCode code = FieldKindCode::Object;
    uint32_t index = 0;
    Repr repr = Repr::Object;  // Scalar only

    static FieldKind object(uint32_t slot) { return {FieldKindCode::Object, slot, Repr::Object}; }
    static FieldKind usize(uint32_t slot) { return {FieldKindCode::Usize, slot, Repr::Object}; }
    static FieldKind scalar(uint32_t offset, Repr repr) {
        return {FieldKindCode::Scalar, offset, repr};
    }
};

struct Field {
    std::string name;
    FieldKind kind;
    Type ty;  // may use the declaration's type parameters
};

struct Ctor {
    std::string name;
    uint32_t tag = 0;    // the runtime constructor tag, 0 to 243
    uint32_t size = 0;   // object fields, at most 255
    uint32_t usize = 0;  // machine-word fields, after the object fields
    uint32_t ssize = 0;  // bytes of scalar fields, after the machine-word fields
    std::vector<Field> fields;
};

// The one field by whose value a trivial structure is represented.
struct TrivialField {
    uint32_t ctor = 0;
    uint32_t field = 0;
};

struct TypeDecl {
    std::string name;
    bool opaque = false;  // the host holds its values only as handles
    uint32_t params = 0;  // type parameters; Param indices in field types are below it
    Repr repr = Repr::Object;
    std::optional<TrivialField> trivial;
    std::vector<Ctor> ctors;
};

struct TypeTable {
    std::vector<TypeDecl> types;

    // The byte form, declarations in list order. Does not validate.
    Bytes encode() const;
    // Reads a whole table and validates it; a table that fails is discarded whole.
    static Result<TypeTable> decode(const uint8_t* bytes, size_t size);
    // The first broken invariant, declaration by declaration in list order.
    Result<void> validate() const;
    // The first broken invariant of one of its declarations, cycles through trivial
    // structures aside.
    Result<void> validate_declaration(const TypeDecl& decl) const;
};

// The declaration at `index`, or "type index {} outside the type table".
Result<const TypeDecl*> lookup_declaration(const TypeTable& types, uint32_t index);

bool operator==(const FieldKind& a, const FieldKind& b);
bool operator==(const Field& a, const Field& b);
bool operator==(const Ctor& a, const Ctor& b);
bool operator==(const TrivialField& a, const TrivialField& b);
bool operator==(const TypeDecl& a, const TypeDecl& b);
bool operator==(const TypeTable& a, const TypeTable& b);

}  // namespace vorpa::wire

#pragma once

// Type expressions: the type against which a value crosses the boundary. A tree in which
// every node owns its children, so a copy is a deep copy. The tag byte of each variant is its
// byte on the wire and the kind constant of the C value API.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/wire/reader.h"
#include "runtime/wire/result.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

enum class TypeTag : uint8_t {
    Nat = 0,
    Int = 1,
    Bool = 2,
    UInt8 = 3,
    UInt16 = 4,
    UInt32 = 5,
    UInt64 = 6,
    USize = 7,
    Int8 = 8,
    Int16 = 9,
    Int32 = 10,
    Int64 = 11,
    ISize = 12,
    Float = 13,
    Float32 = 14,
    Char = 15,
    String = 16,
    Unit = 17,
    ByteArray = 18,
    FloatArray = 19,
    Option = 20,     // the element
    List = 21,       // the element
    Array = 22,      // the element
    Prod = 23,       // the first part, the second part
    Except = 24,     // the error type, the value type
    Function = 25,   // the parameters, then the result
    Param = 26,      // `index`: the type parameter in scope
    Inductive = 27,  // `index`: a declaration of the type table; the type arguments
    Opaque = 28,     // a value the host holds only as a handle
};

inline constexpr uint8_t kLastTypeTag = 28;

// Type expressions can come from a host: the readers refuse one with more nodes than this on
// a path from its root, so that no reader, checker or codec recurses without bound.
inline constexpr size_t kMaxTypeDepth = 256;

// A function type takes 1 to this many parameters.
inline constexpr size_t kMaxFunctionArity = 15;

struct TypeTable;

struct Type {
    TypeTag tag = TypeTag::Unit;
    uint32_t index = 0;       // Param and Inductive only
    std::vector<Type> parts;  // the children, in the order of the comments on TypeTag
    // Opaque, or an opaque declaration: the Lean type of the handles at this place, when the
    // generator knew it ("IO Nat", "Thunk String"). Handles of one wire type but another Lean
    // type are refused by it. Not part of the expression: never encoded, read or compared.
    std::string lean_type;

    // A variant without payload (tags 0 to 19 and Opaque).
    static Type simple(TypeTag tag);
    static Type option(Type element);
    static Type list(Type element);
    static Type array(Type element);
    static Type prod(Type first, Type second);
    static Type except(Type error, Type value);
    static Type function(std::vector<Type> params, Type result);
    static Type param(uint32_t index);
    static Type inductive(uint32_t declaration, std::vector<Type> args);

    // Option, List, Array.
    const Type& element() const { return parts[0]; }
    // Prod (first, second) and Except (error, value).
    const Type& first() const { return parts[0]; }
    const Type& second() const { return parts[1]; }
    // Function: parts holds the parameters, then the result.
    size_t arity() const { return parts.size() - 1; }
    const Type& result() const { return parts.back(); }

    // Appends the tag byte and the payload, children in order.
    void encode(Bytes& out) const;
    // One expression from the reader's position.
    static Result<Type> decode(WireReader& reader);
    // A copy with Param i replaced by a copy of args[i]; this expression is left as it is.
    Result<Type> instantiate(const std::vector<Type>& args) const;
    // Checks the expression against a table with `params` type parameters in scope.
    Result<void> validate(const TypeTable& table, uint32_t params) const;
};

bool operator==(const Type& a, const Type& b);
inline bool operator!=(const Type& a, const Type& b) {
    return !(a == b);
}

// Instantiates each type of a list in order; the first failure stops it.
Result<std::vector<Type>> instantiate_all(const std::vector<Type>& types,
                                          const std::vector<Type>& args);

}  // namespace vorpa::wire

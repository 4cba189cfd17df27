#pragma once

// Host values: a Lean value as a host holds it, a plain tree that knows nothing of reference
// counts or object layouts, and its wire codec. The bytes are those the runtime's value codec
// reads and writes, so a value encoded here is decoded there and back. Every node owns its
// parts and a copy is a deep copy; the handles inside (Opaque, Function) are only numbers
// here: who owns them is the C value API's business.
//
// Hosts build lists of millions of cells, each a constructor holding the next: copying,
// comparing, freeing, printing and both codec directions walk the tree with explicit stacks,
// never by recursion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/wire/reader.h"
#include "runtime/wire/result.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

// The variants, numbered as the C value API's kind constants (26 has no value).
enum class ValueKind : uint8_t {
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
    Option = 20,
    List = 21,
    Array = 22,
    Prod = 23,
    Except = 24,
    Function = 25,
    Ctor = 27,
    Opaque = 28,
};

// The two kinds of function a Function value names, as on the wire.
enum class FunctionKind : uint8_t {
    Lean = 0,  // a closure in the runtime's live-handle table
    Host = 1,  // a host callback id
};

struct Value {
    ValueKind kind = ValueKind::Unit;
    // Int: the sign (zero is never negative). Except: true for Ok. Option: true for some.
    bool flag = false;
    // Bool (0 or 1); fixed-width integers (signed ones sign-extended to 64 bits); the bits of
    // Float and Float32; Char's code; Opaque's handle; Function's handle or callback id; Ctor's
    // constructor index.
    uint64_t bits = 0;
    FunctionKind function = FunctionKind::Lean;  // Function only
    // Nat and Int: the magnitude, little-endian, without a final zero byte (zero is empty).
    // String: its UTF-8. ByteArray: its bytes. Opaque and a Lean Function read from the wire,
    // and a C host function: the type expression it was read or made as (empty for one the
    // host made from a handle).
    std::string bytes;
    // Opaque and Function: the Lean types of the handle places of that type expression, one
    // text each ("" for none; see handle_places.h), from the place it was read from or the
    // type it was made with; empty when none is known. An Opaque has its own one; a function
    // one per handle place of its parameters and result.
    std::vector<std::string> lean_types;
    std::vector<double> floats;  // FloatArray
    // List and Array: the items. Option: none or the one value. Prod: first and second.
    // Except: the one value of either side. Ctor: the fields in order.
    std::vector<Value> parts;

    Value() = default;
    Value(const Value& other);
    Value(Value&& other) noexcept = default;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    // One value of the closed type `type` from the reader's position; an Inductive in it is
    // resolved against `types`. The reader is left after the value (callers that read a
    // whole message call finish).
    static Result<Value> decode(const TypeTable& types, const Type& type, WireReader& reader);
    // Appends the value's bytes as a value of `type`. On failure the buffer holds a partial
    // encoding, which the caller throws away.
    static Result<void> encode(Bytes& out, const TypeTable& types, const Type& type,
                               const Value& value);
};

// Structural equality; floats are equal when their bits are.
bool operator==(const Value& a, const Value& b);
inline bool operator!=(const Value& a, const Value& b) {
    return !(a == b);
}

// A handle read as one type and passed as another would reach Lean code that takes its object
// for what it is not: "a handle of type {} is not a value of type {}", by the wire type, then by
// the Lean types where both the handle and the place know them (a function's, place by place:
// "a handle of type {} over {} is not a value of type {} over {}"). Handles the host made from a
// number carry no type and pass.
Result<void> check_handle_type(const Value& value, const Type& type);

// The text forms used in messages: the variant name, then the payload in parentheses.
std::string value_text(const Value& value);
std::string type_text(const Type& type);

// The decimal digits of a Nat's or Int's magnitude (Value::bytes).
std::string magnitude_decimal(std::string_view magnitude);
// The magnitude of one or more ASCII decimal digits; nothing for any other text.
std::optional<std::string> magnitude_from_decimal(std::string_view digits);

}  // namespace vorpa::wire

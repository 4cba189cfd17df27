#pragma once

// What vorpa.h's opaque vorpa_value, vorpa_type and vorpa_error stand for, and the helpers
// the C value API's functions share. A vorpa_value is a host value seen through C's pointer:
// the parts that accessors lend are the tree's own nodes, so a pointer to a wire::Value and
// one to a vorpa_value name the same object (as_c_value, as_value).
//
// Ownership: a vorpa_value owns the live handles (Opaque, Lean functions) and the references
// to C host functions in it. The codec only copies their numbers, so whoever moves a value
// across the boundary decides what happens to them: bytes of lent arguments leave them with
// the caller, bytes that are taken over hand them to the receiver (forget_c_value), and a
// borrowed value handed over is duplicated first (duplicate_references).

#include <cstdint>
#include <string>
#include <type_traits>

#include "runtime/core/vorpa_api.h"
#include "runtime/wire/host_value.h"
#include "runtime/wire/loaded_types.h"
#include "runtime/wire/result.h"
#include "runtime/wire/type.h"

struct vorpa_value {
    vorpa::wire::Value value;
};
static_assert(std::is_standard_layout_v<vorpa_value>,
              "a vorpa_value must be interconvertible with its wire::Value");

// A type expression and the type table its Inductive parts name (null while it names none),
// so that functions given only a type (vorpa_value_call) can resolve them.
struct vorpa_type {
    vorpa::wire::Type type;
    const vorpa_types* types = nullptr;
};

struct vorpa_error {
    uint32_t kind = VORPA_ERROR_MALFORMED;
    std::string message;
    vorpa_value* value = nullptr;  // VORPA_ERROR_VALUE only; owned
};

namespace vorpa::wire {

inline const Value& as_value(const vorpa_value* v) {
    return v->value;
}
inline Value& as_value(vorpa_value* v) {
    return v->value;
}
inline const vorpa_value* as_c_value(const Value& value) {
    return reinterpret_cast<const vorpa_value*>(&value);
}

// A new vorpa_value holding `value`, which brings its references along.
vorpa_value* new_c_value(Value value);

// Frees the value without giving up its references: they were handed to someone else.
void forget_c_value(vorpa_value* v);

// Gives up every handle and host-function reference in the tree (vorpa_value_free's half).
void release_references(const Value& value);

// Replaces every handle in the tree by a new one to the same object and takes one more
// reference to every host function in it: applied to a copy, the copy owns its references.
void duplicate_references(Value& value);

// Ends the process for what can only be a programming error of the caller, such as a NULL
// where the API stores its answer: the runtime's panic, "{function}: {message}".
[[noreturn]] void usage_panic(const char* function, const std::string& message);

// Panics unless `pointer` is set: `name` is the parameter through which `function` answers
// with `what` (for example "result" and "the result").
inline void require_answer_pointer(const void* pointer, const char* function, const char* name,
                                   const char* what) {
    if (pointer == nullptr) {
        usage_panic(function, std::string("`") + name + "` is NULL, but " + what +
                                  " is stored through it; pass the address of a variable");
    }
}

// The position, from 1, of the first NULL among `n` items (all of them when `items` is
// NULL); 0 when there is none.
template <class T>
size_t first_null(const T* const* items, size_t n) {
    if (n > 0 && items == nullptr) return 1;
    for (size_t i = 0; i < n; ++i) {
        if (items[i] == nullptr) return i + 1;
    }
    return 0;
}

// Why a call whose argument at `position` (from 1) is NULL is refused; the second form names
// the argument by its place ("argument `x`").
std::string null_argument(size_t position);
std::string null_argument(const std::string& place);

// New errors, owned by the caller. A value error takes over its value.
vorpa_error* new_malformed_error(std::string message);
vorpa_error* new_io_error(std::string message);
vorpa_error* new_value_error(Value value);

// The error of a refused value or byte string.
inline vorpa_error* new_malformed_error(const WireError& error) {
    return new_malformed_error(error.message);
}

}  // namespace vorpa::wire

#pragma once

// Result descriptions: what a function that crosses the boundary gives back.

#include <cstdint>
#include <vector>

#include "runtime/wire/reader.h"
#include "runtime/wire/result.h"
#include "runtime/wire/type.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

enum class ReturnsKind : uint8_t {
    Value = 0,  // a plain value of `value`
    Io = 1,     // an IO action whose success is a `value`
    Eio = 2,    // an EIO action failing with an `error` or succeeding with a `value`
    Async = 3,  // an async program over the operations of declaration `op`
};

struct Returns {
    ReturnsKind kind = ReturnsKind::Value;
    Type value;              // every kind; for Async the type of the program's final value
    Type error;              // Eio only
    uint32_t op = 0;         // Async only: the declaration whose constructors are the operations
    std::vector<Type> rets;  // Async only: one answer type per operation, in constructor order

    static Returns plain(Type value);
    static Returns io(Type value);
    static Returns eio(Type error, Type value);
    static Returns async(uint32_t op, std::vector<Type> rets, Type value);

    // The kind byte, then its types; an answer list of 2^32 or more entries is a panic.
    void encode(Bytes& out) const;
    static Result<Returns> decode(WireReader& reader);
    // Answer types are closed and stay as they are.
    Result<Returns> instantiate(const std::vector<Type>& args) const;
    Result<void> validate(const TypeTable& table, uint32_t params) const;
};

bool operator==(const Returns& a, const Returns& b);
inline bool operator!=(const Returns& a, const Returns& b) {
    return !(a == b);
}

}  // namespace vorpa::wire

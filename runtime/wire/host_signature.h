#pragma once

// Host signatures: the type-parameter count, parameter types and result description of a
// function that crosses the boundary, exchanged as one byte string without header or magic.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/wire/result.h"
#include "runtime/wire/returns.h"
#include "runtime/wire/type.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

struct HostSignature {
    uint32_t type_params = 0;
    std::vector<Type> params;
    Returns returns;

    // A whole signature: trailing bytes are refused.
    static Result<HostSignature> decode(const uint8_t* bytes, size_t size);
    // The signature with its type parameters replaced by `args`, one per type parameter;
    // the result has no type parameters.
    Result<HostSignature> instantiate(const std::vector<Type>& args) const;
    // Each parameter type, then the result description, with the signature's own
    // type-parameter count in scope.
    Result<void> validate(const TypeTable& table) const;
    // The handle places: every Opaque and Inductive node, in pre-order through the parameters,
    // then the result's error type or an async program's answer types, then its value type.
    std::vector<const Type*> handle_places() const;
    // Gives the handle places the Lean types of their handles, one text each (empty for none).
    Result<void> hold_lean_types(const char* const* lean_types, size_t count);
};

bool operator==(const HostSignature& a, const HostSignature& b);
inline bool operator!=(const HostSignature& a, const HostSignature& b) {
    return !(a == b);
}

// The signature's bytes in a new buffer; a parameter list of 2^32 or more entries is a panic.
Bytes encode_host_signature(const HostSignature& signature);

}  // namespace vorpa::wire

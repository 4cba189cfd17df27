#pragma once

// Lean values between their runtime objects and the wire bytes that host bindings speak.
// Values carry no type tags: both directions work against a type expression, whose type
// parameters must all be instantiated, and the program's type table. Both directions walk
// with an explicit stack, so a value of any depth crosses on a small thread stack.

#include <cstdint>

#include "runtime/core/vorpa_api.h"
#include "runtime/wire/encoding.h"
#include "runtime/wire/fixed_scalar.h"
#include "runtime/wire/reader.h"
#include "runtime/wire/result.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

// Reads one value of `type`, advancing the reader over exactly its bytes, and returns an
// object of which the caller owns one reference, or the first reason the bytes were refused
// (nothing allocated is left behind). `consume` says whether the bytes hand over the
// references they name: true takes a handle out of the live-handle table and adopts the
// reference the host counted for a callback id; false looks a handle's object up (the handle
// stays live) and retains a callback id through the host.
Result<vorpa_obj> decode_value(const TypeTable& types, const Type& type, WireReader& reader,
                               bool consume);

// Appends the wire form of `object` (borrowed) as a value of `type`. Closures and values of
// opaque types leave as new handles. A value the wire format cannot express is an internal
// panic.
void encode_value(const TypeTable& types, const Type& type, vorpa_obj object, Bytes& out);
// The same into a call's result, lending the value's long byte runs (encoding.h).
void encode_value(const TypeTable& types, const Type& type, vorpa_obj object, Encoding& out);

// Fixed-width scalars (fixed_scalar.h) with the same checks and bytes as decode_value and
// encode_value; both functions take only such a tag. decode_fixed_scalar is
// read_fixed_scalar with the reason of a refusal.
Result<void> decode_fixed_scalar(TypeTag tag, WireReader& reader, vorpa_obj* dest);
void encode_fixed_scalar(TypeTag tag, vorpa_obj object, Bytes& out);

// The IO error record: a u64 handle, then the error's text as a string. Encoding borrows an
// IO.Error and lends it to the host under a new handle. Decoding handle 0 makes a user error
// of the text through the program's lean_mk_io_user_error; any other handle is taken back.
void encode_io_error(vorpa_obj error, Bytes& out);
Result<vorpa_obj> decode_io_error(WireReader& reader);

// USize and ISize are 8 bytes on the wire on every target; on a target whose words have
// `word_bits` bits, refuses what does not fit them ("{} does not fit this target's USize",
// ISize likewise).
Result<void> check_word_fits(TypeTag tag, uint64_t bits, unsigned word_bits);

}  // namespace vorpa::wire

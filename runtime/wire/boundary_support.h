#pragma once

// What the exported calls and the host calls of vorpa.h share: their type arguments, and IO
// results in wire bytes. An IO or EIO result crosses as an Except: 01 then the value, or 00
// then the error (the IO error record for IO, a value of the error type for EIO).

#include <cstddef>
#include <cstdint>

#include "runtime/core/vorpa_api.h"
#include "runtime/wire/encoding.h"
#include "runtime/wire/reader.h"
#include "runtime/wire/result.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

// A type argument of generated code, which the tool wrote: bytes that are not one whole type
// expression are an internal panic.
Type boundary_type(const uint8_t* bytes, size_t size);

// Appends the IO result `r` (borrowed). `error_type` is null for IO, whose error leaves as the
// IO error record, and the error type for EIO.
void encode_io_result(const TypeTable& types, const Type* error_type, const Type& value_type,
                      vorpa_obj r, Encoding& out);

// Reads an IO result in the same form, taking over the references it names.
Result<vorpa_obj> decode_io_result(const TypeTable& types, const Type* error_type,
                                   const Type& value_type, WireReader& reader);

}  // namespace vorpa::wire

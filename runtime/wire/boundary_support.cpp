/*
 * Turns the generated code's type bytes into parsed types, panicking on bytes that do not parse,
 * and carries IO and EIO results across the boundary as an Except: a tag byte 1 then the value, or
 * 0 then the error. encode_io_result reads the result object's constructor tag and field 0 and
 * writes them. decode_io_result reads the same form back and rebuilds the object with io_result_ok
 * or io_result_error.
 */
#include "runtime/wire/boundary_support.h"

#include <string>

#include "runtime/core/panic.h"
#include "runtime/io/io_result.h"
#include "runtime/wire/codec_support.h"
#include "runtime/wire/value_codec.h"

namespace vorpa::wire {

Type boundary_type(const uint8_t* bytes, size_t size) {
    Result<Type> type = parse_type_bytes(bytes, size);
    if (!type) {
        const std::string message = "invalid type argument: " + type.error().message;
        runtime::lean_internal_panic(message.c_str());
    }
    return std::move(*type);
}

void encode_io_result(const TypeTable& types, const Type* error_type, const Type& value_type,
                      vorpa_obj r, Encoding& out) {
    // Both constructors keep their payload in field 0, so it is read before the tag says which one
    // it is.
    vorpa_obj payload = vorpa_ctor_get(r, 0);
    // Constructor tag 0 is the ok case and leaves as wire tag 1; any other constructor is an error
    // and leaves as 0.
    if (vorpa_obj_tag(r) == 0) {
        write_u8(out.bytes(), 1);
        encode_value(types, value_type, payload, out);
    } else if (error_type == nullptr) {
        write_u8(out.bytes(), 0);
        encode_io_error(payload, out.bytes());
    } else {
        write_u8(out.bytes(), 0);
        encode_value(types, *error_type, payload, out);
    }
}

Result<vorpa_obj> decode_io_result(const TypeTable& types, const Type* error_type,
                                   const Type& value_type, WireReader& reader) {
    Result<uint8_t> tag = reader.read_u8();
    if (!tag) return tag.take_error();
    if (*tag == 1) {
        Result<vorpa_obj> value = decode_value(types, value_type, reader, true);
        if (!value) return value;
        return runtime::io_result_ok(*value);
    }
    // Only 0 and 1 are tags, so a byte such as 2 is refused with "invalid Except tag 2".
    if (*tag != 0) return WireError{"invalid Except tag " + std::to_string(*tag)};
    // A null error type marks IO, whose error is the IO error record.
    Result<vorpa_obj> error = error_type == nullptr
                                  ? decode_io_error(reader)
                                  : decode_value(types, *error_type, reader, true);
    if (!error) return error;
    return runtime::io_result_error(*error);
}

}  // namespace vorpa::wire

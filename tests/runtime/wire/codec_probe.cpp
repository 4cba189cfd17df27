/*
 * Exposes the runtime's internal value codec and handle table as C functions that test programs
 * can call. Each type argument is given as wire bytes and parsed again on every call. Success
 * returns null and writes the result through `out`. A failure returns its message, held in a
 * thread-local string, so the pointer stays valid on that thread until the next failure there
 * replaces it.
 */
#include "tests/runtime/wire/codec_probe.h"

#include <string>

#include "runtime/core/panic.h"
#include "runtime/core/thread_state.h"
#include "runtime/wire/codec_support.h"
#include "runtime/wire/handle_table.h"
#include "runtime/wire/host_entry.h"
#include "runtime/wire/loaded_types.h"
#include "runtime/wire/value_codec.h"

using namespace vorpa::wire;

namespace {

// One buffer per thread, so a message returned to one thread is never overwritten by another
// thread's failure.
thread_local std::string last_error;

const char* failed(const WireError& error) {
    last_error = error.message;
    return last_error.c_str();
}

Type parse_type(const uint8_t* type, size_t type_len) {
    Result<Type> parsed = parse_type_bytes(type, type_len);
    // Malformed type bytes panic instead of giving an error string, so the returned messages only
    // ever describe the input values or handle ids.
    if (!parsed) vorpa::runtime::lean_internal_panic(parsed.error().message.c_str());
    return std::move(*parsed);
}

const char* result_into(Result<vorpa_obj> object, vorpa_obj* out) {
    if (!object) return failed(object.error());
    *out = *object;
    return nullptr;
}

}  // namespace

extern "C" const char* probe_decode(const vorpa_types* types, const uint8_t* type, size_t type_len,
                                    const uint8_t* input, size_t len, bool consume,
                                    vorpa_obj* out) {
    const Type parsed = parse_type(type, type_len);
    WireReader reader(input, len);
    Result<vorpa_obj> value = decode_value(types->table, parsed, reader, consume);
    if (!value) return failed(value.error());
    // `out` is written only after both decoding and finishing succeed.
    Result<void> finished = reader.finish();
    if (!finished) {
        // The value decoded but is not handed to the caller, so its reference is dropped here.
        vorpa_dec(*value);
        return failed(finished.error());
    }
    *out = *value;
    return nullptr;
}

extern "C" void probe_encode(const vorpa_types* types, const uint8_t* type, size_t type_len,
                             vorpa_obj value, vorpa_buffer* out) {
    Bytes bytes;
    encode_value(types->table, parse_type(type, type_len), value, bytes);
    fill_buffer(out, bytes);
}

extern "C" uint64_t probe_register_handle(vorpa_obj o) {
    return register_handle(o);
}

extern "C" const char* probe_handle_object(uint64_t id, vorpa_obj* out) {
    return result_into(handle_object(id), out);
}

extern "C" const char* probe_take_handle(uint64_t id, vorpa_obj* out) {
    return result_into(take_handle(id), out);
}

extern "C" size_t probe_live_handles(void) {
    return live_handle_count();
}

extern "C" uint64_t probe_allocations(void) {
    return vorpa::runtime::thread_state().heartbeats;
}

// The host calls of vorpa.h: the shim of a host facility's operation encodes its arguments
// with a vorpa_hostcall, runs the host's callback and decodes the answer. An IO operation's
// failure reaches Lean as an IO error; any other failure, and any malformed answer, means the
// host broke its contract and ends the process.

#include <string>

#include "runtime/core/panic.h"
#include "runtime/io/io_result.h"
#include "runtime/wire/boundary_support.h"
#include "runtime/wire/host_entry.h"
#include "runtime/wire/loaded_types.h"
#include "runtime/wire/value_codec.h"

struct vorpa_hostcall {
    const vorpa::wire::TypeTable& types;
    uint64_t callback;
    const char* declaration;  // a literal of the generated code
    vorpa::wire::Bytes input;
};

namespace vorpa::wire {
namespace {

enum class AnswerForm { Value, Io, Eio };

[[noreturn]] void host_call_panic(const vorpa_hostcall& call, const char* what,
                                  const std::string& reason) {
    const std::string message =
        std::string("the host implementation of ") + call.declaration + " " + what + ": " + reason;
    runtime::lean_internal_panic(message.c_str());
}

// Runs the call and frees it. `error_type` is the EIO error type, null otherwise.
vorpa_obj finish(vorpa_hostcall* call, AnswerForm form, const Type* error_type,
                 const Type& value_type) {
    Result<HostBytes> answer =
        host_dispatch(call->callback, call->input.data(), call->input.size());
    vorpa_obj result = nullptr;
    if (!answer) {
        if (form != AnswerForm::Io) host_call_panic(*call, "failed", answer.error().message);
        result = runtime::io_result_user_error(answer.error().message);
    } else {
        WireReader reader(answer->data(), answer->size());
        Result<vorpa_obj> value =
            form == AnswerForm::Value
                ? decode_value(call->types, value_type, reader, true)
                : decode_io_result(call->types, error_type, value_type, reader);
        Result<void> whole = value ? reader.finish() : Result<void>(value.error());
        if (!whole) {
            if (value) vorpa_dec(*value);
            host_call_panic(*call, "returned malformed data", whole.error().message);
        }
        result = *value;
    }
    delete call;
    return result;
}

}  // namespace
}  // namespace vorpa::wire

using namespace vorpa::wire;

extern "C" vorpa_hostcall* vorpa_hostcall_begin(const vorpa_types* types, uint64_t callback,
                                                const char* declaration) {
    return new vorpa_hostcall{types->table, callback, declaration, {}};
}

extern "C" void vorpa_hostcall_write(vorpa_hostcall* call, vorpa_obj v, const uint8_t* type,
                                     size_t type_len) {
    encode_value(call->types, boundary_type(type, type_len), v, call->input);
}

extern "C" vorpa_obj vorpa_hostcall_finish(vorpa_hostcall* call, const uint8_t* type,
                                           size_t type_len) {
    return finish(call, AnswerForm::Value, nullptr, boundary_type(type, type_len));
}

extern "C" vorpa_obj vorpa_hostcall_finish_io(vorpa_hostcall* call, const uint8_t* type,
                                              size_t type_len) {
    return finish(call, AnswerForm::Io, nullptr, boundary_type(type, type_len));
}

extern "C" vorpa_obj vorpa_hostcall_finish_eio(vorpa_hostcall* call, const uint8_t* error,
                                               size_t error_len, const uint8_t* value,
                                               size_t value_len) {
    const Type error_type = boundary_type(error, error_len);
    return finish(call, AnswerForm::Eio, &error_type, boundary_type(value, value_len));
}

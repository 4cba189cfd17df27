// The async calls of the C value API: vorpa_invoke_async starts a program, vorpa_resume
// answers the operation it waits for, and each hands back the next step as host values.
// Steps are the runtime's bytes read against the result description: the handles in them
// are new and become the step value's.

#include <optional>
#include <string>
#include <utility>

#include "runtime/wire/async_program.h"
#include "runtime/wire/c_invoke.h"
#include "runtime/wire/c_value_api.h"
#include "runtime/wire/host_value.h"
#include "runtime/wire/reader.h"

namespace vorpa::wire {
namespace {

int32_t fail(vorpa_error** error, int32_t status, const WireError& reason) {
    *error = new_malformed_error(reason);
    return status;
}

// The program ran: a step that does not read must not pass for a call refused before it ran.
int32_t unreadable(vorpa_error** error, const WireError& reason) {
    return fail(error, VORPA_RESULT_MALFORMED,
                WireError{"the result is malformed: " + reason.message});
}

// Reads one step of a program whose result description is `returns` (Async). A step that
// does not read back gives up the program it names.
int32_t read_step(const TypeTable& types, const Returns& returns, const uint8_t* data, size_t len,
                  vorpa_step* step, vorpa_error** error) {
    WireReader reader(data, len);
    Result<uint8_t> kind = reader.read_u8();
    if (!kind) return unreadable(error, kind.error());
    if (*kind != VORPA_STEP_DONE && *kind != VORPA_STEP_CALL) {
        return unreadable(error, WireError{"invalid step kind " + std::to_string(*kind)});
    }
    const bool call = *kind == VORPA_STEP_CALL;
    Result<Value> value =
        Value::decode(types, call ? Type::inductive(returns.op, {}) : returns.value, reader);
    Result<uint64_t> id = uint64_t{0};
    if (value && call) id = reader.read_u64();
    Result<void> read = !value ? Result<void>(value.error())
                        : !id  ? Result<void>(id.error())
                               : reader.finish();
    if (!read) {
        if (value) release_references(*value);
        if (id && *id != 0) cancel_resumption(*id);
        return unreadable(error, read.error());
    }
    *step = vorpa_step{*kind, new_c_value(std::move(*value)), *id};
    return VORPA_OK;
}

}  // namespace
}  // namespace vorpa::wire

using namespace vorpa::wire;

namespace {

int32_t invoke_async_with(const vorpa_types* types, vorpa_entry entry, const uint8_t* sig,
                          size_t sig_len, const char* const* names, const char* const* held,
                          size_t n_held, const vorpa_type* const* type_args, size_t n_types,
                          const vorpa_value* const* args, size_t n_args, vorpa_step* step,
                          vorpa_error** error) {
    require_answer_pointer(step, "vorpa_invoke_async", "step", "the first step");
    require_answer_pointer(error, "vorpa_invoke_async", "error", "an error");
    *step = vorpa_step{VORPA_STEP_DONE, nullptr, 0};
    static const TypeTable no_declarations;
    const TypeTable& table = types != nullptr ? types->table : no_declarations;
    Result<EntryOutput> called = call_entry(table, entry, sig, sig_len, type_args, n_types, args,
                                            n_args, true, held, n_held, names);
    if (!called) {
        fail(error, VORPA_MALFORMED, called.error());
        name_refusal(names, *error);
        return VORPA_MALFORMED;
    }
    vorpa_buffer& out = called->out;
    const Returns& returns = called->signature->returns;
    const int32_t status =
        called->status == VORPA_OK
            ? read_step(table, returns, out.data, out.len, step, error)
            : fail(error, VORPA_MALFORMED,
                   WireError{std::string(reinterpret_cast<const char*>(out.data), out.len)});
    vorpa_buffer_free(&out);
    if (status != VORPA_OK) name_refusal(names, *error);
    // Its answers are checked by their Lean types, and its value keeps them, to the end.
    if (held != nullptr && status == VORPA_OK && step->kind == VORPA_STEP_CALL) {
        hold_resumption_types(step->resumption, returns);
    }
    return status;
}

}  // namespace

// As vorpa_invoke, for a function that returns an async program: its output is the first
// step.
extern "C" int32_t vorpa_invoke_async(const vorpa_types* types, vorpa_entry entry,
                                      const uint8_t* sig, size_t sig_len,
                                      const vorpa_type* const* type_args, size_t n_types,
                                      const vorpa_value* const* args, size_t n_args,
                                      vorpa_step* step, vorpa_error** error) {
    return invoke_async_with(types, entry, sig, sig_len, nullptr, nullptr, 0, type_args, n_types,
                             args, n_args, step, error);
}

extern "C" int32_t vorpa_invoke_async_held(const vorpa_types* types, vorpa_entry entry,
                                           const uint8_t* sig, size_t sig_len,
                                           const char* const* lean_types, size_t n_lean_types,
                                           const vorpa_type* const* type_args, size_t n_types,
                                           const vorpa_value* const* args, size_t n_args,
                                           vorpa_step* step, vorpa_error** error) {
    return invoke_async_with(types, entry, sig, sig_len, nullptr, lean_types, n_lean_types,
                             type_args, n_types, args, n_args, step, error);
}

extern "C" int32_t vorpa_invoke_async_named(const vorpa_types* types, vorpa_entry entry,
                                            const uint8_t* sig, size_t sig_len,
                                            const char* const* names, const char* const* lean_types,
                                            size_t n_lean_types, const vorpa_type* const* type_args,
                                            size_t n_types, const vorpa_value* const* args,
                                            size_t n_args, vorpa_step* step, vorpa_error** error) {
    return invoke_async_with(types, entry, sig, sig_len, names, lean_types, n_lean_types, type_args,
                             n_types, args, n_args, step, error);
}

// The answer is borrowed: the runtime takes over what its bytes name, so its handles and
// host-function references are duplicated for the bytes first.
extern "C" int32_t vorpa_resume(uint64_t resumption, const vorpa_value* answer, vorpa_step* step,
                                vorpa_error** error) {
    require_answer_pointer(step, "vorpa_resume", "step", "the next step");
    require_answer_pointer(error, "vorpa_resume", "error", "an error");
    *step = vorpa_step{VORPA_STEP_DONE, nullptr, 0};
    std::optional<ResumptionSignature> signature = resumption_signature(resumption);
    if (!signature) return fail(error, VORPA_STALE, stale_resumption(resumption));
    Value handed = answer != nullptr ? as_value(answer) : Value();
    duplicate_references(handed);
    Bytes bytes;
    // NULL is no value of the answer type: refused like any other malformed answer.
    Result<void> encoded = answer != nullptr
                               ? Value::encode(bytes, *signature->types, signature->answer, handed)
                               : Result<void>(WireError{"it is NULL"});
    if (!encoded) {
        release_references(handed);
        // A malformed answer consumes the resumption, unless another answer took it first.
        if (!cancel_resumption(resumption)) {
            return fail(error, VORPA_STALE, stale_resumption(resumption));
        }
        return fail(error, VORPA_MALFORMED,
                    WireError{"the answer is malformed: " + encoded.error().message});
    }
    Bytes next;
    std::optional<ResumeError> failed = resume_async(resumption, bytes.data(), bytes.size(), next);
    if (failed) {
        // A stale id read nothing of the bytes.
        if (failed->stale) release_references(handed);
        return fail(error, failed->stale ? VORPA_STALE : VORPA_MALFORMED, failed->error);
    }
    return read_step(*signature->types, signature->returns, next.data(), next.size(), step, error);
}

extern "C" void vorpa_step_clear(vorpa_step* step) {
    if (step == nullptr) return;
    if (step->value != nullptr) vorpa_value_free(step->value);
    *step = vorpa_step{VORPA_STEP_DONE, nullptr, 0};
}

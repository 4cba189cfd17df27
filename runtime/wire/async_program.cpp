/*
 * Hands the steps of async programs to a host over the wire and resumes them with the host's
 * answers. write_async_step encodes a finished program's value, or an operation plus a resumption
 * id. The id's continuation and answer types are parked in a process-wide locked map. resume_async
 * or cancel_resumption takes the record out first, so each id is used at most once, then decodes
 * the answer, applies the continuation and writes the next step. The extern "C" functions at the
 * end map these results to status codes and buffers.
 */
#include "runtime/wire/async_program.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "runtime/core/closure.h"
#include "runtime/core/fork_locks.h"
#include "runtime/core/panic.h"
#include "runtime/wire/host_entry.h"
#include "runtime/wire/reader.h"
#include "runtime/wire/value_codec.h"

namespace vorpa::wire {
namespace {

// One suspended program: the continuation to apply, and the types needed to decode the answer and
// encode later steps.
struct Resumption {
    std::vector<Type> rets;
    Type value;
    const TypeTable* types;  // a loaded table lives as long as the process
    vorpa_obj continuation;  // one reference, shared between threads
    uint32_t op;
    uint32_t position;  // of the operation's constructor, which selects its answer type
};

// The map is locked for single operations only: encoding, decoding and running a
// continuation happen outside, on a record removed first.
struct ResumptionTable {
    std::atomic<uint64_t> next{1};
    std::mutex mutex;
    std::unordered_map<uint64_t, Resumption> waiting;
};

ResumptionTable& table() {
    static ResumptionTable* instance = [] {  // lives past exit handlers
        auto* made = new ResumptionTable;
        runtime::register_fork_lock(made->mutex);
        return made;
    }();
    return *instance;
}

// Removing the record under the lock means that when a resume and a cancel race on one id, only
// one of them gets it.
std::optional<Resumption> take_resumption(uint64_t id) {
    ResumptionTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto found = t.waiting.find(id);
    if (found == t.waiting.end()) return std::nullopt;
    Resumption record = std::move(found->second);
    t.waiting.erase(found);
    return record;
}

[[noreturn]] void layout_panic(const std::string& message) {
    runtime::lean_internal_panic(message.c_str());
}

uint32_t operation_position(const TypeDecl& decl, vorpa_obj operation) {
    // A trivial type or one with a single constructor has only position 0. Otherwise the
    // constructor tag is read from a boxed scalar or from the object.
    if (decl.trivial || decl.ctors.size() == 1) return 0;
    const uint32_t tag = vorpa_is_scalar(operation) ? static_cast<uint32_t>(vorpa_unbox(operation))
                                                    : vorpa_obj_tag(operation);
    for (uint32_t i = 0; i < decl.ctors.size(); ++i) {
        if (decl.ctors[i].tag == tag) return i;
    }
    layout_panic("invalid constructor tag " + std::to_string(tag) + " for the operations " +
                 decl.name);
}

}  // namespace

void write_async_result(const TypeTable& types, const Returns& returns, vorpa_obj program,
                        Bytes& out) {
    if (returns.kind != ReturnsKind::Async) {
        layout_panic("an async step of a function that does not return an async program");
    }
    write_async_step(types, returns.op, returns.rets, returns.value, program, out);
}

void write_async_step(const TypeTable& types, uint32_t op, const std::vector<Type>& rets,
                      const Type& value, vorpa_obj program, Bytes& out) {
    // Tag 0 is a finished program holding its value, and tag 1 is an operation plus a
    // continuation. Any other shape panics.
    if (vorpa_is_scalar(program)) {
        layout_panic("an async program is a scalar: its layout is not the one vorpa reads");
    }
    const uint32_t tag = vorpa_obj_tag(program);
    if (tag == 0) {
        write_u8(out, VORPA_STEP_DONE);
        encode_value(types, value, vorpa_ctor_get(program, 0), out);
        // The program is consumed on both paths.
        vorpa_dec(program);
        return;
    }
    if (tag != 1) {
        layout_panic("an async program has constructor tag " + std::to_string(tag) +
                     ": its layout is not the one vorpa reads");
    }
    // The table and the description were validated when loaded: op names a declaration.
    const TypeDecl& decl = types.types[op];
    vorpa_obj operation = vorpa_ctor_get(program, 0);
    const uint32_t position = operation_position(decl, operation);
    write_u8(out, VORPA_STEP_CALL);
    // The operation is encoded as the operation type itself, with no arguments.
    encode_value(types, Type::inductive(op, {}), operation, out);

    vorpa_obj continuation = vorpa_ctor_get(program, 1);
    // The extra reference keeps the continuation alive after the program is released below. It is
    // marked because another thread may resume it.
    vorpa_inc(continuation);
    vorpa_mark_mt(continuation);
    ResumptionTable& t = table();
    // Ids start at 1 and grow by one, taken without the lock.
    const uint64_t id = t.next.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.waiting.emplace(id, Resumption{rets, value, &types, continuation, op, position});
    }
    // The host receives the operation, then the id to answer with.
    write_u64(out, id);
    vorpa_dec(program);
}

WireError stale_resumption(uint64_t id) {
    return WireError{std::to_string(id) +
                     " is not a live resumption: it was resumed or cancelled already"};
}

std::optional<ResumeError> resume_async(uint64_t id, const uint8_t* answer, size_t size,
                                        Bytes& out) {
    // The record is gone before decoding. A malformed answer therefore ends the resumption, and
    // retrying the id reports it as stale.
    std::optional<Resumption> record = take_resumption(id);
    if (!record) {
        return ResumeError{true, stale_resumption(id)};
    }
    WireReader reader(answer, size);
    Result<vorpa_obj> value =
        decode_value(*record->types, record->rets[record->position], reader, true);
    Result<void> whole = value ? reader.finish() : Result<void>(value.error());
    if (!whole) {
        // On failure, the decoded value, if any, and the parked continuation reference are
        // released.
        if (value) vorpa_dec(*value);
        vorpa_dec(record->continuation);
        return ResumeError{false, WireError{"the answer is malformed: " + whole.error().message}};
    }
    vorpa_obj next = runtime::apply_n(record->continuation, &*value, 1);
    // The next program may finish, or it may park a new id.
    write_async_step(*record->types, record->op, record->rets, record->value, next, out);
    return std::nullopt;
}

bool cancel_resumption(uint64_t id) {
    std::optional<Resumption> record = take_resumption(id);
    if (!record) return false;
    vorpa_dec(record->continuation);
    return true;
}

// Replaces the answer types of a waiting record. An unknown id is ignored.
void hold_resumption_types(uint64_t id, const Returns& returns) {
    ResumptionTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto found = t.waiting.find(id);
    if (found == t.waiting.end()) return;
    found->second.rets = returns.rets;
    found->second.value = returns.value;
}

size_t outstanding_resumptions() {
    ResumptionTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.waiting.size();
}

std::optional<ResumptionSignature> resumption_signature(uint64_t id) {
    ResumptionTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto found = t.waiting.find(id);
    if (found == t.waiting.end()) return std::nullopt;
    const Resumption& record = found->second;
    // Returns copies taken under the lock, so the record may be removed right after.
    return ResumptionSignature{record.rets[record.position], record.types,
                               Returns::async(record.op, record.rets, record.value)};
}

}  // namespace vorpa::wire

using namespace vorpa::wire;

extern "C" int32_t vorpa_async_resume(uint64_t resumption, const uint8_t* input, size_t len,
                                      vorpa_buffer* out) {
    Bytes step;
    std::optional<ResumeError> failed = resume_async(resumption, input, len, step);
    // On failure the buffer holds the message text, and the code tells a stale id from a malformed
    // answer.
    if (failed) {
        const std::string& text = failed->error.message;
        fill_buffer(out, Bytes(text.begin(), text.end()));
        return failed->stale ? VORPA_STALE : VORPA_MALFORMED;
    }
    fill_buffer(out, step);
    return VORPA_OK;
}

extern "C" int32_t vorpa_async_cancel(uint64_t resumption) {
    // An id that is unknown or already used reports VORPA_STALE.
    return cancel_resumption(resumption) ? VORPA_OK : VORPA_STALE;
}

extern "C" size_t vorpa_async_outstanding(void) {
    return outstanding_resumptions();
}

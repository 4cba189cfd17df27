// The exported calls of vorpa.h: entry points decode their arguments and encode their result
// with a vorpa_call, and vorpa_closure_call runs a closure the host holds by handle. Every
// output, a result or the reason an input was refused, is wire bytes or UTF-8 text in the
// caller's buffer; entry points answer VORPA_OK or VORPA_MALFORMED only, an IO or EIO failure
// being part of the result's bytes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/alloc.h"
#include "runtime/core/closure.h"
#include "runtime/core/panic.h"
#include "runtime/core/stack_overflow.h"
#include "runtime/core/thread_end.h"
#include "runtime/wire/async_program.h"
#include "runtime/wire/boundary_support.h"
#include "runtime/wire/codec_support.h"
#include "runtime/wire/handle_table.h"
#include "runtime/wire/host_entry.h"
#include "runtime/wire/loaded_types.h"
#include "runtime/wire/reader.h"
#include "runtime/wire/value_codec.h"

struct vorpa_call {
    // The boxes of scalar arguments that do not fit a pointer, kept from call to call. A call
    // holds a reference to each box it hands out until it ends, so that the entry point's
    // release of an unboxed argument is a decrement; a box that then only the record holds is
    // filled again by a later call, which takes nothing from the allocator.
    static constexpr uint8_t kBoxes = 4;

    const vorpa::wire::TypeTable* types;
    vorpa::wire::WireReader reader;
    std::optional<vorpa::wire::WireError> error;  // the first one met while reading
    vorpa::wire::Encoding output;
    std::vector<vorpa::wire::Type> type_args;  // of an export with type parameters
    uint8_t boxes_used = 0;                    // by this call, from the first
    vorpa_obj boxes[kBoxes] = {};              // null where the record holds none

    ~vorpa_call() {
        for (vorpa_obj box : boxes)
            if (box != nullptr) vorpa_dec_ref(box);
    }
};

namespace vorpa::wire {
namespace {

// Each thread keeps the record of its last finished call, with the output's storage, for its
// next one; a call begun while another runs on the thread gets a record of its own. The slot
// is reached in one load (initial-exec, as the small allocator's heap). The thread's first
// kept record arms a hook that frees the spare when the thread ends; a call after that, made
// while the thread ends, deletes its record instead of keeping it.
enum SpareState : uint8_t { kNoOwner, kOwned, kThreadEnding };
__thread vorpa_call* spare_call __attribute__((tls_model("initial-exec"))) = nullptr;
__thread SpareState spare_state __attribute__((tls_model("initial-exec"))) = kNoOwner;

void free_spare(void*) {
    vorpa_call* spare = spare_call;
    spare_call = nullptr;
    spare_state = kThreadEnding;
    delete spare;
}

// Out of line: once per thread.
__attribute__((noinline)) void own_spares(vorpa_call* call) {
    static const vorpa::runtime::ThreadEndHook end(free_spare);
    end.arm(call);
    spare_state = kOwned;
}

// A spare record keeps at most this much output storage.
constexpr size_t kSpareOutputBytes = 64 * 1024;

// A type argument of one byte naming a fixed-width scalar, read and written without a parsed
// type or the codec's stacks; anything else goes the general way.
std::optional<TypeTag> fixed_scalar_type(const uint8_t* type, size_t type_len) {
    if (type_len != 1 || type[0] > kLastTypeTag) return std::nullopt;
    const auto tag = static_cast<TypeTag>(type[0]);
    if (!is_fixed_scalar(tag)) return std::nullopt;
    return tag;
}

// Fills `out` with the reason as text and answers VORPA_MALFORMED.
int32_t refuse(vorpa_buffer* out, const WireError& error) {
    fill_buffer(out, Bytes(error.message.begin(), error.message.end()));
    return VORPA_MALFORMED;
}

// A type of the generated code with the call's type arguments in place of its parameters.
Result<Type> call_type(const vorpa_call* call, const uint8_t* type, size_t type_len) {
    Type parsed = boundary_type(type, type_len);
    if (call->type_args.empty()) return parsed;
    return parsed.instantiate(call->type_args);
}

// The generated code names only the export's own type parameters, so a type that does not
// instantiate is a fault of the program, not of the input.
Type written_type(const vorpa_call* call, const uint8_t* type, size_t type_len) {
    Result<Type> instantiated = call_type(call, type, type_len);
    if (!instantiated) {
        const std::string message = "a result type of an export: " + instantiated.error().message;
        vorpa::runtime::lean_internal_panic(message.c_str());
    }
    return std::move(*instantiated);
}

}  // namespace
}  // namespace vorpa::wire

using namespace vorpa::wire;

namespace vorpa::wire {
namespace {

// A box for the call's next scalar argument: the record's own, filled again where it has one
// of the size, held by the call and handed out (a count of 2); a new box, the entry point's
// alone, once the record's are used up.
struct RecordBox {
    vorpa_call* call;

    __attribute__((always_inline)) vorpa_obj box(size_t scalar_bytes) const {
        const uint8_t index = call->boxes_used;
        if (index == vorpa_call::kBoxes) return NewBox::box(scalar_bytes);
        vorpa_obj box = call->boxes[index];
        if (box == nullptr ||
            runtime::object_byte_size(box) != sizeof(vorpa_object) + scalar_bytes) {
            if (box != nullptr) vorpa_dec_ref(box);
            box = NewBox::box(scalar_bytes);
            call->boxes[index] = box;
        }
        runtime::store_rc(box, 2);
        call->boxes_used = index + 1;
        return box;
    }
};
using RecordBoxes = Boxes<RecordBox>;

// Ends the call's hold on the boxes it handed out. A box held elsewhere too (Lean code kept
// the argument) leaves the record; the others wait for the next call.
__attribute__((always_inline)) inline void release_boxes(vorpa_call* call) {
    for (uint8_t i = 0; i < call->boxes_used; ++i) {
        vorpa_obj box = call->boxes[i];
        if (vorpa_get_rc(box) != 1) {
            vorpa_dec_ref(box);
            call->boxes[i] = nullptr;
        }
    }
    call->boxes_used = 0;
}

// Where a pointer has 32 bits, every 32-bit number comes in a box: the record's boxes are
// the common case, and their work is inline. Where it has 64 bits, only wider scalars do:
// their work is out of line, so that a read ends in a jump to it and the common reads and
// ends need no frame.
constexpr bool kBoxedArgumentsCommon = sizeof(void*) <= sizeof(uint32_t);

[[maybe_unused]] __attribute__((noinline, returns_nonnull)) vorpa_obj record_u64(vorpa_call* call,
                                                                                 uint64_t bits) {
    return RecordBoxes{{call}}.u64(bits);
}

[[maybe_unused]] __attribute__((noinline, returns_nonnull)) vorpa_obj
record_u32_bits(vorpa_call* call, uint32_t bits) {
    return RecordBoxes{{call}}.u32_bits(bits);
}

[[maybe_unused]] __attribute__((noinline, returns_nonnull)) vorpa_obj record_word(vorpa_call* call,
                                                                                  uint64_t bits) {
    return RecordBoxes{{call}}.word(bits);
}

struct RecordBoxesApart {
    vorpa_call* call;
    vorpa_obj u64(uint64_t bits) const { return record_u64(call, bits); }
    vorpa_obj u32_bits(uint32_t bits) const { return record_u32_bits(call, bits); }
    vorpa_obj word(uint64_t bits) const { return record_word(call, bits); }
};

[[maybe_unused]] __attribute__((noinline)) void release_boxes_apart(vorpa_call* call) {
    release_boxes(call);
}

}  // namespace
}  // namespace vorpa::wire

extern "C" vorpa_call* vorpa_call_begin(const vorpa_types* types, const uint8_t* input,
                                        size_t len) {
    vorpa_call* call = spare_call;
    if (VORPA_UNLIKELY(call == nullptr)) {
        // A thread's first call: Lean code running out of the host thread's stack says so.
        vorpa::runtime::watch_stack_overflow();
        call = new vorpa_call{&types->table, WireReader(input, len), std::nullopt, {}, {}, 0, {}};
    } else {
        spare_call = nullptr;
        call->types = &types->table;
        call->reader = WireReader(input, len);
    }
    if (VORPA_UNLIKELY(!types->unloadable.empty())) call->error = WireError{types->unloadable};
    return call;
}

// The type arguments come from the host: each must be a closed type the table resolves, or
// the codec would meet a parameter or an index it cannot follow.
extern "C" void vorpa_call_type_args(vorpa_call* call, size_t count) {
    for (size_t i = 0; i < count && !call->error; ++i) {
        Result<Type> type = Type::decode(call->reader);
        Result<void> closed = type ? type->validate(*call->types, 0) : type.take_error();
        if (!closed) {
            call->error =
                WireError{"type argument " + std::to_string(i) + ": " + closed.error().message};
            return;
        }
        call->type_args.push_back(std::move(*type));
    }
}

namespace vorpa::wire {
namespace {

// Every read but a fixed-width scalar that is there and valid: out of line, so that the
// scalar read stays a small function.
__attribute__((noinline)) vorpa_obj read_in_general(vorpa_call* call, const uint8_t* type,
                                                    size_t type_len) {
    if (const std::optional<TypeTag> scalar = fixed_scalar_type(type, type_len)) {
        if (call->error) return vorpa_box(0);
        vorpa_obj value = vorpa_box(0);
        Result<void> read = decode_fixed_scalar(*scalar, call->reader, &value);
        if (!read) call->error = read.take_error();
        return value;
    }
    Result<Type> parsed = call_type(call, type, type_len);
    if (call->error) return vorpa_box(0);
    if (!parsed) {
        call->error = parsed.take_error();
        return vorpa_box(0);
    }
    Result<vorpa_obj> value = decode_value(*call->types, *parsed, call->reader, false);
    if (!value) {
        call->error = value.take_error();
        return vorpa_box(0);
    }
    return *value;
}

}  // namespace
}  // namespace vorpa::wire

// Arguments are lent: a refused call leaves every handle the input names live.
extern "C" vorpa_obj vorpa_call_read(vorpa_call* call, const uint8_t* type, size_t type_len) {
    if (VORPA_LIKELY(type_len == 1 && !call->error)) {
        const auto tag = static_cast<TypeTag>(type[0]);
        vorpa_obj value;
        if constexpr (kBoxedArgumentsCommon) {
            RecordBoxes boxes{{call}};
            value = read_fixed_scalar(tag, call->reader, boxes);
        } else {
            RecordBoxesApart boxes{call};
            value = read_fixed_scalar(tag, call->reader, boxes);
        }
        if (VORPA_LIKELY(value != nullptr)) return value;
    }
    return read_in_general(call, type, type_len);
}

namespace vorpa::wire {
namespace {

// vorpa_call_complete of a call that met an error or has input left: out of line, so that
// the common case needs no frame.
__attribute__((noinline)) bool complete_in_general(vorpa_call* call) {
    if (call->error) return false;
    Result<void> whole = call->reader.finish();
    if (!whole) call->error = whole.take_error();
    return !call->error;
}

}  // namespace
}  // namespace vorpa::wire

extern "C" bool vorpa_call_complete(vorpa_call* call) {
    if (VORPA_LIKELY(!call->error && call->reader.remaining() == 0)) return true;
    return complete_in_general(call);
}

namespace vorpa::wire {
namespace {

// Every write but that of a fixed-width scalar alone, out of line like read_in_general.
__attribute__((noinline)) void write_in_general(vorpa_call* call, vorpa_obj v, const uint8_t* type,
                                                size_t type_len) {
    if (const std::optional<TypeTag> scalar = fixed_scalar_type(type, type_len)) {
        encode_fixed_scalar(*scalar, v, call->output.bytes());
    } else {
        encode_value(*call->types, written_type(call, type, type_len), v, call->output);
    }
    vorpa_dec(v);
}

}  // namespace
}  // namespace vorpa::wire

// A fixed-width scalar that is the whole result goes into the output's scalar area.
extern "C" void vorpa_call_write(vorpa_call* call, vorpa_obj v, const uint8_t* type,
                                 size_t type_len) {
    if (VORPA_LIKELY(type_len == 1 && is_fixed_scalar(static_cast<TypeTag>(type[0])) &&
                     call->output.empty())) {
        const auto tag = static_cast<TypeTag>(type[0]);
        call->output.set_scalar_size(store_fixed_scalar(tag, v, call->output.scalar_area()));
        vorpa::runtime::release_leaf(v);
        return;
    }
    write_in_general(call, v, type, type_len);
}

extern "C" void vorpa_call_write_io(vorpa_call* call, vorpa_obj r, const uint8_t* type,
                                    size_t type_len) {
    encode_io_result(*call->types, nullptr, written_type(call, type, type_len), r, call->output);
    vorpa_dec(r);
}

extern "C" void vorpa_call_write_eio(vorpa_call* call, vorpa_obj r, const uint8_t* error,
                                     size_t error_len, const uint8_t* value, size_t value_len) {
    const Type error_type = written_type(call, error, error_len);
    encode_io_result(*call->types, &error_type, written_type(call, value, value_len), r,
                     call->output);
    vorpa_dec(r);
}

extern "C" void vorpa_call_write_async(vorpa_call* call, vorpa_obj program, const uint8_t* returns,
                                       size_t returns_len) {
    Result<Returns> parsed = parse_returns_bytes(returns, returns_len);
    if (parsed && !call->type_args.empty()) parsed = parsed->instantiate(call->type_args);
    if (!parsed) {
        const std::string message = "invalid result description: " + parsed.error().message;
        vorpa::runtime::lean_internal_panic(message.c_str());
    }
    write_async_result(*call->types, *parsed, program, call->output.bytes());
}

namespace vorpa::wire {
namespace {

// Empties the record of a call that ended and keeps it as the thread's spare, or deletes it
// when the thread has one. Out of line: a call that ended as most do (no refusal, no type
// arguments, a small output, the spare free) only has to be put back.
__attribute__((noinline)) void retire(vorpa_call* call) {
    call->error.reset();
    call->output.clear();
    call->type_args.clear();
    if (call->output.storage_capacity() > kSpareOutputBytes) Bytes().swap(call->output.bytes());
    if (spare_call != nullptr || spare_state == kThreadEnding) {
        delete call;
        return;
    }
    if (spare_state == kNoOwner) own_spares(call);
    spare_call = call;
}

}  // namespace
}  // namespace vorpa::wire

namespace vorpa::wire {
namespace {

// vorpa_call_end of every call but one whose result is a scalar alone.
__attribute__((noinline)) int32_t end_in_general(vorpa_call* call, vorpa_buffer* out) {
    if (VORPA_UNLIKELY(call->error)) {
        const int32_t status = refuse(out, *call->error);
        retire(call);
        return status;
    }
    call->output.fill(out);
    if (VORPA_LIKELY(call->type_args.empty() && spare_call == nullptr && spare_state == kOwned &&
                     call->output.storage_capacity() <= kSpareOutputBytes)) {
        spare_call = call;
    } else {
        retire(call);
    }
    return VORPA_OK;
}

}  // namespace
}  // namespace vorpa::wire

extern "C" int32_t vorpa_call_end(vorpa_call* call, vorpa_buffer* out) {
    if constexpr (kBoxedArgumentsCommon) {
        release_boxes(call);
    } else if (VORPA_UNLIKELY(call->boxes_used != 0)) {
        release_boxes_apart(call);
    }
    // A scalar alone left the output's storage as it was when the record became the spare,
    // so the record goes back without a look at it.
    if (VORPA_LIKELY(call->output.is_scalar() && !call->error && call->type_args.empty() &&
                     spare_call == nullptr && spare_state == kOwned) &&
        call->output.fill_scalar_at_hand(out)) {
        spare_call = call;
        return VORPA_OK;
    }
    return end_in_general(call, out);
}

extern "C" int32_t vorpa_closure_call(const vorpa_types* types, uint64_t handle,
                                      const uint8_t* type, size_t type_len, const uint8_t* input,
                                      size_t len, vorpa_buffer* out) {
    Result<Type> function = parse_type_bytes(type, type_len);
    if (!function) return refuse(out, function.error());
    if (function->tag != TypeTag::Function || function->arity() == 0) {
        return refuse(out, WireError{"a closure call needs a function type"});
    }
    // The type comes from the host: one the table cannot resolve would stop the encoder.
    Result<void> closed = function->validate(types->table, 0);
    if (!closed) return refuse(out, closed.error());
    Result<vorpa_obj> closure = handle_object(handle);
    if (!closure) return refuse(out, closure.error());

    const size_t arity = function->arity();
    std::vector<vorpa_obj> args;
    args.reserve(arity);
    WireReader reader(input, len);
    std::optional<WireError> error;
    for (size_t i = 0; i < arity && !error; ++i) {
        Result<vorpa_obj> arg = decode_value(types->table, function->parts[i], reader, false);
        if (arg) {
            args.push_back(*arg);
        } else {
            error = arg.take_error();
        }
    }
    if (!error) {
        Result<void> whole = reader.finish();
        if (!whole) error = whole.take_error();
    }
    if (error) {
        for (vorpa_obj arg : args)
            vorpa_dec(arg);
        vorpa_dec(*closure);
        return refuse(out, *error);
    }
    // apply_n consumes the closure and the arguments; a function type has parameters.
    vorpa_obj result = vorpa::runtime::apply_n(*closure, args.data(), args.size());
    Encoding output;
    encode_value(types->table, function->result(), result, output);
    vorpa_dec(result);
    output.fill(out);
    return VORPA_OK;
}

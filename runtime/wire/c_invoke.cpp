// vorpa_invoke: a call of an export's boundary entry point with host values. The arguments
// are lent: their bytes name the caller's handles, which the entry point only looks up. The
// result's handles are new and go to the caller with the result; an IO error record's
// handle is given up, its text kept.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/wire/c_invoke.h"

#include "runtime/core/thread_local_record.h"
#include "runtime/wire/c_value_api.h"
#include "runtime/wire/codec_support.h"
#include "runtime/wire/fixed_scalar.h"
#include "runtime/wire/host_signature.h"
#include "runtime/wire/passed_lean_types.h"
#include "runtime/wire/reader.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

std::string count_mismatch(size_t args, size_t params) {
    return std::to_string(args) + " arguments for " + std::to_string(params) + " parameters";
}

namespace {

// A signature whose parameters and plain result are all fixed-width scalars: its arguments
// are written and its result read without the general codec, in the same bytes.
struct FixedCall {
    static constexpr size_t kMaxParams = 8;
    bool applies = false;
    uint8_t params = 0;
    size_t input_bytes = 0;
    TypeTag param_tags[kMaxParams] = {};
    TypeTag result = TypeTag::Unit;

    static FixedCall plan(const HostSignature& signature) {
        FixedCall call;
        if (signature.type_params != 0 || signature.returns.kind != ReturnsKind::Value ||
            !is_fixed_scalar(signature.returns.value.tag) ||
            signature.params.size() > kMaxParams) {
            return call;
        }
        for (const Type& param : signature.params) {
            if (!is_fixed_scalar(param.tag)) return call;
            call.param_tags[call.params++] = param.tag;
            call.input_bytes += fixed_scalar_width(param.tag);
        }
        call.result = signature.returns.value.tag;
        call.applies = true;
        return call;
    }
};

// The last signature without type parameters that each thread decoded, by its bytes: a host
// calls the same export again and again, and the signature is a constant of its bindings. A
// per-thread record, which a call made while the thread ends still finds.
struct DecodedSignature {
    Bytes bytes;
    const char* const* held = nullptr;  // the bindings' constant, so its address tells
    std::shared_ptr<const HostSignature> signature;
    FixedCall fixed;

    bool matches(const uint8_t* sig, size_t sig_len, const char* const* held_types) const {
        return signature != nullptr && held == held_types && bytes.size() == sig_len &&
               std::equal(sig, sig + sig_len, bytes.begin());
    }
};

Result<std::shared_ptr<const HostSignature>> entry_signature(const uint8_t* sig, size_t sig_len,
                                                             const char* const* held,
                                                             size_t n_held,
                                                             const vorpa_type* const* type_args,
                                                             size_t n_types) {
    DecodedSignature& last_signature = runtime::ThreadLocalRecord<DecodedSignature>::get();
    if (n_types == 0 && last_signature.matches(sig, sig_len, held)) {
        return last_signature.signature;
    }
    Result<HostSignature> declared = HostSignature::decode(sig, sig_len);
    if (!declared) return declared.take_error();
    if (held != nullptr) {
        Result<void> placed = declared->hold_lean_types(held, n_held);
        if (!placed) return placed.take_error();
    }
    // Most exports have no type parameters: nothing to instantiate.
    if (declared->type_params == 0 && n_types == 0) {
        auto decoded = std::make_shared<const HostSignature>(std::move(*declared));
        last_signature = DecodedSignature{Bytes(sig, sig + sig_len), held, decoded,
                                          FixedCall::plan(*decoded)};
        return decoded;
    }
    if (const size_t position = first_null(type_args, n_types)) {
        return WireError{"type argument " + std::to_string(position) + " is NULL"};
    }
    std::vector<Type> arguments;
    arguments.reserve(n_types);
    for (size_t i = 0; i < n_types; ++i)
        arguments.push_back(type_args[i]->type);
    Result<HostSignature> instantiated = declared->instantiate(arguments);
    if (!instantiated) return instantiated.take_error();
    return std::make_shared<const HostSignature>(std::move(*instantiated));
}

}  // namespace

void name_refusal(const char* const* names, vorpa_error* error) {
    if (names == nullptr || error == nullptr || error->kind != VORPA_ERROR_MALFORMED) return;
    error->message = std::string(names[0]) + ": " + error->message;
}

Result<EntryOutput> call_entry(const TypeTable& table, vorpa_entry entry, const uint8_t* sig,
                               size_t sig_len, const vorpa_type* const* type_args, size_t n_types,
                               const vorpa_value* const* args, size_t n_args, bool async,
                               const char* const* held, size_t n_held, const char* const* names) {
    if (entry == nullptr)
        usage_panic(async ? "vorpa_invoke_async" : "vorpa_invoke", "`entry` is NULL");
    Result<std::shared_ptr<const HostSignature>> signature =
        entry_signature(sig, sig_len, held, n_held, type_args, n_types);
    if (!signature) return signature.take_error();
    const HostSignature& declared = **signature;
    if (n_args != declared.params.size()) {
        return WireError{count_mismatch(n_args, declared.params.size())};
    }
    if ((declared.returns.kind == ReturnsKind::Async) != async) {
        return WireError{async ? "a function that does not return an async program is called "
                                 "with vorpa_invoke"
                               : "a function that returns an async program is called with "
                                 "vorpa_invoke_async"};
    }

    // By the parameter's name in the generated function's prototype where it is known.
    const auto place = [names](size_t i) {
        return names != nullptr ? "argument `" + std::string(names[i + 1]) + "`"
                                : "argument " + std::to_string(i + 1);
    };
    if (const size_t position = first_null(args, n_args)) {
        return WireError{null_argument(place(position - 1))};
    }
    // An export with type parameters reads its type arguments first; the signature took as
    // many as it has.
    Bytes input;
    input.reserve(64);  // room for most scalar arguments without regrowing
    for (size_t i = 0; i < n_types; ++i)
        type_args[i]->type.encode(input);
    for (size_t i = 0; i < n_args; ++i) {
        Result<void> encoded = Value::encode(input, table, declared.params[i], as_value(args[i]));
        if (!encoded && names != nullptr) {
            return WireError{place(i) + ": " + encoded.error().message};
        }
        if (!encoded) return encoded.take_error();
    }

    EntryOutput called{std::move(*signature), VORPA_OK, {}};
    called.status = entry(input.data(), input.size(), &called.out);
    return called;
}

namespace {

// The outcome of reading an entry point's output.
struct Outcome {
    int32_t status = VORPA_OK;
    vorpa_value* result = nullptr;
    vorpa_error* error = nullptr;
};

Outcome refused(std::string message) {
    return Outcome{VORPA_MALFORMED, nullptr, new_malformed_error(std::move(message))};
}

// The entry point ran, so the refusal of what it wrote must not read as a call refused before
// any Lean code ran.
Outcome unreadable(const WireError& reason) {
    return Outcome{VORPA_RESULT_MALFORMED, nullptr,
                   new_malformed_error("the result is malformed: " + reason.message)};
}

// One whole value of `type`; a refused one leaves no handle behind.
Result<Value> read_whole(const TypeTable& table, const Type& type, WireReader& reader) {
    Result<Value> value = Value::decode(table, type, reader);
    if (!value) return value;
    Result<void> whole = reader.finish();
    if (!whole) {
        release_references(*value);
        return whole.take_error();
    }
    return value;
}

// An IO or EIO result: 01 then the value, or 00 then the IO error record or the error value.
Outcome read_io_result(const TypeTable& table, const Returns& returns, WireReader& reader) {
    Result<uint8_t> tag = reader.read_u8();
    if (!tag) return unreadable(tag.error());
    if (*tag == 1) {
        Result<Value> value = read_whole(table, returns.value, reader);
        if (!value) return unreadable(value.error());
        return Outcome{VORPA_OK, new_c_value(std::move(*value)), nullptr};
    }
    if (*tag != 0) return unreadable(WireError{"invalid Except tag " + std::to_string(*tag)});
    if (returns.kind == ReturnsKind::Eio) {
        Result<Value> error = read_whole(table, returns.error, reader);
        if (!error) return unreadable(error.error());
        return Outcome{VORPA_FAILED, nullptr, new_value_error(std::move(*error))};
    }
    Result<uint64_t> handle = reader.read_u64();
    if (!handle) return unreadable(handle.error());
    // The host keeps only the text: the error object is given back at once.
    vorpa_handle_release(*handle);
    Result<std::string> text = reader.read_string();
    if (!text) return unreadable(text.error());
    Result<void> whole = reader.finish();
    if (!whole) return unreadable(whole.error());
    return Outcome{VORPA_FAILED, nullptr, new_io_error(std::move(*text))};
}

// Reads an entry point's output by the result description and frees it.
Outcome read_output(const TypeTable& table, const Returns& returns, int32_t status,
                    vorpa_buffer& out) {
    WireReader reader(out.data, out.len);
    Outcome outcome;
    if (status != VORPA_OK) {
        // The entry point's reason, as UTF-8 text without a length.
        outcome = refused(std::string(reinterpret_cast<const char*>(out.data), out.len));
    } else if (returns.kind == ReturnsKind::Value) {
        Result<Value> value = read_whole(table, returns.value, reader);
        outcome = value ? Outcome{VORPA_OK, new_c_value(std::move(*value)), nullptr}
                        : unreadable(value.error());
    } else {
        outcome = read_io_result(table, returns, reader);
    }
    vorpa_buffer_free(&out);
    return outcome;
}

Outcome invoke(const TypeTable& table, vorpa_entry entry, const uint8_t* sig, size_t sig_len,
               const char* const* held, size_t n_held, const char* const* names,
               const vorpa_type* const* type_args, size_t n_types, const vorpa_value* const* args,
               size_t n_args) {
    Result<EntryOutput> called = call_entry(table, entry, sig, sig_len, type_args, n_types, args,
                                            n_args, false, held, n_held, names);
    if (!called) return refused(called.error().message);
    return read_output(table, called->signature->returns, called->status, called->out);
}

// A fixed-width scalar's value from its wire bytes, as the codec reads it; false for bytes the
// codec refuses (a Bool above 1, a Char that is no Unicode scalar), whose reason it gives.
bool read_fixed_value(TypeTag tag, const uint8_t* bytes, Value& value) {
    uint64_t bits = 0;
    std::memcpy(&bits, bytes, fixed_scalar_width(tag));
    switch (tag) {
        case TypeTag::Bool:
            if (bits > 1) return false;
            break;
        case TypeTag::Int8:
            bits = static_cast<uint64_t>(int64_t{static_cast<int8_t>(bits)});
            break;
        case TypeTag::Int16:
            bits = static_cast<uint64_t>(int64_t{static_cast<int16_t>(bits)});
            break;
        case TypeTag::Int32:
            bits = static_cast<uint64_t>(int64_t{static_cast<int32_t>(bits)});
            break;
        case TypeTag::Char:
            if (!check_unicode_scalar(static_cast<uint32_t>(bits))) return false;
            break;
        default:
            break;
    }
    value.kind = static_cast<ValueKind>(tag);
    value.bits = bits;
    return true;
}

// The call of an export whose signature the thread decoded last and whose parameters and
// result are fixed-width scalars, with arguments of those kinds: its input is written on the
// stack and its result read in place. False, with nothing done, for any other call.
bool invoke_fixed(const TypeTable& table, vorpa_entry entry, const uint8_t* sig, size_t sig_len,
                  const vorpa_value* const* args, size_t n_args, Outcome& outcome) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire numbers are little-endian");
    if (entry == nullptr) return false;
    const DecodedSignature& last_signature = runtime::ThreadLocalRecord<DecodedSignature>::get();
    if (!last_signature.matches(sig, sig_len, nullptr)) return false;
    const FixedCall& call = last_signature.fixed;
    if (!call.applies || n_args != call.params || (n_args != 0 && args == nullptr)) return false;
    uint8_t input[FixedCall::kMaxParams * kMaxFixedScalarBytes];
    size_t used = 0;
    for (size_t i = 0; i < n_args; ++i) {
        const TypeTag tag = call.param_tags[i];
        if (args[i] == nullptr || as_value(args[i]).kind != static_cast<ValueKind>(tag)) {
            return false;
        }
        const uint64_t bits = as_value(args[i]).bits;
        std::memcpy(input + used, &bits, fixed_scalar_width(tag));
        used += fixed_scalar_width(tag);
    }
    vorpa_buffer out{};
    const int32_t status = entry(input, used, &out);
    Value value;
    if (status == VORPA_OK && out.len == fixed_scalar_width(call.result) &&
        read_fixed_value(call.result, out.data, value)) {
        vorpa_buffer_free(&out);
        outcome = Outcome{VORPA_OK, new_c_value(std::move(value)), nullptr};
        return true;
    }
    outcome = read_output(table, last_signature.signature->returns, status, out);
    return true;
}

}  // namespace
}  // namespace vorpa::wire

using namespace vorpa::wire;

namespace {

int32_t invoke_with(const vorpa_types* types, vorpa_entry entry, const uint8_t* sig, size_t sig_len,
                    const char* const* names, const char* const* held, size_t n_held,
                    const vorpa_type* const* type_args, size_t n_types,
                    const vorpa_value* const* args, size_t n_args, vorpa_value** result,
                    vorpa_error** error) {
    require_answer_pointer(result, "vorpa_invoke", "result", "the result");
    require_answer_pointer(error, "vorpa_invoke", "error", "an error");
    if (types != nullptr && !types->unloadable.empty()) {
        *result = nullptr;
        *error = new_malformed_error(types->unloadable);
        return VORPA_MALFORMED;
    }
    static const TypeTable no_declarations;
    const TypeTable& table = types != nullptr ? types->table : no_declarations;
    Outcome outcome;
    if (n_types != 0 || held != nullptr ||
        !invoke_fixed(table, entry, sig, sig_len, args, n_args, outcome)) {
        outcome = invoke(table, entry, sig, sig_len, held, n_held, names, type_args, n_types, args,
                         n_args);
    }
    if (n_types != 0 && outcome.result != nullptr) {
        std::vector<const Value*> passed(n_args);
        for (size_t i = 0; i < n_args; ++i)
            passed[i] = &as_value(args[i]);
        keep_passed_lean_types(as_value(outcome.result), passed.data(), n_args);
    }
    name_refusal(names, outcome.error);
    *result = outcome.result;
    *error = outcome.error;
    return outcome.status;
}

}  // namespace

extern "C" int32_t vorpa_invoke(const vorpa_types* types, vorpa_entry entry, const uint8_t* sig,
                                size_t sig_len, const vorpa_type* const* type_args, size_t n_types,
                                const vorpa_value* const* args, size_t n_args, vorpa_value** result,
                                vorpa_error** error) {
    return invoke_with(types, entry, sig, sig_len, nullptr, nullptr, 0, type_args, n_types, args,
                       n_args, result, error);
}

extern "C" int32_t vorpa_invoke_held(const vorpa_types* types, vorpa_entry entry,
                                     const uint8_t* sig, size_t sig_len,
                                     const char* const* lean_types, size_t n_lean_types,
                                     const vorpa_type* const* type_args, size_t n_types,
                                     const vorpa_value* const* args, size_t n_args,
                                     vorpa_value** result, vorpa_error** error) {
    return invoke_with(types, entry, sig, sig_len, nullptr, lean_types, n_lean_types, type_args,
                       n_types, args, n_args, result, error);
}

extern "C" int32_t vorpa_invoke_named(const vorpa_types* types, vorpa_entry entry,
                                      const uint8_t* sig, size_t sig_len, const char* const* names,
                                      const char* const* lean_types, size_t n_lean_types,
                                      const vorpa_type* const* type_args, size_t n_types,
                                      const vorpa_value* const* args, size_t n_args,
                                      vorpa_value** result, vorpa_error** error) {
    return invoke_with(types, entry, sig, sig_len, names, lean_types, n_lean_types, type_args,
                       n_types, args, n_args, result, error);
}

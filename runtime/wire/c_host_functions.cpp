#include "runtime/wire/c_host_functions.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/core/fork_locks.h"
#include "runtime/core/panic.h"
#include "runtime/wire/c_invoke.h"
#include "runtime/wire/c_value_api.h"
#include "runtime/wire/handle_places.h"
#include "runtime/wire/host_entry.h"
#include "runtime/wire/host_signature.h"
#include "runtime/wire/loaded_types.h"
#include "runtime/wire/reader.h"

namespace vorpa::wire {
namespace {

// What a host function runs. An installer may give the function another while calls run
// with this one: each call holds it, and the last holder drops its context.
struct Implementation {
    vorpa_function f;
    void* ctx;
    vorpa_drop drop;
    uint64_t holders;  // the function while it is the current one, and each call running it
};

struct CHostFunction {
    const vorpa_types* types;
    HostSignature signature;  // closed; its result is a plain value, IO or EIO
    Implementation* current;
    uint64_t references;  // guarded by the registry's lock, as are the implementations
};

// Outside the lock: the drop may free values that name other host functions.
void drop_implementation(Implementation* dead) {
    if (dead == nullptr) return;
    if (dead->drop != nullptr) dead->drop(dead->ctx);
    delete dead;
}

// One less holder (lock held): the implementation to drop once the lock is released, if
// that was its last.
[[nodiscard]] Implementation* let_go(Implementation* implementation) {
    return --implementation->holders == 0 ? implementation : nullptr;
}

// One map behind one lock; ids come from an atomic counter outside it, as handles do.
struct Registry {
    std::mutex lock;
    std::unordered_map<uint64_t, std::unique_ptr<CHostFunction>> functions;
    std::atomic<uint64_t> next_id{1};
};

Registry& registry() {
    static Registry* instance = [] {  // outlives every thread that calls it
        auto* made = new Registry();
        runtime::register_fork_lock(made->lock);
        return made;
    }();
    return *instance;
}

// The table of functions whose types name no declaration; tables live for the process.
const vorpa_types& no_types() {
    static const vorpa_types* empty = new vorpa_types();
    return *empty;
}

std::string function_not_live(uint64_t id) {
    return std::to_string(id) + " is not a live C host function";
}

// A call's hold on a host function and the implementation it runs, taken by acquire and
// ended by finish: the function stays registered, and the implementation undropped, while
// it runs, whatever installers do meanwhile.
struct Acquired {
    CHostFunction* function = nullptr;  // null when the id is not live
    Implementation* implementation = nullptr;
};

Acquired acquire(uint64_t id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.functions.find(id);
    if (found == r.functions.end()) return {};
    CHostFunction* function = found->second.get();
    ++function->references;
    ++function->current->holders;
    return Acquired{function, function->current};
}

void finish(uint64_t id, const Acquired& acquired) {
    Implementation* dead = nullptr;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        dead = let_go(acquired.implementation);
    }
    drop_implementation(dead);
    release_c_host_function(id);
}

int32_t dispatch_entry(uint64_t callback, const uint8_t* input, size_t len, vorpa_buffer* out);
void retain_entry(uint64_t callback) {
    retain_c_host_function(callback);
}
void release_entry(uint64_t callback) {
    release_c_host_function(callback);
}

void ensure_host_installed() {
    static const bool installed =
        (vorpa_set_host(dispatch_entry, retain_entry, release_entry), true);
    (void)installed;
}

std::unique_ptr<CHostFunction> new_function(const vorpa_types* types, HostSignature signature,
                                            vorpa_function f, void* ctx, vorpa_drop drop) {
    return std::make_unique<CHostFunction>(CHostFunction{types != nullptr ? types : &no_types(),
                                                         std::move(signature),
                                                         new Implementation{f, ctx, drop, 1}, 1});
}

uint64_t register_function(const vorpa_types* types, HostSignature signature, vorpa_function f,
                           void* ctx, vorpa_drop drop) {
    ensure_host_installed();
    Registry& r = registry();
    auto function = new_function(types, std::move(signature), f, ctx, drop);
    const uint64_t id = r.next_id.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(r.lock);
    r.functions.emplace(id, std::move(function));
    return id;
}

// The host function behind an installer's slot (registry lock held for the slot): the first
// install registers one, a later one gives it the new implementation. 0 when it replaced.
uint64_t install_function(uint64_t* slot, const vorpa_types* types, HostSignature signature,
                          vorpa_function f, void* ctx, vorpa_drop drop) {
    ensure_host_installed();
    Registry& r = registry();
    Implementation* replaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto found = r.functions.find(*slot);
        if (found == r.functions.end()) {
            const uint64_t id = r.next_id.fetch_add(1, std::memory_order_relaxed);
            r.functions.emplace(id, new_function(types, std::move(signature), f, ctx, drop));
            *slot = id;
            return id;
        }
        replaced = let_go(found->second->current);
        found->second->current = new Implementation{f, ctx, drop, 1};
    }
    drop_implementation(replaced);
    return 0;
}

// What f made of a call: its owned result on VORPA_OK, its owned error on VORPA_FAILED, or
// the reason it broke the protocol (both freed then).
struct HostOutcome {
    vorpa_value* result = nullptr;
    vorpa_error* error = nullptr;
    std::string broken;
};

HostOutcome run(const Implementation& implementation, const vorpa_value* const* args, size_t n) {
    HostOutcome outcome;
    const int32_t status =
        implementation.f(implementation.ctx, args, n, &outcome.result, &outcome.error);
    if (status == VORPA_OK && outcome.result != nullptr) {
        if (outcome.error != nullptr) vorpa_error_free(outcome.error);
        outcome.error = nullptr;
        return outcome;
    }
    if (status == VORPA_FAILED && outcome.error != nullptr) {
        if (outcome.result != nullptr) vorpa_value_free(outcome.result);
        outcome.result = nullptr;
        return outcome;
    }
    outcome.broken = status == VORPA_OK ? "the C host function returned no result"
                     : status == VORPA_FAILED
                         ? "the C host function returned no error"
                         : "the C host function returned status " + std::to_string(status);
    if (outcome.result != nullptr) vorpa_value_free(outcome.result);
    if (outcome.error != nullptr) vorpa_error_free(outcome.error);
    outcome.result = nullptr;
    outcome.error = nullptr;
    return outcome;
}

// A failure status toward the runtime, with the reason as text.
int32_t fail_call(vorpa_buffer* out, const std::string& reason) {
    fill_buffer(out, Bytes(reason.begin(), reason.end()));
    return VORPA_FAILED;
}

// The answer to the runtime: the result form its host call reads, the value's references
// handed over with it; or a failure status with the reason, which an IO operation turns
// into a user error and anything else into the end of the process.
int32_t answer(const CHostFunction& function, HostOutcome outcome, vorpa_buffer* out) {
    const TypeTable& table = function.types->table;
    const Returns& returns = function.signature.returns;
    const bool except_form = returns.kind != ReturnsKind::Value;
    Bytes bytes;
    std::optional<std::string> failure;
    if (outcome.result != nullptr) {
        if (except_form) write_u8(bytes, 1);
        Result<void> encoded = Value::encode(bytes, table, returns.value, as_value(outcome.result));
        if (encoded) {
            forget_c_value(outcome.result);
        } else {
            failure = encoded.error().message;
            vorpa_value_free(outcome.result);
        }
    } else if (outcome.error != nullptr) {
        vorpa_error* error = outcome.error;
        if (returns.kind == ReturnsKind::Io && error->kind == VORPA_ERROR_IO) {
            // Handle 0: the runtime makes a user error of the text.
            write_u8(bytes, 0);
            write_u64(bytes, 0);
            write_length(bytes, error->message.size());
            bytes.insert(bytes.end(), error->message.begin(), error->message.end());
        } else if (returns.kind == ReturnsKind::Eio && error->kind == VORPA_ERROR_VALUE) {
            write_u8(bytes, 0);
            Result<void> encoded =
                Value::encode(bytes, table, returns.error, as_value(error->value));
            if (encoded) {
                forget_c_value(error->value);
                error->value = nullptr;
            } else {
                failure = encoded.error().message;
            }
        } else {
            failure = error->message;
        }
        vorpa_error_free(error);
    } else {
        failure = std::move(outcome.broken);
    }
    if (failure) return fail_call(out, *failure);
    fill_buffer(out, bytes);
    return VORPA_OK;
}

// Decodes the arguments, one per parameter type, then the end of the input.
Result<std::vector<Value>> decode_arguments(const CHostFunction& function, const uint8_t* input,
                                            size_t len) {
    std::vector<Value> args;
    args.reserve(function.signature.params.size());
    WireReader reader(input, len);
    Result<void> read;
    for (const Type& param : function.signature.params) {
        Result<Value> arg = Value::decode(function.types->table, param, reader);
        if (!arg) {
            read = arg.take_error();
            break;
        }
        args.push_back(std::move(*arg));
    }
    if (read) read = reader.finish();
    if (!read) {
        for (const Value& arg : args)
            release_references(arg);
        return WireError{"the arguments are malformed: " + read.error().message};
    }
    return args;
}

int32_t dispatch_entry(uint64_t callback, const uint8_t* input, size_t len, vorpa_buffer* out) {
    const Acquired acquired = acquire(callback);
    CHostFunction* function = acquired.function;
    if (function == nullptr) return fail_call(out, function_not_live(callback));
    int32_t status = VORPA_FAILED;
    Result<std::vector<Value>> args = decode_arguments(*function, input, len);
    if (!args) {
        fail_call(out, args.error().message);
    } else {
        std::vector<const vorpa_value*> borrowed;
        borrowed.reserve(args->size());
        for (const Value& arg : *args)
            borrowed.push_back(as_c_value(arg));
        HostOutcome outcome = run(*acquired.implementation, borrowed.data(), borrowed.size());
        for (const Value& arg : *args)
            release_references(arg);
        status = answer(*function, std::move(outcome), out);
    }
    finish(callback, acquired);
    return status;
}

// Checks that `value` is of `type` as the encoder would.
Result<void> check_value(const TypeTable& table, const Type& type, const Value& value) {
    Bytes scratch;
    return Value::encode(scratch, table, type, value);
}

int32_t refuse(vorpa_error** error, std::string message) {
    *error = new_malformed_error(std::move(message));
    return VORPA_MALFORMED;
}

// A Host function value: f runs here, on the caller's values.
int32_t call_host(uint64_t id, const vorpa_value* const* args, size_t n, vorpa_value** result,
                  vorpa_error** error) {
    const Acquired acquired = acquire(id);
    CHostFunction* function = acquired.function;
    if (function == nullptr) return refuse(error, function_not_live(id));
    const TypeTable& table = function->types->table;
    const std::vector<Type>& params = function->signature.params;
    int32_t status = VORPA_MALFORMED;
    Result<void> checked;
    if (n != params.size()) {
        checked = WireError{count_mismatch(n, params.size())};
    }
    for (size_t i = 0; checked && i < n; ++i) {
        checked = check_value(table, params[i], as_value(args[i]));
    }
    if (!checked) {
        refuse(error, checked.error().message);
    } else {
        HostOutcome outcome = run(*acquired.implementation, args, n);
        if (outcome.result != nullptr) {
            checked =
                check_value(table, function->signature.returns.value, as_value(outcome.result));
            if (checked) {
                *result = outcome.result;
                status = VORPA_OK;
            } else {
                // f ran: the refusal must not read as a call that never happened.
                vorpa_value_free(outcome.result);
                *error = new_malformed_error("the result is malformed: " + checked.error().message);
                status = VORPA_RESULT_MALFORMED;
            }
        } else if (outcome.error != nullptr) {
            *error = outcome.error;
            status = VORPA_FAILED;
        } else {
            refuse(error, std::move(outcome.broken));
        }
    }
    finish(id, acquired);
    return status;
}

// A Lean function value: the closure behind its handle runs on the arguments' bytes, which
// lend their references; the result's handles are new and become the result value's.
int32_t call_lean(uint64_t handle, const vorpa_types& types, const Type& type,
                  const vorpa_value* const* args, size_t n, vorpa_value** result,
                  vorpa_error** error) {
    Bytes input;
    for (size_t i = 0; i < n; ++i) {
        Result<void> encoded = Value::encode(input, types.table, type.parts[i], as_value(args[i]));
        if (!encoded) return refuse(error, encoded.error().message);
    }
    Bytes type_bytes;
    type.encode(type_bytes);
    vorpa_buffer out{nullptr, 0, 0};
    const int32_t status = vorpa_closure_call(&types, handle, type_bytes.data(), type_bytes.size(),
                                              input.data(), input.size(), &out);
    std::string text;
    if (status == VORPA_OK) {
        WireReader reader(out.data, out.len);
        Result<Value> value = Value::decode(types.table, type.result(), reader);
        Result<void> whole = value ? reader.finish() : Result<void>(value.error());
        if (whole) {
            *result = new_c_value(std::move(*value));
            vorpa_buffer_free(&out);
            return VORPA_OK;
        }
        if (value) release_references(*value);
        *error = new_malformed_error("the result is malformed: " + whole.error().message);
        vorpa_buffer_free(&out);
        return VORPA_RESULT_MALFORMED;
    } else {
        text.assign(reinterpret_cast<const char*>(out.data), out.len);
    }
    vorpa_buffer_free(&out);
    return refuse(error, std::move(text));
}

}  // namespace

void retain_c_host_function(uint64_t id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.functions.find(id);
    if (found == r.functions.end()) runtime::lean_internal_panic(function_not_live(id).c_str());
    ++found->second->references;
}

void release_c_host_function(uint64_t id) {
    Registry& r = registry();
    std::unique_ptr<CHostFunction> dead;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto found = r.functions.find(id);
        if (found == r.functions.end()) runtime::lean_internal_panic(function_not_live(id).c_str());
        if (--found->second->references != 0) return;
        dead = std::move(found->second);
        r.functions.erase(found);
    }
    // Every call has finished: the function was its last holder.
    drop_implementation(dead->current);
}

bool slot_installed(const uint64_t* slot) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.functions.count(*slot) != 0;
}

}  // namespace vorpa::wire

using namespace vorpa::wire;

// The signature and its Lean types are the generated code's, which the tool wrote: a signature
// that does not read back, or that a C function cannot serve, is an internal panic.
namespace {

// The signature and its Lean types are the generated code's, which the tool wrote: a signature
// that does not read back, or that a C function cannot serve, is an internal panic.
HostSignature checked_signature(const vorpa_types* types, const uint8_t* sig, size_t sig_len,
                                const char* const* lean_types, size_t n_lean_types,
                                vorpa_function f) {
    Result<HostSignature> signature = HostSignature::decode(sig, sig_len);
    if (signature) signature = signature->instantiate({});
    Result<void> valid = signature ? Result<void>() : Result<void>(signature.error());
    if (valid && lean_types != nullptr) {
        valid = signature->hold_lean_types(lean_types, n_lean_types);
    }
    if (valid) valid = signature->validate(types != nullptr ? types->table : no_types().table);
    if (valid && signature->returns.kind == ReturnsKind::Async) {
        valid = WireError{"a host function cannot return an async program"};
    }
    if (valid && f == nullptr) valid = WireError{"no function"};
    if (!valid) {
        const std::string message = "invalid C host function: " + valid.error().message;
        vorpa::runtime::lean_internal_panic(message.c_str());
    }
    return std::move(*signature);
}

}  // namespace

extern "C" uint64_t vorpa_host_function_new_held(const vorpa_types* types, const uint8_t* sig,
                                                 size_t sig_len, const char* const* lean_types,
                                                 size_t n_lean_types, vorpa_function f, void* ctx,
                                                 vorpa_drop drop) {
    return register_function(
        types, checked_signature(types, sig, sig_len, lean_types, n_lean_types, f), f, ctx, drop);
}

extern "C" uint64_t vorpa_host_function_install(uint64_t* slot, const vorpa_types* types,
                                                const uint8_t* sig, size_t sig_len,
                                                const char* const* lean_types, size_t n_lean_types,
                                                vorpa_function f, void* ctx, vorpa_drop drop) {
    if (slot == nullptr) usage_panic("vorpa_host_function_install", "`slot` is NULL");
    return install_function(slot, types,
                            checked_signature(types, sig, sig_len, lean_types, n_lean_types, f), f,
                            ctx, drop);
}

extern "C" uint64_t vorpa_host_function_new(const vorpa_types* types, const uint8_t* sig,
                                            size_t sig_len, vorpa_function f, void* ctx,
                                            vorpa_drop drop) {
    return vorpa_host_function_new_held(types, sig, sig_len, nullptr, 0, f, ctx, drop);
}

// Null for a type that is no function type, for a null function and for a list of Lean types
// of another length than the type's handle places, as accessors answer a value of another kind.
extern "C" vorpa_value* vorpa_value_function_held(const vorpa_type* fn_type,
                                                  const char* const* lean_types,
                                                  size_t n_lean_types, vorpa_function f, void* ctx,
                                                  vorpa_drop drop) {
    if (fn_type == nullptr || f == nullptr) return nullptr;
    Type type = fn_type->type;
    if (type.tag != TypeTag::Function || type.arity() == 0 || type.arity() > kMaxFunctionArity) {
        return nullptr;
    }
    if (lean_types != nullptr && !hold_type_lean_types(type, lean_types, n_lean_types)) {
        return nullptr;
    }
    Value value;
    value.kind = ValueKind::Function;
    value.function = FunctionKind::Host;
    Bytes expression;
    type.encode(expression);
    value.bytes.assign(expression.begin(), expression.end());
    value.lean_types = handle_lean_types(type);
    HostSignature signature;
    signature.params.assign(type.parts.begin(), type.parts.end() - 1);
    signature.returns = Returns::plain(type.result());
    value.bits = register_function(fn_type->types, std::move(signature), f, ctx, drop);
    return new_c_value(std::move(value));
}

extern "C" vorpa_value* vorpa_value_function(const vorpa_type* fn_type, vorpa_function f, void* ctx,
                                             vorpa_drop drop) {
    return vorpa_value_function_held(fn_type, nullptr, 0, f, ctx, drop);
}

extern "C" int32_t vorpa_value_call(const vorpa_value* f, const vorpa_type* fn_type,
                                    const vorpa_value* const* args, size_t n, vorpa_value** result,
                                    vorpa_error** error) {
    require_answer_pointer(result, "vorpa_value_call", "result", "the result");
    require_answer_pointer(error, "vorpa_value_call", "error", "an error");
    if (f == nullptr) return refuse(error, "the function is NULL");
    if (fn_type == nullptr) return refuse(error, "the function type is NULL");
    if (const size_t position = first_null(args, n)) return refuse(error, null_argument(position));
    const Type& type = fn_type->type;
    if (type.tag != TypeTag::Function || type.arity() == 0) {
        return refuse(error, "a call needs a function type, not " + type_text(type));
    }
    const Value& function = as_value(f);
    if (function.kind != ValueKind::Function) {
        return refuse(error,
                      "a value " + value_text(function) + " is not of type " + type_text(type));
    }
    if (function.function == FunctionKind::Host) {
        return call_host(function.bits, args, n, result, error);
    }
    if (n != type.arity()) {
        return refuse(error, count_mismatch(n, type.arity()));
    }
    Result<void> held = check_handle_type(function, type);
    if (!held) return refuse(error, held.error().message);
    // The arguments are checked, and the result read, by the Lean types the closure was read
    // with, which a type the host built does not know.
    Type typed = type;
    hold_handle_lean_types(typed, function.lean_types);
    return call_lean(function.bits, fn_type->types != nullptr ? *fn_type->types : no_types(), typed,
                     args, n, result, error);
}

/*
 * Turns a host callback into a Lean closure. wrap_host_function copies the parameter and result
 * types into a HostFunction, wraps that in an external object and stores it as the closure's one
 * fixed argument. The closure's code is the trampoline for its arity. When Lean applies the
 * closure, the trampoline gathers the arguments and calls call_host_function, which encodes them,
 * dispatches to the host and decodes the answer. When the external object dies, its finalizer
 * hands the callback reference back to the host and deletes the HostFunction.
 */
#include "runtime/wire/host_function.h"

#include <array>
#include <string>
#include <utility>

#include "runtime/core/constructors.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/wire/host_entry.h"
#include "runtime/wire/reader.h"
#include "runtime/wire/value_codec.h"

namespace vorpa::wire {
namespace {

void host_function_finalize(void* data) {
    auto* function = static_cast<HostFunction*>(data);
    host_release(function->callback);
    delete function;
}

void host_function_foreach(void*, runtime::ObjectVisitor, void*) {
    // A HostFunction holds no Lean values.
}

const runtime::ExternalClass host_function_class{host_function_finalize, host_function_foreach};

// The code of a host-function closure: the external object, then the k arguments, all owned.
template <class... Args>
vorpa_obj host_trampoline(vorpa_obj external, Args... args) {
    const vorpa_obj argv[] = {args...};
    const auto* function =
        static_cast<const HostFunction*>(runtime::as<runtime::ExternalObject>(external)->data);
    vorpa_obj result = call_host_function(*function, argv, sizeof...(Args));
    // The trampoline owns the external object just as it owns the arguments, so it releases it
    // once the call has returned.
    vorpa_dec(external);
    return result;
}

template <size_t>
using Arg = vorpa_obj;

template <size_t... I>
constexpr void* trampoline_of(std::index_sequence<I...>) {
    // Each index only adds one to the count: Arg<I> is always vorpa_obj, so a sequence of k
    // indices yields a trampoline taking the external object plus k vorpa_obj arguments.
    return reinterpret_cast<void*>(&host_trampoline<Arg<I>...>);
}

template <size_t... K>
std::array<void*, kMaxFunctionArity> trampoline_table(std::index_sequence<K...>) {
    // Entry K is built from K + 1 indices. For K = 2 that is host_trampoline with three vorpa_obj
    // arguments, stored as trampolines[2].
    return {trampoline_of(std::make_index_sequence<K + 1>())...};
}

// trampolines[k - 1] takes k arguments.
const std::array<void*, kMaxFunctionArity> trampolines =
    trampoline_table(std::make_index_sequence<kMaxFunctionArity>());

}  // namespace

vorpa_obj wrap_host_function(const TypeTable& types, uint64_t callback, const Type* params,
                             size_t n, const Type& result, bool counted) {
    if (n < 1 || n > kMaxFunctionArity) {
        runtime::lean_internal_panic(
            ("a host function with " + std::to_string(n) + " parameters").c_str());
    }
    // Without this retain, the release made by the finalizer would return a reference the runtime
    // never took.
    if (!counted) host_retain(callback);
    auto* function =
        new HostFunction{std::vector<Type>(params, params + n), result, &types, callback};
    vorpa_obj external = runtime::mk_external(&host_function_class, function);
    // The arity n + 1 counts the external object as the one fixed argument at slot 0. For n = 2
    // the closure has arity 3 and uses trampolines[1], which takes the external object plus 2
    // arguments.
    vorpa_obj closure = vorpa_alloc_closure(trampolines[n - 1], static_cast<uint32_t>(n + 1), 1);
    vorpa_closure_set(closure, 0, external);
    return closure;
}

vorpa_obj call_host_function(const HostFunction& function, const vorpa_obj* args, size_t n) {
    Bytes input;
    for (size_t i = 0; i < n; ++i) {
        // Only positions that have a parameter type are encoded. Every argument is released either
        // way, since the call owns all of them.
        if (i < function.params.size()) {
            encode_value(*function.types, function.params[i], args[i], input);
        }
        vorpa_dec(args[i]);
    }
    Result<HostBytes> answer = host_dispatch(function.callback, input.data(), input.size());
    if (!answer) {
        const std::string message =
            "a host function passed to Lean failed: " + answer.error().message;
        runtime::lean_internal_panic(message.c_str());
    }
    WireReader reader(answer->data(), answer->size());
    Result<vorpa_obj> value = decode_value(*function.types, function.result, reader, true);
    // If decoding failed, its error stands in for the finish check; otherwise any trailing bytes
    // make the answer malformed.
    Result<void> whole = value ? reader.finish() : Result<void>(value.error());
    if (!whole) {
        // A value already decoded when trailing bytes are found is released before the panic.
        if (value) vorpa_dec(*value);
        const std::string message =
            "a host function passed to Lean returned malformed data: " + whole.error().message;
        runtime::lean_internal_panic(message.c_str());
    }
    return *value;
}

}  // namespace vorpa::wire

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/core/closure.h"
#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {
namespace {

using Caller = vorpa_obj (*)(void* fun, const vorpa_obj* args);

template <size_t>
using Arg = vorpa_obj;

template <size_t... I>
vorpa_obj call_spread(void* fun, const vorpa_obj* args, std::index_sequence<I...>) {
    using Code = vorpa_obj (*)(Arg<I>...);
    return reinterpret_cast<Code>(fun)(args[I]...);
}

template <size_t K>
vorpa_obj call_with(void* fun, const vorpa_obj* args) {
    return call_spread(fun, args, std::make_index_sequence<K>{});
}

template <size_t... K>
constexpr std::array<Caller, sizeof...(K)> make_callers(std::index_sequence<K...>) {
    return {{&call_with<K + 1>...}};
}

// kCallers[k - 1] calls code of arity k.
constexpr auto kCallers = make_callers(std::make_index_sequence<VORPA_CLOSURE_MAX_ARGS>{});

vorpa_closure_object* as_closure(vorpa_obj o) {
    return reinterpret_cast<vorpa_closure_object*>(o);
}

// The arguments of one call, laid out in order: inside the frame up to
// VORPA_CLOSURE_MAX_ARGS, else in a block of exactly `arity` slots.
class ArgumentVector {
  public:
    explicit ArgumentVector(size_t arity)
        : slots_(arity <= VORPA_CLOSURE_MAX_ARGS ? inline_slots_ : allocate(arity)) {}
    ~ArgumentVector() {
        if (slots_ != inline_slots_) std::free(slots_);
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    vorpa_obj* slots() { return slots_; }

  private:
    static vorpa_obj* allocate(size_t arity) {
        void* block = std::malloc(arity * sizeof(vorpa_obj));
        if (block == nullptr) lean_internal_panic_out_of_memory();
        return static_cast<vorpa_obj*>(block);
    }

    vorpa_obj inline_slots_[VORPA_CLOSURE_MAX_ARGS];
    vorpa_obj* slots_;
};

// Copies the fixed arguments of a closure that stays alive, each with one more reference.
void copy_fixed_counted(const vorpa_closure_object* c, vorpa_obj* out) {
    for (size_t i = 0; i < c->num_fixed; ++i) {
        vorpa_inc(c->objs[i]);
        out[i] = c->objs[i];
    }
}

// Fewer arguments than the code takes: a closure that holds them all. The fixed arguments of
// an exclusive f move over; a shared f keeps its own.
vorpa_obj apply_partially(vorpa_obj f, const vorpa_obj* args, size_t n) {
    const vorpa_closure_object* c = as_closure(f);
    const size_t fixed = c->num_fixed;
    vorpa_obj result = vorpa_alloc_closure(c->fun, c->arity, static_cast<uint32_t>(fixed + n));
    vorpa_obj* slots = as_closure(result)->objs;
    if (vorpa_is_exclusive(f)) {
        std::memcpy(slots, c->objs, fixed * sizeof(vorpa_obj));
        vorpa_free_object(f);
    } else {
        copy_fixed_counted(c, slots);
        vorpa_dec_ref(f);
    }
    // No arguments may come as no array at all.
    if (n > 0) std::memcpy(slots + fixed, args, n * sizeof(vorpa_obj));
    return result;
}

// Calls code of arity F + sizeof...(Args) with the F values at `fixed` followed by `args`.
template <size_t F, typename... Args, size_t... I>
vorpa_obj call_fixed_spread(void* fun, const vorpa_obj* fixed, std::index_sequence<I...>,
                            Args... args) {
    using Code = vorpa_obj (*)(Arg<I>..., Args...);
    return reinterpret_cast<Code>(fun)(fixed[I]..., args...);
}

template <size_t F, typename... Args>
vorpa_obj call_fixed_then(void* fun, const vorpa_obj* fixed, Args... args) {
    return call_fixed_spread<F>(fun, fixed, std::make_index_sequence<F>{}, args...);
}

template <typename... Args>
using FixedCaller = vorpa_obj (*)(void*, const vorpa_obj*, Args...);

template <typename... Args, size_t... F>
constexpr auto make_fixed_callers(std::index_sequence<F...>) {
    return std::array<FixedCaller<Args...>, sizeof...(F)>{{&call_fixed_then<F, Args...>...}};
}

// kFixedCallers<Args...>[f] calls code with f fixed arguments followed by Args.
template <typename... Args>
constexpr auto kFixedCallers = make_fixed_callers<Args...>(
    std::make_index_sequence<VORPA_CLOSURE_MAX_ARGS - sizeof...(Args) + 1>{});

// Calls the code of a closure that outlives the reference given up (counted by this thread
// and referenced elsewhere, or persistent) with its F fixed arguments, each with one more
// reference, followed by `args`. The reference is dropped before the call, so that the
// call is the last thing done: a tail call, with no frame to keep.
template <size_t F, typename... Args, size_t... I>
vorpa_obj call_outliving_spread(vorpa_obj f, std::index_sequence<I...>, Args... args) {
    const vorpa_closure_object* c = as_closure(f);
    using Code = vorpa_obj (*)(Arg<I>..., Args...);
    const auto code = reinterpret_cast<Code>(c->fun);
    (vorpa_inc(c->objs[I]), ...);
    const int32_t rc = vorpa_get_rc(f);
    if (rc > 1) VORPA_STORE_RELAXED_I32(&f->rc, rc - 1);
    return code(c->objs[I]..., args...);
}

template <size_t F, typename... Args>
vorpa_obj call_outliving(vorpa_obj f, Args... args) {
    return call_outliving_spread<F>(f, std::make_index_sequence<F>{}, args...);
}

template <typename... Args>
using OutlivingCaller = vorpa_obj (*)(vorpa_obj, Args...);

template <typename... Args, size_t... F>
constexpr auto make_outliving_callers(std::index_sequence<F...>) {
    return std::array<OutlivingCaller<Args...>, sizeof...(F)>{{&call_outliving<F, Args...>...}};
}

// kOutlivingCallers<Args...>[f] calls a closure with f fixed arguments that outlives the call.
template <typename... Args>
constexpr auto kOutlivingCallers = make_outliving_callers<Args...>(
    std::make_index_sequence<VORPA_CLOSURE_MAX_ARGS - sizeof...(Args) + 1>{});

// Calls a closure that `args` complete and that dies with this reference or is shared
// between threads: the code is called, then the closure released. An exclusive closure
// hands its fixed arguments to the call and is freed without touching them.
template <typename... Args>
[[gnu::noinline]] vorpa_obj apply_exact_releasing(vorpa_obj f, Args... args) {
    const vorpa_closure_object* c = as_closure(f);
    const size_t fixed = c->num_fixed;
    const auto call = kFixedCallers<Args...>[fixed];
    if (vorpa_is_exclusive(f)) {
        vorpa_obj result = call(c->fun, c->objs, args...);
        vorpa_free_object(f);
        return result;
    }
    for (size_t i = 0; i < fixed; ++i)
        vorpa_inc(c->objs[i]);
    vorpa_obj result = call(c->fun, c->objs, args...);
    vorpa_dec_ref(f);
    return result;
}

// Calls a closure that `args` complete, whose arity is at most VORPA_CLOSURE_MAX_ARGS: one
// indirect call with the fixed arguments read in place. A closure that outlives the
// reference (the common case of a closure kept in a structure or a persistent one) loses
// it before the call; code without fixed arguments is called directly.
template <typename... Args>
[[gnu::always_inline]] inline vorpa_obj apply_exact(vorpa_obj f, Args... args) {
    const vorpa_closure_object* c = as_closure(f);
    const int32_t rc = vorpa_get_rc(f);
    if (VORPA_LIKELY(rc > 1 || rc == 0)) {
        const size_t fixed = c->num_fixed;
        if (fixed == 0) {
            const auto code = reinterpret_cast<vorpa_obj (*)(Args...)>(c->fun);
            if (rc > 1) VORPA_STORE_RELAXED_I32(&f->rc, rc - 1);
            return code(args...);
        }
        return kOutlivingCallers<Args...>[fixed](f, args...);
    }
    return apply_exact_releasing(f, args...);
}

template <typename... Args>
vorpa_obj apply_args(vorpa_obj f, Args... args);

// Over-application where the code takes T of the arguments, T known at compile time: the
// closure is called without a second arity check, and what it returns is applied to the rest.
// The arguments stay values, indexed at compile time, so none passes through memory.
template <size_t T, size_t... I, size_t... J, typename... Args>
vorpa_obj apply_split(vorpa_obj f, std::index_sequence<I...>, std::index_sequence<J...>,
                      Args... args) {
    const vorpa_obj all[] = {args...};
    vorpa_obj g = apply_exact(f, all[I]...);
    return apply_args(g, all[T + J]...);
}

template <size_t T, typename... Args>
vorpa_obj apply_split_at(vorpa_obj f, Args... args) {
    return apply_split<T>(f, std::make_index_sequence<T>{},
                          std::make_index_sequence<sizeof...(Args) - T>{}, args...);
}

template <typename... Args>
using SplitCaller = vorpa_obj (*)(vorpa_obj, Args...);

template <typename... Args, size_t... T>
constexpr auto make_split_callers(std::index_sequence<T...>) {
    return std::array<SplitCaller<Args...>, sizeof...(T)>{{&apply_split_at<T + 1, Args...>...}};
}

// kSplitCallers<Args...>[t - 1] over-applies code that takes t of the arguments.
template <typename... Args>
constexpr auto kSplitCallers =
    make_split_callers<Args...>(std::make_index_sequence<sizeof...(Args) - 1>{});

// The general path of application, kept out of line so that the paths in registers need no
// array in their frame.
template <typename... Args>
[[gnu::noinline]] vorpa_obj apply_through_array(vorpa_obj f, Args... args) {
    const vorpa_obj all[] = {args...};
    return apply_n(f, all, sizeof...(Args));
}

// Application with the arguments in registers: when they complete the closure, one arity
// check and one indirect call with the fixed arguments in front; with surplus arguments, the
// same for the ones the code takes and then for the rest; otherwise the general path.
template <typename... Args>
vorpa_obj apply_args(vorpa_obj f, Args... args) {
    constexpr size_t n = sizeof...(Args);
    if (VORPA_LIKELY(!vorpa_is_scalar(f))) {
        const vorpa_closure_object* c = as_closure(f);
        const size_t arity = c->arity;
        // The arguments the code takes beyond the fixed ones.
        const size_t taken = arity - c->num_fixed;
        if (VORPA_LIKELY(arity <= VORPA_CLOSURE_MAX_ARGS)) {
            if (VORPA_LIKELY(taken == n)) return apply_exact(f, args...);
            if constexpr (n > 1) {
                // 0 < taken < n in one comparison: a closure whose fixed arguments reach its
                // arity makes taken - 1 wrap.
                if (taken - 1 < n - 1) return kSplitCallers<Args...>[taken - 1](f, args...);
            }
        }
    }
    return apply_through_array(f, args...);
}

}  // namespace

vorpa_obj call_closure_fn(void* fun, const vorpa_obj* args, size_t k) {
    if (VORPA_UNLIKELY(k == 0)) lean_internal_panic_unreachable();
    if (k <= VORPA_CLOSURE_MAX_ARGS) return kCallers[k - 1](fun, args);
    using Code = vorpa_obj (*)(vorpa_obj*);
    return reinterpret_cast<Code>(fun)(const_cast<vorpa_obj*>(args));
}

// Surplus arguments loop instead of recursing, so a long chain of over-applications needs
// no deeper stack.
vorpa_obj apply_n(vorpa_obj f, const vorpa_obj* args, size_t n) {
    for (;;) {
        if (vorpa_is_scalar(f)) {
            for (size_t i = 0; i < n; ++i)
                vorpa_dec(args[i]);
            return f;
        }
        const vorpa_closure_object* c = as_closure(f);
        const size_t arity = c->arity;
        const size_t fixed = c->num_fixed;
        const size_t total = fixed + n;
        if (total < arity) return apply_partially(f, args, n);

        ArgumentVector vector(arity);
        vorpa_obj* slots = vector.slots();
        if (total == arity) {
            // An exclusive closure hands its fixed arguments to the call and is freed
            // without touching them.
            const bool unique = vorpa_is_exclusive(f) && arity <= VORPA_CLOSURE_MAX_ARGS;
            if (unique) {
                std::memcpy(slots, c->objs, fixed * sizeof(vorpa_obj));
            } else {
                copy_fixed_counted(c, slots);
            }
            std::memcpy(slots + fixed, args, n * sizeof(vorpa_obj));
            vorpa_obj result = call_closure_fn(c->fun, slots, arity);
            if (unique) {
                vorpa_free_object(f);
            } else {
                vorpa_dec_ref(f);
            }
            return result;
        }

        // More arguments than the code takes: call it with the first ones, then apply what
        // it returns to the rest.
        const size_t taken = arity - fixed;
        copy_fixed_counted(c, slots);
        std::memcpy(slots + fixed, args, taken * sizeof(vorpa_obj));
        vorpa_obj result = call_closure_fn(c->fun, slots, arity);
        vorpa_dec_ref(f);
        f = result;
        args += taken;
        n -= taken;
    }
}

}  // namespace vorpa::runtime

using vorpa::runtime::apply_args;
using vorpa::runtime::apply_n;

extern "C" vorpa_obj vorpa_apply_1(vorpa_obj f, vorpa_obj a1) {
    return apply_args(f, a1);
}

extern "C" vorpa_obj vorpa_apply_2(vorpa_obj f, vorpa_obj a1, vorpa_obj a2) {
    return apply_args(f, a1, a2);
}

extern "C" vorpa_obj vorpa_apply_3(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3) {
    return apply_args(f, a1, a2, a3);
}

extern "C" vorpa_obj vorpa_apply_4(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                   vorpa_obj a4) {
    return apply_args(f, a1, a2, a3, a4);
}

extern "C" vorpa_obj vorpa_apply_5(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                   vorpa_obj a4, vorpa_obj a5) {
    return apply_args(f, a1, a2, a3, a4, a5);
}

extern "C" vorpa_obj vorpa_apply_6(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                   vorpa_obj a4, vorpa_obj a5, vorpa_obj a6) {
    return apply_args(f, a1, a2, a3, a4, a5, a6);
}

extern "C" vorpa_obj vorpa_apply_7(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                   vorpa_obj a4, vorpa_obj a5, vorpa_obj a6, vorpa_obj a7) {
    return apply_args(f, a1, a2, a3, a4, a5, a6, a7);
}

extern "C" vorpa_obj vorpa_apply_8(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                   vorpa_obj a4, vorpa_obj a5, vorpa_obj a6, vorpa_obj a7,
                                   vorpa_obj a8) {
    return apply_args(f, a1, a2, a3, a4, a5, a6, a7, a8);
}

extern "C" vorpa_obj vorpa_apply_9(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                   vorpa_obj a4, vorpa_obj a5, vorpa_obj a6, vorpa_obj a7,
                                   vorpa_obj a8, vorpa_obj a9) {
    return apply_args(f, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

extern "C" vorpa_obj vorpa_apply_10(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                    vorpa_obj a4, vorpa_obj a5, vorpa_obj a6, vorpa_obj a7,
                                    vorpa_obj a8, vorpa_obj a9, vorpa_obj a10) {
    return apply_args(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
}

extern "C" vorpa_obj vorpa_apply_11(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                    vorpa_obj a4, vorpa_obj a5, vorpa_obj a6, vorpa_obj a7,
                                    vorpa_obj a8, vorpa_obj a9, vorpa_obj a10, vorpa_obj a11) {
    return apply_args(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
}

extern "C" vorpa_obj vorpa_apply_12(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                    vorpa_obj a4, vorpa_obj a5, vorpa_obj a6, vorpa_obj a7,
                                    vorpa_obj a8, vorpa_obj a9, vorpa_obj a10, vorpa_obj a11,
                                    vorpa_obj a12) {
    return apply_args(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12);
}

extern "C" vorpa_obj vorpa_apply_13(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                    vorpa_obj a4, vorpa_obj a5, vorpa_obj a6, vorpa_obj a7,
                                    vorpa_obj a8, vorpa_obj a9, vorpa_obj a10, vorpa_obj a11,
                                    vorpa_obj a12, vorpa_obj a13) {
    return apply_args(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13);
}

extern "C" vorpa_obj vorpa_apply_14(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                    vorpa_obj a4, vorpa_obj a5, vorpa_obj a6, vorpa_obj a7,
                                    vorpa_obj a8, vorpa_obj a9, vorpa_obj a10, vorpa_obj a11,
                                    vorpa_obj a12, vorpa_obj a13, vorpa_obj a14) {
    return apply_args(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14);
}

extern "C" vorpa_obj vorpa_apply_15(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                    vorpa_obj a4, vorpa_obj a5, vorpa_obj a6, vorpa_obj a7,
                                    vorpa_obj a8, vorpa_obj a9, vorpa_obj a10, vorpa_obj a11,
                                    vorpa_obj a12, vorpa_obj a13, vorpa_obj a14, vorpa_obj a15) {
    return apply_args(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
}

extern "C" vorpa_obj vorpa_apply_16(vorpa_obj f, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                    vorpa_obj a4, vorpa_obj a5, vorpa_obj a6, vorpa_obj a7,
                                    vorpa_obj a8, vorpa_obj a9, vorpa_obj a10, vorpa_obj a11,
                                    vorpa_obj a12, vorpa_obj a13, vorpa_obj a14, vorpa_obj a15,
                                    vorpa_obj a16) {
    return apply_args(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16);
}

extern "C" vorpa_obj vorpa_apply_m(vorpa_obj f, size_t n, const vorpa_obj* args) {
    return apply_n(f, args, n);
}

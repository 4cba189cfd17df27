/* C host functions through the C value API: made with vorpa_host_function_new and
 * vorpa_value_function, called by hand-written shims and entries that take the steps
 * generated code takes, over C functions standing for Lean code; and vorpa_value_call on
 * function values of both kinds.
 *
 * Without arguments it runs the checks that end normally. Modes:
 *   lean-thread     Lean code calls a function value on a thread of its own
 *   reinstalls      an operation is installed again and again while threads call it
 *   forks           children forked while threads call host functions call them too
 *   not-installed   an installer's operation was never installed (the process ends)
 *   value-failed    a value operation's C function fails (the process ends)
 *   own-host        the host installed its own entry points first (the process ends)
 *   held-operation  a value operation answers a handle of another Lean type (the process ends)
 *   held-function   a function value does, called by Lean code (the process ends)
 */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tests/runtime/wire/demo_program.h"

/* Host signatures: (UInt32, UInt32) -> UInt32; String -> IO String; String -> EIO UInt32
 * UInt32. */
static const uint8_t sig_add[] = {0, 0, 0, 0, 2, 0, 0, 0, 5, 5, 0, 5};
static const uint8_t sig_greet[] = {0, 0, 0, 0, 1, 0, 0, 0, 16, 1, 16};
static const uint8_t sig_count[] = {0, 0, 0, 0, 1, 0, 0, 0, 16, 2, 5, 5};
/* Opaque -> Opaque. */
static const uint8_t sig_keep[] = {0, 0, 0, 0, 1, 0, 0, 0, 28, 0, 28};
/* (UInt32 -> UInt32, UInt32) -> UInt32 and () -> UInt32 -> UInt32. */
static const uint8_t sig_apply[] = {0, 0, 0, 0, 2, 0, 0, 0, 25, 1, 0, 0, 0, 5, 5, 5, 0, 5};
static const uint8_t sig_echo_fn[] = {0, 0, 0, 0, 1,  0, 0, 0, 25, 1, 0, 0,
                                      0, 5, 5, 0, 25, 1, 0, 0, 0,  5, 5};
static const uint8_t sig_adder[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 25, 1, 0, 0, 0, 5, 5};

/* UInt32 -> Opaque; UInt32 -> IO Opaque; () -> (Opaque -> UInt32); (UInt32 -> Opaque) -> Unit.
 * Their handles are thunks, made by make (demo_program.h): Thunk Nat and Thunk String share the
 * wire type. */
static const uint8_t sig_thunk[] = {0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 28};
static const uint8_t sig_thunk_io[] = {0, 0, 0, 0, 1, 0, 0, 0, 5, 1, 28};
static const uint8_t sig_thunk_taker[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 25, 1, 0, 0, 0, 28, 5};
static const uint8_t sig_force_with[] = {0, 0, 0, 0, 1, 0, 0, 0, 25, 1,
                                         0, 0, 0, 5, 28, 0, 17};
static const uint8_t t_fn_thunk[] = {25, 1, 0, 0, 0, 5, 28};
static const char* const thunk_nat[] = {"Thunk Nat"};
static const char* const thunk_string[] = {"Thunk String"};

/* ----- the host's C functions ----- */

struct counter {
    int calls;
    int drops;
};

static void drop_counter(void* ctx) {
    __atomic_add_fetch(&((struct counter*)ctx)->drops, 1, __ATOMIC_SEQ_CST);
}

/* a + b, failing with "overflow" when the sum wraps. */
static int32_t host_add(void* ctx, const vorpa_value* const* args, size_t n, vorpa_value** result,
                        vorpa_error** error) {
    struct counter* c = ctx;
    __atomic_add_fetch(&c->calls, 1, __ATOMIC_SEQ_CST);
    const uint32_t a = vorpa_value_get_uint32(args[0]);
    const uint32_t b = n > 1 ? vorpa_value_get_uint32(args[1]) : 1;
    if ((uint32_t)(a + b) < a) {
        *error = vorpa_error_io("overflow");
        return VORPA_FAILED;
    }
    *result = vorpa_value_uint32(a + b);
    return VORPA_OK;
}

/* "fail" fails with an IO error, "wrong" answers a UInt32, "none" forgets its result. */
static int32_t host_greet(void* ctx, const vorpa_value* const* args, size_t n, vorpa_value** result,
                          vorpa_error** error) {
    (void)ctx;
    (void)n;
    const char* s = vorpa_value_get_string(args[0], NULL);
    if (strcmp(s, "fail") == 0) {
        *error = vorpa_error_io("disk full");
        return VORPA_FAILED;
    }
    if (strcmp(s, "wrong") == 0) {
        *result = vorpa_value_uint32(5);
        return VORPA_OK;
    }
    if (strcmp(s, "none") == 0) return VORPA_OK;
    *result = vorpa_value_cstring("hello");
    return VORPA_OK;
}

/* Fails with the length of its argument as the error value. */
static int32_t host_count(void* ctx, const vorpa_value* const* args, size_t n, vorpa_value** result,
                          vorpa_error** error) {
    (void)ctx;
    (void)n;
    (void)result;
    size_t len = 0;
    vorpa_value_get_string(args[0], &len);
    *error = vorpa_error_from_value(vorpa_value_uint32((uint32_t)len));
    return VORPA_FAILED;
}

/* Gives back a copy of its argument, whose handle is new. */
static int32_t host_keep(void* ctx, const vorpa_value* const* args, size_t n, vorpa_value** result,
                         vorpa_error** error) {
    (void)ctx;
    (void)n;
    (void)error;
    *result = vorpa_value_clone(args[0]);
    return VORPA_OK;
}

/* Answers a copy of the value its context holds. */
static int32_t host_hand_back(void* ctx, const vorpa_value* const* args, size_t n,
                              vorpa_value** result, vorpa_error** error) {
    (void)args;
    (void)n;
    (void)error;
    *result = vorpa_value_clone(ctx);
    return VORPA_OK;
}

/* Answers 1, whatever it is given. */
static int32_t host_one(void* ctx, const vorpa_value* const* args, size_t n, vorpa_value** result,
                        vorpa_error** error) {
    (void)ctx;
    (void)args;
    (void)n;
    (void)error;
    *result = vorpa_value_uint32(1);
    return VORPA_OK;
}

/* ----- the Lean code: shims of host operations and entries ----- */

static uint32_t shim_add(uint64_t callback, uint32_t a, uint32_t b) {
    vorpa_hostcall* call = vorpa_hostcall_begin(types, callback, "Demo.add");
    vorpa_obj x = vorpa_box_uint32(a), y = vorpa_box_uint32(b);
    vorpa_hostcall_write(call, x, t_u32, sizeof t_u32);
    vorpa_hostcall_write(call, y, t_u32, sizeof t_u32);
    vorpa_dec(x);
    vorpa_dec(y);
    vorpa_obj r = vorpa_hostcall_finish(call, t_u32, sizeof t_u32);
    const uint32_t sum = vorpa_unbox_uint32(r);
    vorpa_dec(r);
    return sum;
}

static vorpa_obj shim_string(uint64_t callback, const char* text, bool eio) {
    vorpa_hostcall* call = vorpa_hostcall_begin(types, callback, "Demo.op");
    vorpa_obj s = mk_string(text);
    vorpa_hostcall_write(call, s, t_string, sizeof t_string);
    vorpa_dec(s);
    if (eio) return vorpa_hostcall_finish_eio(call, t_u32, sizeof t_u32, t_u32, sizeof t_u32);
    return vorpa_hostcall_finish_io(call, t_string, sizeof t_string);
}

/* The object the host gives back for `o` (owned). */
static vorpa_obj shim_keep(uint64_t callback, vorpa_obj o) {
    vorpa_hostcall* call = vorpa_hostcall_begin(types, callback, "Demo.keep");
    vorpa_hostcall_write(call, o, t_opaque, sizeof t_opaque);
    vorpa_dec(o);
    return vorpa_hostcall_finish(call, t_opaque, sizeof t_opaque);
}

/* The thunk the host gives for 1, as a value or from an IO operation (owned). */
static vorpa_obj shim_thunk(uint64_t callback, bool io) {
    vorpa_hostcall* call = vorpa_hostcall_begin(types, callback, "Demo.thunk");
    vorpa_obj one = vorpa_box_uint32(1);
    vorpa_hostcall_write(call, one, t_u32, sizeof t_u32);
    vorpa_dec(one);
    if (io) return vorpa_hostcall_finish_io(call, t_opaque, sizeof t_opaque);
    return vorpa_hostcall_finish(call, t_opaque, sizeof t_opaque);
}

static vorpa_obj thunk_value(vorpa_obj thunk) {
    vorpa_dec(thunk);
    return vorpa_box_uint32(1);
}

/* A Lean closure over a Thunk Nat. */
static int32_t call_thunk_taker(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_call_write(call, vorpa_alloc_closure((void*)thunk_value, 1, 0), t_fn_thunk,
                     sizeof t_fn_thunk);
    return vorpa_call_end(call, out);
}

/* Calls its function on 1 and drops the thunk. */
static int32_t call_force_with(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj f = vorpa_call_read(call, t_fn_thunk, sizeof t_fn_thunk);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(f);
        return vorpa_call_end(call, out);
    }
    vorpa_dec(vorpa_apply_1(f, vorpa_box_uint32(1)));
    vorpa_call_write(call, vorpa_box(0), t_unit, sizeof t_unit);
    return vorpa_call_end(call, out);
}

/* f x, with f a Lean closure (a host function's, here). */
static int32_t call_apply(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj f = vorpa_call_read(call, t_fn_u32, sizeof t_fn_u32);
    vorpa_obj x = vorpa_call_read(call, t_u32, sizeof t_u32);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(f);
        vorpa_dec(x);
        return vorpa_call_end(call, out);
    }
    vorpa_call_write(call, vorpa_apply_1(f, x), t_u32, sizeof t_u32);
    return vorpa_call_end(call, out);
}

/* Gives its function back: the host receives it as a Lean closure's handle. */
static int32_t call_echo_fn(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj f = vorpa_call_read(call, t_fn_u32, sizeof t_fn_u32);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(f);
        return vorpa_call_end(call, out);
    }
    vorpa_call_write(call, f, t_fn_u32, sizeof t_fn_u32);
    return vorpa_call_end(call, out);
}

static vorpa_obj add_ten(vorpa_obj x) {
    return vorpa_box_uint32(vorpa_unbox_uint32(x) + 10);
}

/* A Lean closure adding 10. */
static int32_t call_adder(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_call_write(call, vorpa_alloc_closure((void*)add_ten, 1, 0), t_fn_u32, sizeof t_fn_u32);
    return vorpa_call_end(call, out);
}

/* ----- helpers ----- */

static vorpa_type* fn_u32_type(void) {
    vorpa_type* u32 = vorpa_type_simple(VORPA_UINT32);
    const vorpa_type* params[] = {u32};
    vorpa_type* fn = vorpa_type_function(params, 1, u32);
    vorpa_type_free(u32);
    return fn;
}

/* Calls f with one UInt32 and expects `expected` back. */
static void expect_call(const vorpa_value* f, const vorpa_type* fn_type, uint32_t x,
                        uint32_t expected, int line) {
    vorpa_value* arg = vorpa_value_uint32(x);
    const vorpa_value* args[] = {arg};
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    const int32_t status = vorpa_value_call(f, fn_type, args, 1, &result, &error);
    if (status != VORPA_OK || vorpa_value_get_uint32(result) != expected) {
        fprintf(stderr, "line %d: status %d, %s\n", line, status,
                error != NULL ? vorpa_error_message(error) : "");
        ++failures;
    }
    vorpa_value_free(arg);
    if (result != NULL) vorpa_value_free(result);
    if (error != NULL) vorpa_error_free(error);
}
#define EXPECT_CALL(f, fn_type, x, expected) expect_call(f, fn_type, x, expected, __LINE__)

/* ----- checks ----- */

static int host_operations(void) {
    static struct counter adds;
    /* Ids count from 1. */
    const uint64_t add =
        vorpa_host_function_new(types, sig_add, sizeof sig_add, host_add, &adds, drop_counter);
    const uint64_t greet =
        vorpa_host_function_new(types, sig_greet, sizeof sig_greet, host_greet, NULL, NULL);
    const uint64_t count =
        vorpa_host_function_new(types, sig_count, sizeof sig_count, host_count, NULL, NULL);
    CHECK(add == 1 && greet == 2 && count == 3);

    CHECK(shim_add(add, 40, 2) == 42 && adds.calls == 1);

    struct {
        const char* argument;
        unsigned tag;
        const char* text;
    } greetings[] = {
        {"you", 0, "hello"},
        /* An IO error is the record with handle 0: a user error of its text. */
        {"fail", 1, "disk full"},
        /* A result of another type, or none, fails the operation with the reason. */
        {"wrong", 1, "a value UInt32(5) is not of type String"},
        {"none", 1, "the C host function returned no result"},
    };
    for (size_t i = 0; i < sizeof greetings / sizeof greetings[0]; ++i) {
        vorpa_obj r = shim_string(greet, greetings[i].argument, false);
        vorpa_obj payload = vorpa_ctor_get(r, 0);
        if (vorpa_obj_tag(r) != greetings[i].tag ||
            strcmp(string_bytes(payload), greetings[i].text) != 0) {
            fprintf(stderr, "greeting %zu: tag %u, %s\n", i, vorpa_obj_tag(r),
                    string_bytes(payload));
            ++failures;
        }
        vorpa_dec(r);
    }

    /* An EIO error value arrives as the error of the result. */
    vorpa_obj r = shim_string(count, "four", true);
    CHECK(vorpa_obj_tag(r) == 1 && vorpa_unbox_uint32(vorpa_ctor_get(r, 0)) == 4);
    vorpa_dec(r);

    /* The argument's handle is given up after the call, the result's handed to Lean, which
     * gets its own object back. */
    const uint64_t keep =
        vorpa_host_function_new(types, sig_keep, sizeof sig_keep, host_keep, NULL, NULL);
    vorpa_obj o = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(o, 0, mk_string("held"));
    vorpa_inc(o);
    vorpa_obj back = shim_keep(keep, o);
    CHECK(back == o);
    vorpa_dec(back);
    vorpa_dec(o);
    CHECK(adds.drops == 0);
    return failures;
}

static int function_values(void) {
    static struct counter incs;
    vorpa_type* fn_type = fn_u32_type();
    vorpa_value* inc = vorpa_value_function(fn_type, host_add, &incs, drop_counter);
    CHECK(vorpa_value_kind(inc) == VORPA_FUNCTION);

    /* Called directly, after its arguments are checked. */
    EXPECT_CALL(inc, fn_type, 41, 42);
    CHECK(incs.calls == 1);
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    vorpa_value* text = vorpa_value_cstring("x");
    const vorpa_value* wrong[] = {text, text};
    CHECK(vorpa_value_call(inc, fn_type, wrong, 2, &result, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED, "2 arguments for 1 parameters");
    CHECK(vorpa_value_call(inc, fn_type, wrong, 1, &result, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED, "a value String(\"x\") is not of type UInt32");
    CHECK(incs.calls == 1 && result == NULL);
    vorpa_value* max = vorpa_value_uint32(UINT32_MAX);
    const vorpa_value* overflow[] = {max};
    CHECK(vorpa_value_call(inc, fn_type, overflow, 1, &result, &error) == VORPA_FAILED);
    EXPECT_ERROR(error, VORPA_ERROR_IO, "overflow");
    CHECK(vorpa_value_call(text, fn_type, overflow, 1, &result, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "a value String(\"x\") is not of type Function {params: [UInt32], result: "
                 "UInt32}");
    /* No function, type or argument: refused, the function not called. */
    CHECK(vorpa_value_call(NULL, fn_type, overflow, 1, &result, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED, "the function is NULL");
    CHECK(vorpa_value_call(inc, NULL, overflow, 1, &result, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED, "the function type is NULL");
    const vorpa_value* none[] = {NULL};
    CHECK(vorpa_value_call(inc, fn_type, none, 1, &result, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "argument 1 is NULL: no value was made for it (a parse of text that is not a "
                 "number, or a constructor given NULL, returns NULL)");
    CHECK(incs.calls == 2 && result == NULL);

    /* Lent to Lean code, which calls it; the runtime's reference is gone with the call. */
    vorpa_value* seven = vorpa_value_uint32(7);
    const vorpa_value* apply_args[] = {inc, seven};
    CHECK(vorpa_invoke(types, call_apply, sig_apply, sizeof sig_apply, NULL, 0, apply_args, 2,
                       &result, &error) == VORPA_OK);
    CHECK(vorpa_value_get_uint32(result) == 8 && incs.calls == 3);
    vorpa_value_free(result);
    /* It holds the type it was made with: where Lean code wants a function of another type,
     * it is refused before Lean code runs. */
    const vorpa_value* force_args[] = {inc};
    CHECK(vorpa_invoke(types, call_force_with, sig_force_with, sizeof sig_force_with, NULL, 0,
                       force_args, 1, &result, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "a handle of type Function {params: [UInt32], result: UInt32} is not a value of "
                 "type Function {params: [UInt32], result: Opaque}");
    CHECK(incs.calls == 3 && result == NULL);

    /* Back from Lean it is a Lean closure over the host function; calling it crosses twice. */
    const vorpa_value* echo_args[] = {inc};
    vorpa_value* lean_inc = NULL;
    CHECK(vorpa_invoke(types, call_echo_fn, sig_echo_fn, sizeof sig_echo_fn, NULL, 0, echo_args, 1,
                       &lean_inc, &error) == VORPA_OK);
    EXPECT_CALL(lean_inc, fn_type, 1, 2);
    CHECK(incs.calls == 4);
    /* A refused Lean call leaves the closure's handle live. */
    CHECK(vorpa_value_call(lean_inc, fn_type, wrong, 1, &result, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED, "a value String(\"x\") is not of type UInt32");
    CHECK(vorpa_value_call(lean_inc, fn_type, wrong, 0, &result, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED, "0 arguments for 1 parameters");
    EXPECT_CALL(lean_inc, fn_type, 2, 3);

    /* A copy holds a reference of its own: drop runs once the last holder is gone. */
    vorpa_value* copy = vorpa_value_clone(inc);
    vorpa_value_free(inc);
    EXPECT_CALL(copy, fn_type, 3, 4);
    vorpa_value_free(copy);
    CHECK(incs.drops == 0);
    vorpa_value_free(lean_inc);
    CHECK(incs.drops == 1 && incs.calls == 6);

    /* A closure of Lean's own. */
    vorpa_value* adder = NULL;
    CHECK(vorpa_invoke(types, call_adder, sig_adder, sizeof sig_adder, NULL, 0, NULL, 0, &adder,
                       &error) == VORPA_OK);
    EXPECT_CALL(adder, fn_type, 5, 15);
    /* It holds its type: called as another, it is refused before Lean code runs. */
    vorpa_type* u64 = vorpa_type_simple(VORPA_UINT64);
    const vorpa_type* wide_params[] = {u64};
    vorpa_type* wide = vorpa_type_function(wide_params, 1, u64);
    vorpa_value* big = vorpa_value_uint64(5);
    const vorpa_value* big_args[] = {big};
    result = NULL;
    CHECK(vorpa_value_call(adder, wide, big_args, 1, &result, &error) == VORPA_MALFORMED);
    CHECK(result == NULL && error != NULL &&
          strcmp(vorpa_error_message(error),
                 "a handle of type Function {params: [UInt32], result: UInt32} is not a value of "
                 "type Function {params: [UInt64], result: UInt64}") == 0);
    vorpa_error_free(error);
    EXPECT_CALL(adder, fn_type, 6, 16);
    vorpa_value_free(big);
    vorpa_type_free(wide);
    vorpa_type_free(u64);
    vorpa_value_free(adder);

    vorpa_value_free(text);
    vorpa_value_free(max);
    vorpa_value_free(seven);
    vorpa_type_free(fn_type);
    return failures;
}

/* A thunk made by Lean code as the Lean type `held` (owned). */
static vorpa_value* make_thunk(const char* const* held) {
    vorpa_value* thunk = NULL;
    vorpa_error* error = NULL;
    CHECK(vorpa_invoke_held(types, call_make, sig_make, sizeof sig_make, held, 1, NULL, 0, NULL, 0,
                            &thunk, &error) == VORPA_OK);
    return thunk;
}

static vorpa_type* fn_thunk_type(void) {
    vorpa_type* u32 = vorpa_type_simple(VORPA_UINT32);
    vorpa_type* opaque = vorpa_type_simple(VORPA_OPAQUE);
    const vorpa_type* params[] = {u32};
    vorpa_type* fn = vorpa_type_function(params, 1, opaque);
    vorpa_type_free(u32);
    vorpa_type_free(opaque);
    return fn;
}

/* A host function declared with Lean types answers, and is given, handles of them only; a Lean
 * closure takes arguments of the Lean types it was read with, whatever the host's type says. */
static int held_handles(void) {
    vorpa_value* nat_thunk = make_thunk(thunk_nat);
    vorpa_value* string_thunk = make_thunk(thunk_string);
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;

    /* An IO operation's answer of another Lean type fails the operation with the reason. */
    const uint64_t io_op = vorpa_host_function_new_held(
        types, sig_thunk_io, sizeof sig_thunk_io, thunk_nat, 1, host_hand_back, string_thunk, NULL);
    vorpa_obj r = shim_thunk(io_op, true);
    CHECK(vorpa_obj_tag(r) == 1 &&
          strcmp(string_bytes(vorpa_ctor_get(r, 0)),
                 "a handle of type Thunk String is not a value of type Thunk Nat") == 0);
    vorpa_dec(r);
    const uint64_t fitting_op = vorpa_host_function_new_held(
        types, sig_thunk_io, sizeof sig_thunk_io, thunk_nat, 1, host_hand_back, nat_thunk, NULL);
    r = shim_thunk(fitting_op, true);
    CHECK(vorpa_obj_tag(r) == 0);
    vorpa_dec(r);

    /* A function value's answer, called from the host. */
    vorpa_type* fn_type = fn_thunk_type();
    vorpa_value* maker = vorpa_value_function_held(fn_type, thunk_nat, 1, host_hand_back,
                                                   string_thunk, NULL);
    vorpa_value* one = vorpa_value_uint32(1);
    const vorpa_value* one_arg[] = {one};
    CHECK(vorpa_value_call(maker, fn_type, one_arg, 1, &result, &error) ==
          VORPA_RESULT_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "the result is malformed: a handle of type Thunk String is not a value of type "
                 "Thunk Nat");
    CHECK(result == NULL);
    CHECK(vorpa_value_function_held(fn_type, thunk_nat, 0, host_hand_back, NULL, NULL) == NULL);

    /* Passed where Lean code wants a function of other thunks, it is refused. */
    const vorpa_value* maker_arg[] = {maker};
    CHECK(vorpa_invoke_held(types, call_force_with, sig_force_with, sizeof sig_force_with,
                            thunk_string, 1, NULL, 0, maker_arg, 1, &result,
                            &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "a handle of type Function {params: [UInt32], result: Opaque} over Thunk Nat is "
                 "not a value of type Function {params: [UInt32], result: Opaque} over Thunk "
                 "String");

    /* A Lean closure over a Thunk Nat, called through a type that knows no Lean type, and a
     * host function declared over one. */
    vorpa_value* takers[2] = {NULL, NULL};
    CHECK(vorpa_invoke_held(types, call_thunk_taker, sig_thunk_taker, sizeof sig_thunk_taker,
                            thunk_nat, 1, NULL, 0, NULL, 0, &takers[0], &error) == VORPA_OK);
    vorpa_type* opaque = vorpa_type_simple(VORPA_OPAQUE);
    vorpa_type* u32 = vorpa_type_simple(VORPA_UINT32);
    const vorpa_type* taker_params[] = {opaque};
    vorpa_type* taker_type = vorpa_type_function(taker_params, 1, u32);
    takers[1] = vorpa_value_function_held(taker_type, thunk_nat, 1, host_one, NULL, NULL);
    const vorpa_value* string_arg[] = {string_thunk};
    const vorpa_value* nat_arg[] = {nat_thunk};
    for (size_t i = 0; i < 2; ++i) {
        CHECK(vorpa_value_call(takers[i], taker_type, string_arg, 1, &result, &error) ==
              VORPA_MALFORMED);
        EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                     "a handle of type Thunk String is not a value of type Thunk Nat");
        CHECK(vorpa_value_call(takers[i], taker_type, nat_arg, 1, &result, &error) == VORPA_OK);
        CHECK(vorpa_value_get_uint32(result) == 1);
        vorpa_value_free(result);
        vorpa_value_free(takers[i]);
    }

    vorpa_type_free(taker_type);
    vorpa_type_free(u32);
    vorpa_type_free(opaque);
    vorpa_value_free(one);
    vorpa_value_free(maker);
    vorpa_type_free(fn_type);
    vorpa_value_free(nat_thunk);
    vorpa_value_free(string_thunk);
    return failures;
}

/* Lean code that keeps the function and calls it on a thread of its own. */
enum { kThreadCalls = 1000 };
static pthread_t lean_thread;

static void* lean_loop(void* closure) {
    for (uint32_t i = 0; i < kThreadCalls; ++i) {
        vorpa_inc(closure);
        vorpa_obj r = vorpa_apply_1(closure, vorpa_box_uint32(i));
        if (vorpa_unbox_uint32(r) != i + 1) fprintf(stderr, "wrong sum at %u\n", i);
        vorpa_dec(r);
    }
    vorpa_dec(closure);
    return NULL;
}

static int32_t call_spawn(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj f = vorpa_call_read(call, t_fn_u32, sizeof t_fn_u32);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(f);
        return vorpa_call_end(call, out);
    }
    vorpa_mark_mt(f);
    CHECK(pthread_create(&lean_thread, NULL, lean_loop, f) == 0);
    vorpa_call_write(call, vorpa_box(0), t_unit, sizeof t_unit);
    return vorpa_call_end(call, out);
}

static int lean_thread_calls(void) {
    static const uint8_t sig_spawn[] = {0, 0, 0, 0, 1, 0, 0, 0, 25, 1, 0, 0, 0, 5, 5, 0, 17};
    static struct counter incs;
    vorpa_type* fn_type = fn_u32_type();
    vorpa_value* inc = vorpa_value_function(fn_type, host_add, &incs, drop_counter);
    const vorpa_value* args[] = {inc};
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    CHECK(vorpa_invoke(types, call_spawn, sig_spawn, sizeof sig_spawn, NULL, 0, args, 1, &result,
                       &error) == VORPA_OK);
    vorpa_value_free(result);
    /* The host lets go while Lean still calls: the last reference goes on Lean's thread. */
    vorpa_value_free(inc);
    /* The host calls too, meanwhile, through an operation of its own. */
    static struct counter adds;
    const uint64_t add =
        vorpa_host_function_new(types, sig_add, sizeof sig_add, host_add, &adds, drop_counter);
    for (uint32_t i = 0; i < kThreadCalls; ++i)
        CHECK(shim_add(add, i, 1) == i + 1);
    pthread_join(lean_thread, NULL);
    CHECK(incs.calls == kThreadCalls && incs.drops == 1);
    CHECK(adds.calls == kThreadCalls && adds.drops == 0);
    vorpa_type_free(fn_type);
    return failures;
}

/* An installer's slot, installed again and again while other threads call its operation: every
 * call is right, and every replaced implementation is dropped once, after its last call. */
enum { kCallers = 4, kCalls = 2000, kInstalls = 2000 };
static uint64_t add_slot;
static uint64_t add_callback;

static void* call_adds(void* unused) {
    (void)unused;
    for (uint32_t i = 0; i < kCalls; ++i) CHECK(shim_add(add_callback, i, 1) == i + 1);
    return NULL;
}

static int reinstalls(void) {
    static struct counter adds;
    add_callback = vorpa_host_function_install(&add_slot, types, sig_add, sizeof sig_add, NULL, 0,
                                               host_add, &adds, drop_counter);
    CHECK(add_callback != 0 && add_slot == add_callback);
    pthread_t callers[kCallers];
    for (int t = 0; t < kCallers; ++t) {
        CHECK(pthread_create(&callers[t], NULL, call_adds, NULL) == 0);
    }
    for (int i = 1; i < kInstalls; ++i) {
        CHECK(vorpa_host_function_install(&add_slot, types, sig_add, sizeof sig_add, NULL, 0,
                                          host_add, &adds, drop_counter) == 0);
    }
    for (int t = 0; t < kCallers; ++t) pthread_join(callers[t], NULL);
    CHECK(adds.calls == kCallers * kCalls);
    CHECK(adds.drops == kInstalls - 1);
    CHECK(add_slot == add_callback);
    return failures;
}

/* Children forked while other threads call host functions and use handles: each child's own
 * calls go through, none hangs on a lock a thread of its parent held. At most 10 s a child. */
enum { kForks = 40 };
static int stop_callers;
static vorpa_value* shared_thunk;

static void* call_until_stopped(void* unused) {
    (void)unused;
    for (uint32_t i = 0; !__atomic_load_n(&stop_callers, __ATOMIC_SEQ_CST); ++i) {
        CHECK(shim_add(add_callback, i % 1000, 1) == i % 1000 + 1);
        vorpa_value_free(vorpa_value_clone(shared_thunk));
    }
    return NULL;
}

static bool child_ended_in_time(pid_t child) {
    struct timespec nap = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited < 1000; ++waited) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        nanosleep(&nap, NULL);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    return false;
}

static int forks(void) {
    static struct counter adds;
    add_callback = vorpa_host_function_new(types, sig_add, sizeof sig_add, host_add, &adds, NULL);
    shared_thunk = make_thunk(NULL);
    pthread_t callers[kCallers];
    for (int t = 0; t < kCallers; ++t) {
        CHECK(pthread_create(&callers[t], NULL, call_until_stopped, NULL) == 0);
    }
    int stuck = 0;
    for (int i = 0; i < kForks; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            vorpa_value_free(vorpa_value_clone(shared_thunk));
            _exit(shim_add(add_callback, 41, 1) == 42 ? 0 : 1);
        }
        CHECK(child > 0);
        if (child > 0 && !child_ended_in_time(child)) ++stuck;
    }
    __atomic_store_n(&stop_callers, 1, __ATOMIC_SEQ_CST);
    for (int t = 0; t < kCallers; ++t) pthread_join(callers[t], NULL);
    vorpa_value_free(shared_thunk);
    printf("%d of %d children did not end well\n", stuck, kForks);
    return failures + stuck;
}

static void ignore_ref(uint64_t callback) {
    (void)callback;
}

static int32_t refuse_all(uint64_t callback, const uint8_t* input, size_t len, vorpa_buffer* out) {
    (void)callback;
    (void)input;
    (void)len;
    (void)out;
    return VORPA_MALFORMED;
}

int main(int argc, char** argv) {
    load_program();
    if (argc < 2) return host_operations() + function_values() + held_handles() != 0;
    if (strcmp(argv[1], "lean-thread") == 0) return lean_thread_calls() != 0;
    if (strcmp(argv[1], "reinstalls") == 0) return reinstalls() != 0;
    if (strcmp(argv[1], "forks") == 0) return forks() != 0;
    if (strcmp(argv[1], "not-installed") == 0) {
        static uint64_t empty_slot;
        vorpa_check_installed(&empty_slot, "demo.clock", "now", "Demo.Clock.now",
                              "demo_implement_clock_now");
        return 0;
    }
    if (strcmp(argv[1], "value-failed") == 0) {
        static struct counter adds;
        const uint64_t add =
            vorpa_host_function_new(types, sig_add, sizeof sig_add, host_add, &adds, drop_counter);
        shim_add(add, UINT32_MAX, 1);
    } else if (strcmp(argv[1], "held-operation") == 0) {
        vorpa_value* string_thunk = make_thunk(thunk_string);
        const uint64_t op = vorpa_host_function_new_held(types, sig_thunk, sizeof sig_thunk,
                                                         thunk_nat, 1, host_hand_back,
                                                         string_thunk, NULL);
        shim_thunk(op, false);
    } else if (strcmp(argv[1], "held-function") == 0) {
        vorpa_value* string_thunk = make_thunk(thunk_string);
        vorpa_type* fn_type = fn_thunk_type();
        vorpa_value* maker = vorpa_value_function_held(fn_type, thunk_nat, 1, host_hand_back,
                                                       string_thunk, NULL);
        const vorpa_value* args[] = {maker};
        vorpa_value* result = NULL;
        vorpa_error* error = NULL;
        vorpa_invoke_held(types, call_force_with, sig_force_with, sizeof sig_force_with,
                          thunk_nat, 1, NULL, 0, args, 1, &result, &error);
    } else if (strcmp(argv[1], "own-host") == 0) {
        vorpa_set_host(refuse_all, ignore_ref, ignore_ref);
        vorpa_host_function_new(types, sig_add, sizeof sig_add, host_add, NULL, NULL);
    }
    return 2;
}

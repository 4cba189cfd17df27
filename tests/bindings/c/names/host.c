/* Calls the names program through its C API: exports named like C's and other languages'
 * keywords, parameters named like the API's own, types named like builtin types, a field
 * named `type`, a facility whose id ends in `program` and an async export. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "names.h"

static int failures = 0;

/* Passes only when the status is VORPA_OK, the result holds a Nat and that Nat equals `expected`.
   It frees `result` and `error` in every case, so callers hand both over and must not free them
   again. */
static void expect_nat(const char *what, int32_t status, vorpa_value *result, vorpa_error *error,
                       uint64_t expected) {
    /* Because of short-circuit evaluation, a failed status never reads the result, so the message
       then prints 0 as the value got. */
    uint64_t got = 0;
    if (status != VORPA_OK || !vorpa_value_get_nat(result, &got) || got != expected) {
        fprintf(stderr, "%s: status %d, %llu, expected %llu%s%s\n", what, (int)status,
                (unsigned long long)got, (unsigned long long)expected, error ? ": " : "",
                error ? vorpa_error_message(error) : "");
        ++failures;
    }
    vorpa_value_free(result);
    vorpa_error_free(error);
}

/* One Nat → Nat export called with 10. */
typedef int32_t (*nat_export)(const vorpa_value *, vorpa_value **, vorpa_error **);
/* Builds the Nat 10, calls `f` and lets expect_nat check and free what comes back. Only the
   argument is freed here. Each caller's `expected` is the export's answer for 10; for example,
   `then` must give 11. */
static void call_nat(const char *what, nat_export f, uint64_t expected) {
    vorpa_value *n = vorpa_value_nat(10);
    vorpa_value *result = NULL;
    /* The error starts out NULL, so expect_nat adds a reason to its message only when the export
       set one. */
    vorpa_error *error = NULL;
    int32_t status = f(n, &result, &error);
    expect_nat(what, status, result, error, expected);
    vorpa_value_free(n);
}

/* The facility names.program: a store of one number under one key. */
static uint64_t stored = 0;

/* The `put` operation of the facility. It needs exactly two arguments and keeps the Nat in the
   second as `stored`. The first argument, the key, is not looked at, and `*result` is set only on
   success. */
static int32_t put(void *ctx, const vorpa_value *const *args, size_t n, vorpa_value **result,
                   vorpa_error **error) {
    (void)ctx;
    (void)error;
    /* Checking `n` first keeps `args[1]` from being read when there are fewer than two arguments. */
    if (n != 2 || !vorpa_value_get_nat(args[1], &stored)) return VORPA_MALFORMED;
    *result = vorpa_value_unit();
    return VORPA_OK;
}

/* The `get` operation. It needs one argument that reads as a string, ignores what the string says
   and answers the last stored Nat (0 before any put). */
static int32_t get_it(void *ctx, const vorpa_value *const *args, size_t n,
                      vorpa_value **result, vorpa_error **error) {
    (void)ctx;
    (void)error;
    if (n != 1 || vorpa_value_get_string(args[0], NULL) == NULL) return VORPA_MALFORMED;
    *result = vorpa_value_nat(stored);
    return VORPA_OK;
}

int main(void) {
    /* Both operations are registered before any export runs, so the later useSvc call, which goes
       through the facility, reaches `put` and `get_it`. */
    names_implement_program_put(put, NULL, NULL);
    names_implement_program_get_it(get_it, NULL, NULL);

    call_nat("then", names_then, 11);
    call_nat("constructor", names_constructor, 12);
    call_nat("type", names_type, 13);
    call_nat("new", names_new, 14);
    call_nat("main'", names_main_prime, 17);
    call_nat("print", names_print, 18);
    call_nat("delete", names_delete, 25);

    /* The Nats 1 through 10, one for each parameter of `helpers`; their sum 1+2+…+10 is the
       expected 55. */
    vorpa_value *args[10];
    for (uint64_t i = 0; i < 10; ++i)
        args[i] = vorpa_value_nat(i + 1);
    vorpa_value *result = NULL;
    vorpa_error *error = NULL;
    int32_t status = names_helpers(args[0], args[1], args[2], args[3], args[4], args[5],
                                   args[6], args[7], args[8], args[9], &result, &error);
    expect_nat("helpers", status, result, error, 55);
    for (int i = 0; i < 10; ++i)
        vorpa_value_free(args[i]);

    /* A type named `type` in a field, and one of every builtin-named type. */
    vorpa_value *a = names_a_mk(vorpa_value_nat(7), vorpa_value_cstring("self"));
    uint64_t field = 0;
    /* `names_a_type_` reads the field named `type` of `a`, which was built with 7. */
    if (!vorpa_value_get_nat(names_a_type_(a), &field) || field != 7) {
        fprintf(stderr, "field type of A: %llu\n", (unsigned long long)field);
        ++failures;
    }
    /* One value of each type named after a builtin. The first fields run from 1 to 8, which sum to
       the expected 36, and every second field is 0. All eight are freed after `total`. */
    vorpa_value *builtins[8] = {
        names_array_mk(vorpa_value_nat(1), vorpa_value_nat(0)),
        names_promise_mk(vorpa_value_nat(2), vorpa_value_nat(0)),
        names_uint8_array_mk(vorpa_value_nat(3), vorpa_value_nat(0)),
        names_string_mk(vorpa_value_nat(4), vorpa_value_nat(0)),
        names_obj_mk(vorpa_value_nat(5), vorpa_value_nat(0)),
        names_result_mk(vorpa_value_nat(6), vorpa_value_nat(0)),
        names_error_mk(vorpa_value_nat(7), vorpa_value_nat(0)),
        names_option_mk(vorpa_value_nat(8), vorpa_value_nat(0)),
    };
    /* Built from 2 and 3; tagSum must answer 5. */
    vorpa_value *tagged = names_tagged_mk(vorpa_value_nat(2), vorpa_value_nat(3));
    status = names_tag_sum(tagged, &result, &error);
    expect_nat("tagSum", status, result, error, 5);
    vorpa_value_free(tagged);
    status = names_total(builtins[0], builtins[1], builtins[2], builtins[3], builtins[4],
                         builtins[5], builtins[6], builtins[7], &result, &error);
    expect_nat("total", status, result, error, 36);
    for (int i = 0; i < 8; ++i)
        vorpa_value_free(builtins[i]);

    /* The generic export, with the types named A and B as arguments. */
    vorpa_value *b = names_b_mk(vorpa_value_nat(3), vorpa_value_cstring("then"));
    /* Type descriptors passed as the type arguments of the generic `pair`, before `a` and `b`,
       which are each passed twice. Both descriptors are freed once the calls are done. */
    vorpa_type *ta = names_a_type();
    vorpa_type *tb = names_b_type();
    status = names_pair(ta, tb, a, b, a, b, &result, &error);
    /* On a failed call there is no result to flip or free. */
    if (status != VORPA_OK) {
        fprintf(stderr, "pair: status %d\n", (int)status);
        ++failures;
    } else {
        vorpa_value *flipped = NULL;
        /* After the flip, the second component must read as an A whose `type` field is 7, which is
           `a`. */
        status = names_flip(result, &flipped, &error);
        if (status != VORPA_OK || !vorpa_value_get_nat(names_a_type_(names_pair_second(flipped)),
                                                       &field) || field != 7) {
            fprintf(stderr, "flip: status %d\n", (int)status);
            ++failures;
        }
        vorpa_value_free(flipped);
        vorpa_value_free(result);
    }
    vorpa_type_free(ta);
    vorpa_type_free(tb);
    vorpa_value_free(a);
    vorpa_value_free(b);

    /* A recursive structure named Task with a field named like a Swift class's storage. */
    vorpa_value *inner = names_task_mk(vorpa_value_nat(4), vorpa_value_none());
    vorpa_value *fields = vorpa_value_nat(3);
    vorpa_value *some = vorpa_value_some(inner);
    vorpa_value *task = NULL;
    status = names_make_task(fields, some, &task, &error);
    /* `next` is read only when makeTask succeeded; otherwise it stays NULL and the check below
       counts a failure. */
    const vorpa_value *next = status == VORPA_OK ? vorpa_value_get_option(names_task_next(task))
                                                 : NULL;
    /* The inner task reached through `next` must hold 4 in its field. */
    if (next == NULL || !vorpa_value_get_nat(names_task_vorpa_fields(next), &field) ||
        field != 4) {
        fprintf(stderr, "makeTask: status %d\n", (int)status);
        ++failures;
    } else {
        /* The outer task's own field must be 3. */
        status = names_task_fields(task, &result, &error);
        expect_nat("taskFields", status, result, error, 3);
        /* expect_nat has already freed this error; resetting the pointer keeps the final
           `vorpa_error_free` from reaching it a second time. */
        error = NULL;
    }
    vorpa_value_free(task);
    vorpa_value_free(some);
    vorpa_value_free(fields);
    /* The export whose name is non-ASCII, called the same way as the others; it must answer 26. */
    call_nat("ünï cödé", names_ufcnuef_cuf6due9, 26);

    /* The facility through an IO export. */
    vorpa_value *key = vorpa_value_cstring("handler");
    /* useSvc with the key "handler" and 41 must answer 42. */
    vorpa_value *number = vorpa_value_nat(41);
    status = names_use_svc(key, number, &result, &error);
    expect_nat("useSvc", status, result, error, 42);
    vorpa_value_free(key);
    vorpa_value_free(number);

    /* The async export, answered by hand. */
    vorpa_value *handler = vorpa_value_nat(4);
    vorpa_value *perform_op = vorpa_value_cstring("op");
    vorpa_step step;
    status = names_run_job(handler, perform_op, &step, &error);
    int asked = 0;
    /* Each call step is one operation asked of the host. A `NAMES_OP_WAIT` operation gets the Nat
       8 and any other gets the string "answer". The resumption id is copied out before the step is
       cleared, and then `vorpa_resume` refills the step. */
    while (status == VORPA_OK && step.kind == VORPA_STEP_CALL) {
        vorpa_value *answer = vorpa_value_ctor_index(step.value) == NAMES_OP_WAIT
                                  ? vorpa_value_nat(8)
                                  : vorpa_value_cstring("answer");
        uint64_t resumption = step.resumption;
        vorpa_step_clear(&step);
        status = vorpa_resume(resumption, answer, &step, &error);
        vorpa_value_free(answer);
        ++asked;
    }
    /* Passing needs exactly two operations and a final step whose value has the Nat 9 as its
       second component. */
    if (status != VORPA_OK || asked != 2 ||
        !vorpa_value_get_nat(vorpa_value_second(step.value), &field) || field != 9) {
        fprintf(stderr, "runJob: status %d after %d operations\n", (int)status, asked);
        ++failures;
    }
    /* The final step is cleared only when the last call succeeded. */
    if (status == VORPA_OK) vorpa_step_clear(&step);
    vorpa_error_free(error);
    vorpa_value_free(handler);
    vorpa_value_free(perform_op);

    /* The exit status is 1 when any check failed and 0 otherwise. */
    printf("names: %s\n", failures ? "failed" : "every call answered");
    return failures ? 1 : 0;
}

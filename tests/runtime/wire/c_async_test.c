/* Async programs through the C value API: vorpa_invoke_async, vorpa_resume and
 * vorpa_step_clear over hand-written entries whose C functions stand for Lean code.
 *
 * Without arguments it runs the checks that end normally (in a fresh process, so the first
 * resumption is 1). Mode:
 *   racing-resumes N   two threads resume each of N resumptions: one of them gets VORPA_OK
 */
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/wire/demo_program.h"
#include "tests/runtime/wire/racing_resumes.h"

/* UInt32 -> Async L [String, UInt32] UInt32: nil is answered with a String, cons with a
 * UInt32. */
static const uint8_t sig_ask[] = {0, 0, 0, 0, 1, 0, 0, 0, 5, 3, 0, 0, 0, 0, 2, 0, 0, 0, 16, 5, 5};
static const uint8_t returns_ask[] = {3, 0, 0, 0, 0, 2, 0, 0, 0, 16, 5, 5};

/* ----- the Lean code ----- */

static vorpa_obj done(vorpa_obj value) {
    vorpa_obj p = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(p, 0, value);
    return p;
}

/* The answer to cons, plus one, is the final value. */
static vorpa_obj after_cons(vorpa_obj answer) {
    return done(vorpa_box_uint32(vorpa_unbox_uint32(answer) + 1));
}

/* call (cons n nil) after_cons, or done n for n >= 100. */
static vorpa_obj lean_ask(uint32_t n) {
    if (n >= 100) return done(vorpa_box_uint32(n));
    vorpa_obj op = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(op, 0, vorpa_box_uint32(n));
    vorpa_ctor_set(op, 1, vorpa_box(0));
    vorpa_obj p = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(p, 0, op);
    vorpa_ctor_set(p, 1, vorpa_alloc_closure((void*)after_cons, 1, 0));
    return p;
}

static int32_t call_ask(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_u32, sizeof t_u32);
    const uint32_t x_0 = vorpa_unbox_uint32(a_0);
    vorpa_dec(a_0);
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_call_write_async(call, lean_ask(x_0), returns_ask, sizeof returns_ask);
    return vorpa_call_end(call, out);
}

/* make (demo_program.h) stands for an IO String action held as a value; ask_with : (an action)
 * -> a program that asks cons 1 nil, answered with an action, and ends with 7. */
static const uint8_t sig_ask_with[] = {0, 0, 0, 0, 1, 0, 0, 0, 28, 3, 0,
                                       0, 0, 0, 2, 0, 0, 0, 16, 28, 5};
static const uint8_t returns_ask_with[] = {3, 0, 0, 0, 0, 2, 0, 0, 0, 16, 28, 5};

static vorpa_obj after_action(vorpa_obj answer) {
    vorpa_dec(answer);
    return done(vorpa_box_uint32(7));
}

static int32_t call_ask_with(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_dec(vorpa_call_read(call, t_opaque, sizeof t_opaque));
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_obj op = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(op, 0, vorpa_box_uint32(1));
    vorpa_ctor_set(op, 1, vorpa_box(0));
    vorpa_obj p = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(p, 0, op);
    vorpa_ctor_set(p, 1, vorpa_alloc_closure((void*)after_action, 1, 0));
    vorpa_call_write_async(call, p, returns_ask_with, sizeof returns_ask_with);
    return vorpa_call_end(call, out);
}

/* An entry whose output is no step. */
static int32_t call_garbled(const uint8_t* input, size_t len, vorpa_buffer* out) {
    (void)input;
    (void)len;
    vorpa_buffer_alloc(out, 1)[0] = 2;
    return VORPA_OK;
}

/* ----- helpers ----- */

static int32_t ask(uint32_t n, vorpa_step* step, vorpa_error** error) {
    vorpa_value* arg = vorpa_value_uint32(n);
    const vorpa_value* args[] = {arg};
    const int32_t status =
        vorpa_invoke_async(types, call_ask, sig_ask, sizeof sig_ask, NULL, 0, args, 1, step, error);
    vorpa_value_free(arg);
    return status;
}

static int32_t resume_with(uint64_t id, vorpa_value* answer, vorpa_step* step,
                           vorpa_error** error) {
    const int32_t status = vorpa_resume(id, answer, step, error);
    vorpa_value_free(answer);
    return status;
}

/* The operation cons n nil. */
static vorpa_value* cons_value(uint32_t n) {
    vorpa_value* fields[] = {vorpa_value_uint32(n), vorpa_value_ctor(0, NULL, 0)};
    return vorpa_value_ctor(1, fields, 2);
}

static int programs(void) {
    vorpa_step step = {0};
    vorpa_error* error = NULL;
    CHECK(vorpa_async_outstanding() == 0);

    /* The first call step of the process: resumption 1, the operation as a value. */
    CHECK(ask(3, &step, &error) == VORPA_OK);
    CHECK(step.kind == VORPA_STEP_CALL && step.resumption == 1);
    vorpa_value* expected = cons_value(3);
    CHECK(vorpa_value_equal(step.value, expected));
    vorpa_value_free(expected);
    vorpa_step_clear(&step);
    CHECK(step.value == NULL);
    CHECK(vorpa_async_outstanding() == 1);

    CHECK(resume_with(1, vorpa_value_uint32(41), &step, &error) == VORPA_OK);
    CHECK(step.kind == VORPA_STEP_DONE && step.resumption == 0);
    CHECK(vorpa_value_get_uint32(step.value) == 42);
    vorpa_step_clear(&step);
    CHECK(vorpa_async_outstanding() == 0);
    CHECK(resume_with(1, vorpa_value_uint32(41), &step, &error) == VORPA_STALE);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "1 is not a live resumption: it was resumed or cancelled already");
    CHECK(step.value == NULL);

    /* One byte too many through the byte-level resume consumes the resumption. */
    CHECK(ask(3, &step, &error) == VORPA_OK && step.resumption == 2);
    vorpa_step_clear(&step);
    CHECK(vorpa_async_outstanding() == 1);
    vorpa_buffer out = {0};
    CHECK(vorpa_async_resume(2, (const uint8_t*)"\x29\x00\x00\x00\x00", 5, &out) ==
          VORPA_MALFORMED);
    static const char extra[] = "the answer is malformed: 1 unexpected bytes after the wire data";
    CHECK(out.len == sizeof extra - 1 && memcmp(out.data, extra, out.len) == 0);
    vorpa_buffer_free(&out);
    CHECK(vorpa_async_outstanding() == 0);
    CHECK(resume_with(2, vorpa_value_uint32(41), &step, &error) == VORPA_STALE);
    vorpa_error_free(error);

    /* An answer of another type is malformed and consumes the resumption too. */
    CHECK(ask(5, &step, &error) == VORPA_OK && step.resumption == 3);
    vorpa_step_clear(&step);
    CHECK(resume_with(3, vorpa_value_cstring("x"), &step, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "the answer is malformed: a value String(\"x\") is not of type UInt32");
    CHECK(vorpa_async_outstanding() == 0);
    CHECK(vorpa_async_cancel(3) == VORPA_STALE);
    /* So is no answer at all. */
    CHECK(ask(5, &step, &error) == VORPA_OK && step.resumption == 4);
    vorpa_step_clear(&step);
    CHECK(resume_with(4, NULL, &step, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED, "the answer is malformed: it is NULL");
    CHECK(step.value == NULL && vorpa_async_outstanding() == 0);

    /* Done at once: no resumption. */
    CHECK(ask(100, &step, &error) == VORPA_OK);
    CHECK(step.kind == VORPA_STEP_DONE && step.resumption == 0 &&
          vorpa_value_get_uint32(step.value) == 100);
    vorpa_step_clear(&step);
    CHECK(vorpa_async_outstanding() == 0);

    /* Refused arguments run nothing; output that is no step is refused. */
    CHECK(vorpa_invoke_async(types, call_ask, sig_ask, sizeof sig_ask, NULL, 0, NULL, 0, &step,
                             &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED, "0 arguments for 1 parameters");
    const vorpa_value* no_value[] = {NULL};
    CHECK(vorpa_invoke_async(types, call_ask, sig_ask, sizeof sig_ask, NULL, 0, no_value, 1, &step,
                             &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "argument 1 is NULL: no value was made for it (a parse of text that is not a "
                 "number, or a constructor given NULL, returns NULL)");
    vorpa_value* one = vorpa_value_uint32(1);
    const vorpa_value* args[] = {one};
    /* The program ran: its output that does not read is not a refused call. */
    CHECK(vorpa_invoke_async(types, call_garbled, sig_ask, sizeof sig_ask, NULL, 0, args, 1, &step,
                             &error) == VORPA_RESULT_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED, "the result is malformed: invalid step kind 2");
    vorpa_value_free(one);
    CHECK(step.value == NULL && vorpa_async_outstanding() == 0);
    return failures;
}

/* The program of ask_with for an action of the Lean type `held[0]`, answered with one of
 * `held[1]`: the status of the call, or of the answer when the call asked for one. */
static int32_t ask_with(const vorpa_value* action, const char* const* held, size_t n_held,
                        vorpa_step* step, vorpa_error** error) {
    const vorpa_value* args[] = {action};
    const int32_t status = vorpa_invoke_async_held(types, call_ask_with, sig_ask_with,
                                                   sizeof sig_ask_with, held, n_held, NULL, 0,
                                                   args, 1, step, error);
    if (status != VORPA_OK || step->kind != VORPA_STEP_CALL) return status;
    const uint64_t resumption = step->resumption;
    vorpa_step_clear(step);
    return vorpa_resume(resumption, action, step, error);
}

/* A handle of another Lean type of the same wire type, as an argument or an answer, runs no
 * Lean code with it. */
static int held_handles(void) {
    static const char* const io_string[] = {"IO String"};
    static const char* const nat_string[] = {"IO Nat", "IO String"};
    static const char* const string_nat[] = {"IO String", "IO Nat"};
    static const char* const string_string[] = {"IO String", "IO String"};
    vorpa_value* action = NULL;
    vorpa_error* error = NULL;
    CHECK(vorpa_invoke_held(types, call_make, sig_make, sizeof sig_make, io_string, 1, NULL, 0,
                            NULL, 0, &action, &error) == VORPA_OK);
    vorpa_step step = {0};
    CHECK(ask_with(action, nat_string, 2, &step, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "a handle of type IO String is not a value of type IO Nat");
    CHECK(step.value == NULL && vorpa_async_outstanding() == 0);
    CHECK(ask_with(action, string_nat, 2, &step, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "the answer is malformed: a handle of type IO String is not a value of type "
                 "IO Nat");
    CHECK(step.value == NULL && vorpa_async_outstanding() == 0);
    CHECK(ask_with(action, string_string, 2, &step, &error) == VORPA_OK);
    CHECK(step.kind == VORPA_STEP_DONE && vorpa_value_get_uint32(step.value) == 7);
    vorpa_step_clear(&step);
    CHECK(ask_with(action, io_string, 1, &step, &error) == VORPA_MALFORMED);
    EXPECT_ERROR(error, VORPA_ERROR_MALFORMED,
                 "1 handle types for a signature of 2 handle places");
    vorpa_value_free(action);
    CHECK(vorpa_async_outstanding() == 0);
    return failures;
}

static int resume_value(uint64_t id) {
    vorpa_value* answer = vorpa_value_uint32(1);
    vorpa_step step = {0};
    vorpa_error* error = NULL;
    const int32_t status = vorpa_resume(id, answer, &step, &error);
    const int taken = status == VORPA_OK && step.kind == VORPA_STEP_DONE &&
                              vorpa_value_get_uint32(step.value) == 2
                          ? 1
                      : status == VORPA_STALE ? 0
                                              : -1;
    vorpa_step_clear(&step);
    if (error != NULL) vorpa_error_free(error);
    vorpa_value_free(answer);
    return taken;
}

static int racing_resumes(size_t n) {
    uint64_t first_id = 0;
    for (size_t i = 0; i < n; ++i) {
        vorpa_step step = {0};
        vorpa_error* error = NULL;
        CHECK(ask(1, &step, &error) == VORPA_OK);
        if (i == 0) first_id = step.resumption;
        CHECK(step.resumption == first_id + i);
        vorpa_step_clear(&step);
    }
    CHECK(race_resumptions(first_id, n, resume_value) == 0);
    CHECK(vorpa_async_outstanding() == 0);
    return failures;
}

int main(int argc, char** argv) {
    load_program();
    if (argc < 2) return programs() + held_handles() != 0;
    if (strcmp(argv[1], "racing-resumes") == 0 && argc > 2) {
        return racing_resumes((size_t)strtoull(argv[2], NULL, 10)) != 0;
    }
    return 2;
}

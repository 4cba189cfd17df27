/* What the C test programs of the boundary share: a program's type table and the exports the
 * runtime calls, set up as generated code would before its first call. */
#ifndef VORPA_TESTS_RUNTIME_DEMO_PROGRAM_H
#define VORPA_TESTS_RUNTIME_DEMO_PROGRAM_H

#include <string.h>

#include "tests/runtime/check.h"
#include "tests/runtime/program_values.h"
#include "vorpa.h"

/* L: nil | cons (h : UInt32) (t : L), declaration 0: the operations of async programs. */
static const uint8_t program_table[] = {
    86, 82, 80, 84, 2, 0, 0,   0, 1,  0,  0,   0,   1,   0,  0,  0,  76,  0,   0,   0,   0, 0, 7, 0,
    2,  0,  0,  0,  5, 0, 0,   0, 76, 46, 110, 105, 108, 0,  0,  0,  0,   0,   0,   0,   0, 0, 0, 0,
    0,  0,  0,  0,  0, 0, 0,   0, 0,  6,  0,   0,   0,   76, 46, 99, 111, 110, 115, 1,   0, 0, 0, 2,
    0,  0,  0,  0,  0, 0, 0,   0, 0,  0,  0,   2,   0,   0,  0,  1,  0,   0,   0,   104, 0, 0, 0, 0,
    0,  5,  1,  0,  0, 0, 116, 0, 1,  0,  0,   0,   27,  0,  0,  0,  0,   0,   0,   0,   0};
static const vorpa_types* types;

static const uint8_t t_u32[] = {5};
static const uint8_t t_string[] = {16};
static const uint8_t t_unit[] = {17};
static const uint8_t t_opaque[] = {28};
static const uint8_t t_fn_u32[] = {25, 1, 0, 0, 0, 5, 5};

/* make : () -> Opaque, Lean code that returns an object the host receives as a handle. */
static const uint8_t sig_make[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 28};

static inline int32_t call_make(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_obj r = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(r, 0, mk_string("held"));
    vorpa_call_write(call, r, t_opaque, sizeof t_opaque);
    return vorpa_call_end(call, out);
}

/* The program's IO.Error values are their texts. */
static vorpa_obj mk_io_user_error(vorpa_obj text) {
    return text;
}

static inline void load_program(void) {
    vorpa_register_export("lean_io_error_to_string", (void*)io_error_to_string);
    vorpa_register_export("lean_mk_io_user_error", (void*)mk_io_user_error);
    types = vorpa_types_load(program_table, sizeof program_table);
}

/* Checks an error's kind and message, then frees it. */
static inline void expect_error(vorpa_error* e, uint32_t kind, const char* message, int line) {
    if (e == NULL || vorpa_error_kind(e) != kind || strcmp(vorpa_error_message(e), message) != 0) {
        fprintf(stderr, "line %d: error %s\n", line, e == NULL ? "(none)" : vorpa_error_message(e));
        ++failures;
    }
    vorpa_error_free(e);
}
#define EXPECT_ERROR(e, kind, message) expect_error(e, kind, message, __LINE__)

#endif

/* A C host of the value API: it builds and reads values, and calls a program's entry points
 * with vorpa_invoke.
 *
 * Without arguments it runs every check. `deep-list N` sends a user list of N cells (nested
 * N deep) through an echo entry and back, for a run under a small stack. Any other argument
 * names a programming error that the runtime ends with its panic (see `misuse`). */
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/check.h"
#include "tests/runtime/program_values.h"
#include "tests/runtime/wire/c_value_api_entries.h"
#include "vorpa.h"

static vorpa_obj mk_io_user_error(vorpa_obj text) {
    return text;
}

static bool message_is(const vorpa_error* error, const char* text) {
    if (error != NULL && strcmp(vorpa_error_message(error), text) == 0) return true;
    fprintf(stderr, "message: %s\n", error != NULL ? vorpa_error_message(error) : "(none)");
    return false;
}

/* ----- values, types and errors ----- */

static int numbers(void) {
    vorpa_value* big = vorpa_value_nat_parse("18446744073709551616");
    uint64_t n = 7;
    CHECK(big != NULL && vorpa_value_kind(big) == VORPA_NAT);
    CHECK(!vorpa_value_get_nat(big, &n) && n == 7);
    char* text = vorpa_value_number_string(big);
    CHECK(text != NULL && strcmp(text, "18446744073709551616") == 0);
    vorpa_string_free(text);
    vorpa_value_free(big);

    vorpa_value* max = vorpa_value_nat(UINT64_MAX);
    CHECK(vorpa_value_get_nat(max, &n) && n == UINT64_MAX);
    vorpa_value* parsed = vorpa_value_nat_parse("18446744073709551615");
    CHECK(vorpa_value_equal(max, parsed));
    vorpa_value_free(parsed);

    /* Int: the 64-bit range both ways, and beyond it only as text. */
    static const struct {
        const char* digits;
        bool fits;
        int64_t value;
    } ints[] = {
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775809", false, 0},
        {"9223372036854775808", false, 0},
        {"-0", true, 0},
        {"000120", true, 120},
    };
    for (size_t i = 0; i < sizeof ints / sizeof ints[0]; ++i) {
        vorpa_value* v = vorpa_value_int_parse(ints[i].digits);
        int64_t got = 0;
        CHECK(v != NULL && vorpa_value_get_int(v, &got) == ints[i].fits);
        if (ints[i].fits) {
            CHECK(got == ints[i].value);
            vorpa_value* same = vorpa_value_int(ints[i].value);
            CHECK(vorpa_value_equal(v, same));
            vorpa_value_free(same);
        }
        vorpa_value_free(v);
    }
    vorpa_value* minus = vorpa_value_int(-1000000);
    text = vorpa_value_number_string(minus);
    CHECK(text != NULL && strcmp(text, "-1000000") == 0);
    vorpa_string_free(text);

    /* Not numbers. */
    static const char* const refused[] = {"", "-", "+1", "1.5", " 1", "12a", "--1"};
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        CHECK(vorpa_value_nat_parse(refused[i]) == NULL);
        CHECK(vorpa_value_int_parse(refused[i]) == NULL);
    }
    CHECK(vorpa_value_nat_parse("-1") == NULL);
    /* Accessors of another kind. */
    CHECK(!vorpa_value_get_nat(minus, &n));
    int64_t i64 = 0;
    CHECK(!vorpa_value_get_int(max, &i64));
    CHECK(vorpa_value_get_uint32(minus) == 0 && vorpa_value_get_string(minus, NULL) == NULL);
    vorpa_value_free(minus);
    vorpa_value_free(max);
    return failures;
}

static int composites(void) {
    vorpa_value* items[] = {vorpa_value_uint8(200), vorpa_value_int8(-5), vorpa_value_char(0xE9),
                            vorpa_value_float32(1.5f), vorpa_value_isize(-7)};
    vorpa_value* array = vorpa_value_array(items, 5);
    CHECK(vorpa_value_kind(array) == VORPA_ARRAY && vorpa_value_count(array) == 5);
    CHECK(vorpa_value_get_uint8(vorpa_value_item(array, 0)) == 200);
    CHECK(vorpa_value_get_int8(vorpa_value_item(array, 1)) == -5);
    CHECK(vorpa_value_get_char(vorpa_value_item(array, 2)) == 0xE9);
    CHECK(vorpa_value_get_float32(vorpa_value_item(array, 3)) == 1.5f);
    CHECK(vorpa_value_get_isize(vorpa_value_item(array, 4)) == -7);
    CHECK(vorpa_value_item(array, 5) == NULL);
    /* The right accessor of another variant gives zero. */
    CHECK(vorpa_value_get_int8(vorpa_value_item(array, 0)) == 0);

    static const double floats[] = {0.5, -2.0};
    vorpa_value* pair = vorpa_value_prod(vorpa_value_float_array(floats, 2),
                                         vorpa_value_byte_array((const uint8_t*)"\x01\x02", 2));
    size_t len = 0;
    const double* got = vorpa_value_get_floats(vorpa_value_first(pair), &len);
    CHECK(len == 2 && got[1] == -2.0);
    const uint8_t* bytes = vorpa_value_get_bytes(vorpa_value_second(pair), &len);
    CHECK(len == 2 && bytes[1] == 2);
    CHECK(vorpa_value_first(array) == NULL && vorpa_value_count(pair) == 0);

    vorpa_value* some = vorpa_value_some(vorpa_value_cstring("h\xc3\xa9"));
    const char* s = vorpa_value_get_string(vorpa_value_get_option(some), &len);
    CHECK(len == 3 && memcmp(s, "h\xc3\xa9", 3) == 0);
    char* dup = vorpa_value_string_dup(vorpa_value_get_option(some));
    CHECK(dup != NULL && strcmp(dup, "h\xc3\xa9") == 0);
    vorpa_string_free(dup);
    vorpa_value* none = vorpa_value_none();
    CHECK(vorpa_value_kind(none) == VORPA_OPTION && vorpa_value_get_option(none) == NULL);

    vorpa_value* error = vorpa_value_error(vorpa_value_unit());
    vorpa_value* ok = vorpa_value_ok(vorpa_value_bool(true));
    CHECK(!vorpa_value_is_ok(error) && vorpa_value_is_ok(ok));
    CHECK(vorpa_value_get_bool(vorpa_value_get_except(ok)));
    CHECK(vorpa_value_kind(vorpa_value_get_except(error)) == VORPA_UNIT);

    vorpa_value* fields[] = {vorpa_value_nat(1), vorpa_value_nat(2)};
    vorpa_value* ctor = vorpa_value_ctor(1, fields, 2);
    CHECK(vorpa_value_kind(ctor) == VORPA_INDUCTIVE && vorpa_value_ctor_index(ctor) == 1);
    CHECK(vorpa_value_field_count(ctor) == 2 && vorpa_value_field(ctor, 2) == NULL);
    CHECK(vorpa_value_ctor_field(ctor, 1, 1) == vorpa_value_field(ctor, 1));
    CHECK(vorpa_value_ctor_field(ctor, 0, 1) == NULL);

    /* Copies are deep and equal; floats are equal when their bits are. */
    vorpa_value* copy = vorpa_value_clone(array);
    CHECK(copy != array && vorpa_value_equal(copy, array) && !vorpa_value_equal(copy, pair));
    vorpa_value* zero = vorpa_value_float(0.0);
    vorpa_value* minus_zero = vorpa_value_float(-0.0);
    CHECK(!vorpa_value_equal(zero, minus_zero));

    vorpa_value* all[] = {array, pair, some, none, error, ok, ctor, copy, zero, minus_zero};
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i)
        vorpa_value_free(all[i]);
    return failures;
}

static int types_and_errors(void) {
    vorpa_type* nat = vorpa_type_simple(VORPA_NAT);
    CHECK(nat != NULL);
    /* Kinds with parameters have no simple type. */
    CHECK(vorpa_type_simple(VORPA_LIST) == NULL && vorpa_type_simple(26) == NULL);
    CHECK(vorpa_type_simple(VORPA_INDUCTIVE) == NULL && vorpa_type_simple(29) == NULL);
    const vorpa_type* params[] = {nat};
    vorpa_type* fn = vorpa_type_function(params, 1, nat);
    CHECK(fn != NULL && vorpa_type_function(params, 0, nat) == NULL);
    vorpa_type* list = vorpa_type_inductive(demo_types(), 1, params, 1);
    vorpa_type* pair = vorpa_type_prod(list, fn);
    vorpa_type* copy = vorpa_type_clone(pair);
    vorpa_type* all[] = {nat,
                         fn,
                         list,
                         pair,
                         copy,
                         vorpa_type_simple(VORPA_OPAQUE),
                         vorpa_type_option(nat),
                         vorpa_type_except(nat, list)};
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i)
        vorpa_type_free(all[i]);

    vorpa_error* io = vorpa_error_io("disk full");
    CHECK(vorpa_error_kind(io) == VORPA_ERROR_IO && message_is(io, "disk full"));
    CHECK(vorpa_error_value(io) == NULL);
    vorpa_error* value = vorpa_error_from_value(vorpa_value_uint32(7));
    CHECK(vorpa_error_kind(value) == VORPA_ERROR_VALUE && message_is(value, "UInt32(7)"));
    vorpa_error* copy_error = vorpa_error_clone(value);
    CHECK(vorpa_value_get_uint32(vorpa_error_value(copy_error)) == 7);
    vorpa_error_free(io);
    vorpa_error_free(value);
    vorpa_error_free(copy_error);
    return failures;
}

/* ----- calls ----- */

/* Calls an entry with owned arguments, which are freed afterwards. */
static int32_t invoke(vorpa_entry entry, const uint8_t* sig, size_t sig_len, vorpa_value** args,
                      size_t n, vorpa_value** result, vorpa_error** error) {
    const int32_t status = vorpa_invoke(demo_types(), entry, sig, sig_len, NULL, 0,
                                        (const vorpa_value* const*)args, n, result, error);
    for (size_t i = 0; i < n; ++i)
        vorpa_value_free(args[i]);
    return status;
}
#define INVOKE(entry, sig, args, result, error) \
    invoke(entry, sig, sizeof sig, args, sizeof args / sizeof args[0], result, error)

/* The C API does not show handles, but the program numbers them one after another: this is
 * the last one it gave out (through a raw call of the entry), given back at once. */
static uint64_t last_handle(void) {
    vorpa_buffer out = {0};
    uint64_t handle = 0;
    CHECK(demo_make(NULL, 0, &out) == VORPA_OK && out.len == 8);
    if (out.len == 8) memcpy(&handle, out.data, 8);
    vorpa_buffer_free(&out);
    vorpa_handle_release(handle);
    return handle;
}

static bool live(uint64_t handle) {
    const uint64_t probe = vorpa_handle_clone(handle);
    vorpa_handle_release(probe);
    return probe != 0;
}

static vorpa_value* make(void) {
    vorpa_value* made = NULL;
    vorpa_error* error = NULL;
    CHECK(vorpa_invoke(demo_types(), demo_make, demo_sig_make, sizeof demo_sig_make, NULL, 0, NULL,
                       0, &made, &error) == VORPA_OK);
    CHECK(made != NULL && vorpa_value_kind(made) == VORPA_OPAQUE);
    return made;
}

/* Whether add answers 42 for 40 and 2. */
static bool adds_40_and_2(void) {
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    vorpa_value* add[] = {vorpa_value_uint32(40), vorpa_value_uint32(2)};
    vorpa_value* expected = vorpa_value_uint32(42);
    const bool right = INVOKE(demo_add, demo_sig_add, add, &result, &error) == VORPA_OK &&
                       error == NULL && vorpa_value_equal(result, expected);
    vorpa_value_free(expected);
    vorpa_value_free(result);
    vorpa_error_free(error);
    return right;
}

static int calls(void) {
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;

    CHECK(adds_40_and_2());

    /* An IO failure: its text; the error object behind the record's handle is given back. */
    vorpa_value* shout[] = {vorpa_value_cstring("fail")};
    uint64_t before = last_handle();
    CHECK(INVOKE(demo_shout, demo_sig_shout, shout, &result, &error) == VORPA_FAILED);
    CHECK(result == NULL && vorpa_error_kind(error) == VORPA_ERROR_IO && message_is(error, "fail"));
    CHECK(last_handle() == before + 2 && !live(before + 1));
    vorpa_error_free(error);
    vorpa_value* loud[] = {vorpa_value_cstring("hi")};
    CHECK(INVOKE(demo_shout, demo_sig_shout, loud, &result, &error) == VORPA_OK);
    size_t len = 0;
    CHECK(strcmp(vorpa_value_get_string(result, &len), "hi") == 0 && len == 2);
    vorpa_value_free(result);

    /* An EIO failure: the error value. */
    vorpa_value* check[] = {vorpa_value_cstring("abcde")};
    CHECK(INVOKE(demo_check, demo_sig_check, check, &result, &error) == VORPA_FAILED);
    CHECK(vorpa_error_kind(error) == VORPA_ERROR_VALUE);
    CHECK(vorpa_value_get_uint32(vorpa_error_value(error)) == 5);
    vorpa_error_free(error);
    vorpa_value* fine[] = {vorpa_value_cstring("abc")};
    CHECK(INVOKE(demo_check, demo_sig_check, fine, &result, &error) == VORPA_OK);
    CHECK(strcmp(vorpa_value_get_string(result, NULL), "ok") == 0);
    vorpa_value_free(result);

    /* A value the program gives as a handle, lent back to it and finally freed by the host. */
    before = last_handle();
    vorpa_value* made = make();
    const uint64_t handle = before + 1;
    CHECK(live(handle));
    vorpa_value* two[] = {vorpa_value_nat(1), vorpa_value_nat(2)};
    const vorpa_value* refused_args[] = {made, vorpa_value_ctor(0, two, 2)};
    demo_forget_lean_calls();
    CHECK(vorpa_invoke(demo_types(), demo_keep, demo_sig_keep, sizeof demo_sig_keep, NULL, 0,
                       refused_args, 2, &result, &error) == VORPA_MALFORMED);
    CHECK(result == NULL && vorpa_error_kind(error) == VORPA_ERROR_MALFORMED);
    CHECK(message_is(error, "Triple.mk takes 3 fields, not 2"));
    vorpa_error_free(error);
    vorpa_value_free((vorpa_value*)refused_args[1]);
    CHECK(demo_lean_call_count() == 0);
    /* The Opaque argument is still the host's and live: the next call uses it. */
    CHECK(live(handle));
    vorpa_value* triple[] = {vorpa_value_nat(1), vorpa_value_nat(2), vorpa_value_nat(3)};
    const vorpa_value* keep_args[] = {made, vorpa_value_ctor(0, triple, 3)};
    CHECK(vorpa_invoke(demo_types(), demo_keep, demo_sig_keep, sizeof demo_sig_keep, NULL, 0,
                       keep_args, 2, &result, &error) == VORPA_OK);
    uint64_t sum = 0;
    CHECK(vorpa_value_get_nat(result, &sum) && sum == 6 && demo_lean_call_count() == 1);
    vorpa_value_free(result);
    vorpa_value_free((vorpa_value*)keep_args[1]);
    CHECK(live(handle));
    /* A clone owns a handle of its own; freeing gives each up. */
    before = last_handle();
    vorpa_value* twin = vorpa_value_clone(made);
    CHECK(vorpa_value_kind(twin) == VORPA_OPAQUE && live(before + 1));
    vorpa_value_free(made);
    CHECK(!live(handle) && live(before + 1));
    vorpa_value_free(twin);
    CHECK(!live(before + 1));
    return failures;
}

/* make, with a byte too many after the handle. */
/* Whether echo_any, given Nat as its type argument, answers `v` unchanged. */
static bool echoes_as_nat(const vorpa_value* v) {
    vorpa_type* nat = vorpa_type_simple(VORPA_NAT);
    const vorpa_type* type_args[] = {nat};
    const vorpa_value* args[] = {v};
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    const bool same = vorpa_invoke(demo_types(), demo_echo_any, demo_sig_echo, sizeof demo_sig_echo,
                                   type_args, 1, args, 1, &result, &error) == VORPA_OK &&
                      vorpa_value_equal(result, v);
    vorpa_value_free(result);
    vorpa_error_free(error);
    vorpa_type_free(nat);
    return same;
}

static int32_t sloppy_make(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_buffer made = {0};
    const int32_t status = demo_make(input, len, &made);
    if (status == VORPA_OK) {
        uint8_t* bytes = vorpa_buffer_alloc(out, made.len + 1);
        memcpy(bytes, made.data, made.len);
        bytes[made.len] = 0;
    }
    vorpa_buffer_free(&made);
    return status;
}

/* ----- calls whose arguments and result are fixed-width scalars ----- */

/* Gives back its input as its output: the result is whatever the arguments' bytes read as. */
static int32_t echo_bytes(const uint8_t* input, size_t len, vorpa_buffer* out) {
    if (len > 0) memcpy(vorpa_buffer_alloc(out, len), input, len);
    return VORPA_OK;
}

/* Whether two answers of vorpa_invoke are the same: status, result and error text. */
static bool same_answer(int32_t status_a, vorpa_value* a, vorpa_error* error_a, int32_t status_b,
                        vorpa_value* b, vorpa_error* error_b) {
    if (status_a != status_b || (a == NULL) != (b == NULL)) return false;
    if ((error_a == NULL) != (error_b == NULL)) return false;
    if (a != NULL && !vorpa_value_equal(a, b)) return false;
    return error_a == NULL ||
           strcmp(vorpa_error_message(error_a), vorpa_error_message(error_b)) == 0;
}

/* Such a call is read without the general codec from the second call of its signature on;
 * its answers, refusals included, are those of the first call, which takes the general way. */
static int fixed_width_calls(void) {
    const struct {
        uint8_t param, result;
        vorpa_value* argument;
        vorpa_value* expected; /* or NULL for a refusal */
        int32_t refused;       /* the refusal's status */
        const char* refusal;   /* its text, or NULL where only the first call's text counts */
    } cases[] = {
        {VORPA_INT8, VORPA_INT8, vorpa_value_int8(-5), vorpa_value_int8(-5), VORPA_OK, NULL},
        {VORPA_INT32, VORPA_INT32, vorpa_value_int32(-7), vorpa_value_int32(-7), VORPA_OK, NULL},
        {VORPA_UINT8, VORPA_BOOL, vorpa_value_uint8(1), vorpa_value_bool(true), VORPA_OK, NULL},
        {VORPA_UINT8, VORPA_BOOL, vorpa_value_uint8(2), NULL, VORPA_RESULT_MALFORMED,
         "the result is malformed: invalid Bool 2"},
        {VORPA_UINT32, VORPA_CHAR, vorpa_value_uint32(0xD800), NULL, VORPA_RESULT_MALFORMED,
         NULL},
        {VORPA_FLOAT, VORPA_UINT64, vorpa_value_float(1.0), vorpa_value_uint64(0x3FF0000000000000u),
         VORPA_OK, NULL},
        {VORPA_UINT16, VORPA_UINT16, vorpa_value_uint32(1), NULL, VORPA_MALFORMED,
         "a value UInt32(1) is not of type UInt16"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const uint8_t sig[] = {0, 0, 0, 0, 1, 0, 0, 0, cases[i].param, 0, cases[i].result};
        int32_t status[2];
        vorpa_value* result[2] = {NULL, NULL};
        vorpa_error* error[2] = {NULL, NULL};
        for (int call = 0; call < 2; ++call) {
            vorpa_value* args[] = {vorpa_value_clone(cases[i].argument)};
            status[call] = INVOKE(echo_bytes, sig, args, &result[call], &error[call]);
        }
        CHECK(same_answer(status[0], result[0], error[0], status[1], result[1], error[1]));
        if (cases[i].expected != NULL) {
            CHECK(status[1] == VORPA_OK && vorpa_value_equal(result[1], cases[i].expected));
        } else {
            CHECK(status[1] == cases[i].refused);
            if (cases[i].refusal != NULL) CHECK(message_is(error[1], cases[i].refusal));
        }
        for (int call = 0; call < 2; ++call) {
            vorpa_value_free(result[call]);
            vorpa_error_free(error[call]);
        }
        vorpa_value_free(cases[i].argument);
        vorpa_value_free(cases[i].expected);
    }
    return failures;
}

static int refusals(void) {
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    demo_forget_lean_calls();

    /* An input cut short: the entry refuses it without running the Lean code. */
    static const uint8_t sig_add_one[] = {0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 5};
    vorpa_value* one[] = {vorpa_value_uint32(1)};
    CHECK(INVOKE(demo_add, sig_add_one, one, &result, &error) == VORPA_MALFORMED);
    CHECK(result == NULL && message_is(error, "wire data ends after 4 bytes; 4 more expected"));
    vorpa_error_free(error);

    vorpa_value* three[] = {vorpa_value_uint32(1), vorpa_value_uint32(2), vorpa_value_uint32(3)};
    CHECK(INVOKE(demo_add, demo_sig_add, three, &result, &error) == VORPA_MALFORMED);
    CHECK(message_is(error, "3 arguments for 2 parameters"));
    vorpa_error_free(error);

    vorpa_value* wrong[] = {vorpa_value_nat(1), vorpa_value_uint32(2)};
    CHECK(INVOKE(demo_add, demo_sig_add, wrong, &result, &error) == VORPA_MALFORMED);
    CHECK(message_is(error, "a value Nat(1) is not of type UInt32"));
    vorpa_error_free(error);

    static const uint8_t cut_sig[] = {0, 0, 0, 0, 2, 0, 0, 0, 5};
    vorpa_value* add[] = {vorpa_value_uint32(1), vorpa_value_uint32(2)};
    CHECK(INVOKE(demo_add, cut_sig, add, &result, &error) == VORPA_MALFORMED);
    CHECK(message_is(error, "a length of 2 exceeds the remaining wire data"));
    vorpa_error_free(error);

    /* A handle given up behind its value's back: the entry's reason. */
    const uint64_t gone = last_handle() + 1;
    vorpa_value* fields[] = {vorpa_value_nat(1), vorpa_value_nat(2), vorpa_value_nat(3)};
    vorpa_value* dead[] = {make(), vorpa_value_ctor(0, fields, 3)};
    vorpa_handle_release(gone);
    CHECK(INVOKE(demo_keep, demo_sig_keep, dead, &result, &error) == VORPA_MALFORMED);
    char reason[64];
    snprintf(reason, sizeof reason, "%llu is not a live handle", (unsigned long long)gone);
    CHECK(message_is(error, reason));
    vorpa_error_free(error);
    CHECK(demo_lean_call_count() == 0);

    /* Output that does not read back whole: the Lean code ran, so the status says so; the
     * handle it named is given up. */
    const uint64_t written = last_handle() + 1;
    CHECK(vorpa_invoke(demo_types(), sloppy_make, demo_sig_make, sizeof demo_sig_make, NULL, 0,
                       NULL, 0, &result, &error) == VORPA_RESULT_MALFORMED);
    CHECK(result == NULL &&
          message_is(error, "the result is malformed: 1 unexpected bytes after the wire data"));
    CHECK(!live(written));
    vorpa_error_free(error);

    /* Type arguments: as many as the signature has type parameters. */
    vorpa_value* big = vorpa_value_nat_parse("340282366920938463463374607431768211456");
    const vorpa_value* echo_args[] = {big};
    CHECK(echoes_as_nat(big));
    CHECK(vorpa_invoke(demo_types(), demo_echo_any, demo_sig_echo, sizeof demo_sig_echo, NULL, 0,
                       echo_args, 1, &result, &error) == VORPA_MALFORMED);
    CHECK(message_is(error, "0 type arguments for 1 type parameters"));
    vorpa_error_free(error);

    /* No value or type where one is due: a refused call that names it. A failed parse and a
     * constructor given NULL (which frees the parts it was given) make no value. */
    demo_forget_lean_calls();
    const vorpa_type* no_type[] = {NULL};
    CHECK(vorpa_invoke(demo_types(), demo_echo_nat, demo_sig_echo, sizeof demo_sig_echo, no_type, 1,
                       echo_args, 1, &result, &error) == VORPA_MALFORMED);
    CHECK(result == NULL && message_is(error, "type argument 1 is NULL"));
    vorpa_error_free(error);
    vorpa_value* partial[] = {vorpa_value_nat(1), vorpa_value_nat_parse("12x"), vorpa_value_nat(3)};
    CHECK(partial[1] == NULL && vorpa_value_ctor(0, partial, 3) == NULL);
    const vorpa_value* missing_args[] = {vorpa_value_uint32(1), vorpa_value_nat_parse("12x")};
    CHECK(vorpa_invoke(demo_types(), demo_add, demo_sig_add, sizeof demo_sig_add, NULL, 0,
                       missing_args, 2, &result, &error) == VORPA_MALFORMED);
    CHECK(result == NULL && vorpa_error_kind(error) == VORPA_ERROR_MALFORMED);
    CHECK(message_is(error,
                     "argument 2 is NULL: no value was made for it (a parse of text that is not a "
                     "number, or a constructor given NULL, returns NULL)"));
    vorpa_error_free(error);
    CHECK(vorpa_invoke(demo_types(), demo_add, demo_sig_add, sizeof demo_sig_add, NULL, 0, NULL, 2,
                       &result, &error) == VORPA_MALFORMED);
    CHECK(message_is(error,
                     "argument 1 is NULL: no value was made for it (a parse of text that is not a "
                     "number, or a constructor given NULL, returns NULL)"));
    vorpa_error_free(error);
    vorpa_value_free((vorpa_value*)missing_args[0]);
    CHECK(demo_lean_call_count() == 0);
    /* Accessors of no value answer as for a value of another kind; freeing it does nothing. */
    CHECK(vorpa_value_get_uint32(NULL) == 0 && vorpa_value_count(NULL) == 0);
    CHECK(vorpa_value_get_string(NULL, NULL) == NULL && vorpa_value_number_string(NULL) == NULL);
    vorpa_value_free(NULL);
    vorpa_error_free(NULL);
    vorpa_type_free(NULL);
    vorpa_value_free(big);
    return failures;
}

/* ----- programming errors, each of which ends the process with the runtime's panic ----- */

static int misuse(const char* mode) {
    vorpa_value* v = vorpa_value_uint32(1);
    vorpa_error* error = NULL;
    uint64_t n = 0;
    if (strcmp(mode, "null-kind") == 0) n = vorpa_value_kind(NULL);
    if (strcmp(mode, "null-out") == 0) n = vorpa_value_get_nat(v, NULL);
    if (strcmp(mode, "null-bytes") == 0) vorpa_value_free(vorpa_value_byte_array(NULL, 3));
    if (strcmp(mode, "null-error-message") == 0) n = strlen(vorpa_error_message(error));
    if (strcmp(mode, "null-invoke-error") == 0) {
        vorpa_value* result = NULL;
        n = (uint64_t)vorpa_invoke(demo_types(), demo_make, demo_sig_make, sizeof demo_sig_make,
                                   NULL, 0, NULL, 0, &result, NULL);
    }
    vorpa_value_free(v);
    fprintf(stderr, "%s: no panic (%llu)\n", mode, (unsigned long long)n);
    return 1;
}

/* ----- a deep user list ----- */

static int deep_list(size_t cells) {
    vorpa_value* list = vorpa_value_ctor(0, NULL, 0);
    for (size_t i = cells; i > 0; --i) {
        vorpa_value* cell[] = {vorpa_value_nat(i % 1000), list};
        list = vorpa_value_ctor(1, cell, 2);
    }
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    const vorpa_value* args[] = {list};
    CHECK(vorpa_invoke(demo_types(), demo_echo_list, demo_sig_echo_list, sizeof demo_sig_echo_list,
                       NULL, 0, args, 1, &result, &error) == VORPA_OK);
    CHECK(vorpa_value_equal(result, list));
    /* The last cell, reached by walking the copy. */
    const vorpa_value* at = result;
    size_t walked = 0;
    while (at != NULL && vorpa_value_ctor_index(at) == 1) {
        at = vorpa_value_ctor_field(at, 1, 1);
        ++walked;
    }
    CHECK(walked == cells);
    vorpa_value_free(result);
    vorpa_value_free(list);
    if (failures == 0) printf("a list of %zu cells crossed with vorpa_invoke\n", cells);
    return failures;
}

/* ----- calls while a thread ends ----- */

/* Exports may be called from a key's destructor while the thread ends: after its C++
 * thread_locals are gone, beside the runtime's own cleanups and, set again, after them. On a
 * thread that called before and on one whose first call this is; leak checkers see that
 * nothing stays behind. */
static pthread_key_t ending_key;

static void add_and_echo(void) {
    CHECK(adds_40_and_2());
    vorpa_value* big = vorpa_value_nat_parse("340282366920938463463374607431768211456");
    CHECK(echoes_as_nat(big));
    vorpa_value_free(big);
}

/* `rounds` counts the destructor's runs still to come. */
static void call_while_ending(void* rounds) {
    add_and_echo();
    if ((uintptr_t)rounds > 1) pthread_setspecific(ending_key, (void*)((uintptr_t)rounds - 1));
}

static void* ending_thread(void* calls_first) {
    if (calls_first != NULL) add_and_echo();
    pthread_setspecific(ending_key, (void*)3);
    return NULL;
}

static int calls_while_ending(void) {
    CHECK(pthread_key_create(&ending_key, call_while_ending) == 0);
    for (uintptr_t calls_first = 0; calls_first < 2; ++calls_first) {
        pthread_t thread;
        CHECK(pthread_create(&thread, NULL, ending_thread, (void*)calls_first) == 0);
        pthread_join(thread, NULL);
    }
    pthread_key_delete(ending_key);
    return failures;
}

int main(int argc, char** argv) {
    vorpa_register_export("lean_io_error_to_string", (void*)io_error_to_string);
    vorpa_register_export("lean_mk_io_user_error", (void*)mk_io_user_error);
    if (argc > 2 && strcmp(argv[1], "deep-list") == 0) {
        return deep_list((size_t)strtoull(argv[2], NULL, 10)) != 0;
    }
    if (argc > 1) return misuse(argv[1]);
    return numbers() + composites() + types_and_errors() + calls() + fixed_width_calls() +
               refusals() + deep_list(1000) + calls_while_ending() !=
           0;
}

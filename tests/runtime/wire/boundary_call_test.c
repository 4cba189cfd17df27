/* Entry points, host-call shims and closure calls written by hand in the steps generated code
 * takes, over C functions that stand for compiled Lean code, against the shared runtime.
 *
 * Without arguments it runs the checks that end normally. Modes for the process-level tests:
 *   bad-type              an entry passes type bytes that do not parse
 *   host-failed           a value operation's host answers with an error
 *   host-malformed        a value operation's host answers with a byte too many
 *   facility-missing      a facility operation has no callback
 *   layout-differs        an extern type's provider reports another layout
 *   racing-resumes N      two threads answer the same N resumptions
 *   filled-twice          an entry fills a buffer that holds an earlier result
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/wire/argument_boxes.h"
#include "tests/runtime/wire/demo_program.h"
#include "tests/runtime/wire/racing_resumes.h"
#include "tests/runtime/wire/stand_in_lean.h"

static const uint8_t t_nat[] = {0};
static const uint8_t t_bool[] = {2};
static const uint8_t t_char[] = {15};
static const uint8_t t_u64[] = {6};
static const uint8_t t_fn_u32_u32[] = {25, 2, 0, 0, 0, 5, 5, 5};

/* ----- the Lean code ----- */

/* Takes a handle's object and a Nat; ignores both. */
static vorpa_obj lean_keep(vorpa_obj o, vorpa_obj n) {
    ++lean_calls;
    vorpa_dec(o);
    vorpa_dec(n);
    return vorpa_box(0);
}

/* The code of a closure over boxed UInt32 values. */
static vorpa_obj add_boxed(vorpa_obj a, vorpa_obj b) {
    return vorpa_box_uint32(lean_add(vorpa_unbox_uint32(a), vorpa_unbox_uint32(b)));
}

/* ----- the entry points, in the generated steps ----- */

static int32_t call_add(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_u32, sizeof t_u32);
    const uint32_t x_0 = vorpa_unbox_uint32(a_0);
    vorpa_dec(a_0);
    vorpa_obj a_1 = vorpa_call_read(call, t_u32, sizeof t_u32);
    const uint32_t x_1 = vorpa_unbox_uint32(a_1);
    vorpa_dec(a_1);
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_call_write(call, vorpa_box_uint32(lean_add(x_0, x_1)), t_u32, sizeof t_u32);
    return vorpa_call_end(call, out);
}

static int32_t call_shout(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_string, sizeof t_string);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        return vorpa_call_end(call, out);
    }
    vorpa_obj r = lean_shout(a_0, vorpa_box(0));
    vorpa_call_write_io(call, r, t_string, sizeof t_string);
    return vorpa_call_end(call, out);
}

static int32_t call_check(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_string, sizeof t_string);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        return vorpa_call_end(call, out);
    }
    vorpa_obj r = lean_check(a_0, vorpa_box(0));
    vorpa_call_write_eio(call, r, t_u32, sizeof t_u32, t_string, sizeof t_string);
    return vorpa_call_end(call, out);
}

static int32_t call_keep(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_opaque, sizeof t_opaque);
    vorpa_obj a_1 = vorpa_call_read(call, t_nat, sizeof t_nat);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        vorpa_dec(a_1);
        return vorpa_call_end(call, out);
    }
    vorpa_call_write(call, lean_keep(a_0, a_1), t_nat, sizeof t_nat);
    return vorpa_call_end(call, out);
}

/* (Bool, Char) -> UInt64: the Char's code, plus 2^32 when the Bool is true. The scalars that
 * have checks of their own, read and written as scalar entry points read and write them. */
static int32_t call_flagged(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj flag = vorpa_call_read(call, t_bool, sizeof t_bool);
    vorpa_obj code = vorpa_call_read(call, t_char, sizeof t_char);
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    const uint64_t r = (vorpa_unbox(flag) != 0 ? 1ull << 32 : 0) + vorpa_unbox_uint32(code);
    vorpa_call_write(call, vorpa_box_uint64(r), t_u64, sizeof t_u64);
    return vorpa_call_end(call, out);
}

/* {α} → α → Option α: the generic export reads its type argument first. */
static const uint8_t t_param_0[] = {26, 0, 0, 0, 0};
static const uint8_t t_option_param_0[] = {20, 26, 0, 0, 0, 0};
static int32_t call_some(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_call_type_args(call, 1);
    vorpa_obj a_1 = vorpa_call_read(call, t_param_0, sizeof t_param_0);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_1);
        return vorpa_call_end(call, out);
    }
    vorpa_obj r = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(r, 0, a_1);
    vorpa_call_write(call, r, t_option_param_0, sizeof t_option_param_0);
    return vorpa_call_end(call, out);
}

/* Returns the adder closure, which the host receives as a handle. */
static int32_t call_adder(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_obj r = vorpa_alloc_closure((void*)add_boxed, 2, 0);
    vorpa_call_write(call, r, t_fn_u32_u32, sizeof t_fn_u32_u32);
    return vorpa_call_end(call, out);
}

/* One scalar of the type echo_type read and written back, as scalar entry points do. */
static uint8_t echo_type[1];
static int32_t call_echo(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, echo_type, sizeof echo_type);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        return vorpa_call_end(call, out);
    }
    vorpa_call_write(call, a_0, echo_type, sizeof echo_type);
    return vorpa_call_end(call, out);
}

/* Results written in more than one piece: the UInt32 argument, then its low UInt16 (a scalar
 * after a scalar), then the String argument, then the UInt32 again (a scalar after a value
 * of another kind). */
static const uint8_t t_u16[] = {4};
static int32_t call_pieces(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_u32, sizeof t_u32);
    const uint32_t x_0 = vorpa_unbox_uint32(a_0);
    vorpa_dec(a_0);
    vorpa_obj a_1 = vorpa_call_read(call, t_string, sizeof t_string);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_1);
        return vorpa_call_end(call, out);
    }
    vorpa_call_write(call, vorpa_box_uint32(x_0), t_u32, sizeof t_u32);
    vorpa_call_write(call, vorpa_box((uint16_t)x_0), t_u16, sizeof t_u16);
    vorpa_call_write(call, a_1, t_string, sizeof t_string);
    vorpa_call_write(call, vorpa_box_uint32(x_0), t_u32, sizeof t_u32);
    return vorpa_call_end(call, out);
}

/* ----- the host and the shims of its operations ----- */

enum { kDouble = 1, kGreet, kCount, kBroken, kSloppy };

static void answer(vorpa_buffer* out, const void* bytes, size_t len) {
    memcpy(vorpa_buffer_alloc(out, len), bytes, len);
}

/* double: UInt32 -> UInt32; greet: String -> IO String; count: String -> EIO UInt32 UInt32
 * failing with 7; broken fails; sloppy answers a byte too many. */
static int32_t dispatch(uint64_t callback, const uint8_t* input, size_t len, vorpa_buffer* out) {
    switch (callback) {
        case kDouble: {
            uint32_t x = 0;
            if (len == 4) memcpy(&x, input, 4);
            x *= 2;
            answer(out, &x, 4);
            return VORPA_OK;
        }
        case kGreet:
            if (len == 8 && memcmp(input + 4, "fail", 4) == 0) {
                answer(out, "disk full", 9);
                return 1;
            }
            if (len == 7 && memcmp(input + 4, "err", 3) == 0) {
                answer(out, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00nope", 17);
                return VORPA_OK;
            }
            answer(out, "\x01\x05\x00\x00\x00hello", 10);
            return VORPA_OK;
        case kCount:
            answer(out, "\x00\x07\x00\x00\x00", 5);
            return VORPA_OK;
        case kBroken:
            answer(out, "broken", 6);
            return 1;
        default:
            answer(out, "\x01\x00\x00\x00\x00", 5);
            return VORPA_OK;
    }
}

static void host_ref(uint64_t callback) {
    (void)callback;
}

/* A value operation UInt32 -> UInt32 of `callback`. */
static uint32_t shim_value(uint64_t callback, uint32_t x_1) {
    vorpa_hostcall* call = vorpa_hostcall_begin(types, callback, "Demo.op");
    {
        vorpa_obj b = vorpa_box_uint32(x_1);
        vorpa_hostcall_write(call, b, t_u32, sizeof t_u32);
        vorpa_dec(b);
    }
    vorpa_obj r = vorpa_hostcall_finish(call, t_u32, sizeof t_u32);
    const uint32_t result = vorpa_unbox_uint32(r);
    vorpa_dec(r);
    return result;
}

static vorpa_obj shim_greet(vorpa_obj x_1, vorpa_obj x_2) {
    vorpa_hostcall* call = vorpa_hostcall_begin(types, kGreet, "Demo.greet");
    vorpa_hostcall_write(call, x_1, t_string, sizeof t_string);
    vorpa_dec(x_1);
    vorpa_dec(x_2);
    return vorpa_hostcall_finish_io(call, t_string, sizeof t_string);
}

static vorpa_obj shim_count(vorpa_obj x_1, vorpa_obj x_2) {
    vorpa_hostcall* call = vorpa_hostcall_begin(types, kCount, "Demo.count");
    vorpa_hostcall_write(call, x_1, t_string, sizeof t_string);
    vorpa_dec(x_1);
    vorpa_dec(x_2);
    return vorpa_hostcall_finish_eio(call, t_u32, sizeof t_u32, t_u32, sizeof t_u32);
}

/* The IO result's tag and the text of its payload (a String, or an IO.Error that is one). */
static void expect_io(vorpa_obj r, unsigned tag, const char* text, int line) {
    vorpa_obj payload = vorpa_ctor_get(r, 0);
    if (vorpa_obj_tag(r) != tag || strcmp(string_bytes(payload), text) != 0) {
        fprintf(stderr, "line %d: tag %u, %s\n", line, vorpa_obj_tag(r), string_bytes(payload));
        ++failures;
    }
    vorpa_dec(r);
}

static int host_calls(void) {
    vorpa_set_host(dispatch, host_ref, host_ref);
    CHECK(shim_value(kDouble, 21) == 42);
    expect_io(shim_greet(mk_string("you"), vorpa_box(0)), 0, "hello", __LINE__);
    /* A failed IO operation is a user error of its text; the record's handle 0 is one too. */
    expect_io(shim_greet(mk_string("fail"), vorpa_box(0)), 1, "disk full", __LINE__);
    expect_io(shim_greet(mk_string("err"), vorpa_box(0)), 1, "nope", __LINE__);
    vorpa_obj r = shim_count(mk_string("x"), vorpa_box(0));
    CHECK(vorpa_obj_tag(r) == 1 && vorpa_unbox_uint32(vorpa_ctor_get(r, 0)) == 7);
    vorpa_dec(r);
    return failures;
}

/* ----- async programs ----- */

/* Async L UInt32: nil is answered with a String, cons with a UInt32. */
static const uint8_t returns_async[] = {3, 0, 0, 0, 0, 2, 0, 0, 0, 16, 5, 5};

static vorpa_obj program(uint8_t tag, vorpa_obj a, vorpa_obj b) {
    vorpa_obj p = vorpa_alloc_ctor(tag, tag == 0 ? 1 : 2, 0);
    vorpa_ctor_set(p, 0, a);
    if (tag == 1) vorpa_ctor_set(p, 1, b);
    return p;
}

/* cons n nil */
static vorpa_obj cons_op(uint32_t n) {
    vorpa_obj op = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(op, 0, vorpa_box_uint32(n));
    vorpa_ctor_set(op, 1, vorpa_box(0));
    return op;
}

/* The answer to cons, plus one, is the final value. */
static vorpa_obj after_cons(vorpa_obj answer) {
    return program(0, vorpa_box_uint32(vorpa_unbox_uint32(answer) + 1), NULL);
}

/* The answer to nil, a String, asks cons with its length. */
static vorpa_obj after_nil(vorpa_obj answer) {
    const uint32_t n = (uint32_t)strlen(string_bytes(answer));
    vorpa_dec(answer);
    return program(1, cons_op(n), vorpa_alloc_closure((void*)after_cons, 1, 0));
}

/* n = 0 asks nil, n >= 100 is done at once, any other asks cons n. */
static vorpa_obj lean_ask(uint32_t n) {
    ++lean_calls;
    if (n >= 100) return program(0, vorpa_box_uint32(n), NULL);
    if (n == 0) return program(1, vorpa_box(0), vorpa_alloc_closure((void*)after_nil, 1, 0));
    return program(1, cons_op(n), vorpa_alloc_closure((void*)after_cons, 1, 0));
}

static int32_t call_ask(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_u32, sizeof t_u32);
    const uint32_t x_0 = vorpa_unbox_uint32(a_0);
    vorpa_dec(a_0);
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_obj r = lean_ask(x_0);
    vorpa_call_write_async(call, r, returns_async, sizeof returns_async);
    return vorpa_call_end(call, out);
}

/* ----- helpers ----- */

typedef int32_t (*entry)(const uint8_t*, size_t, vorpa_buffer*);

/* Runs an entry and compares status and output; the output is freed. */
static void expect(entry f, const void* input, size_t len, int32_t status, const void* output,
                   size_t output_len, int line) {
    vorpa_buffer out = {0};
    const int32_t got = f((const uint8_t*)input, len, &out);
    if (got != status || out.len != output_len || memcmp(out.data, output, output_len) != 0) {
        fprintf(stderr, "line %d: status %d, %zu bytes: %.*s\n", line, got, out.len, (int)out.len,
                (const char*)out.data);
        ++failures;
    }
    vorpa_buffer_free(&out);
}
#define EXPECT(f, in, status, output) \
    expect(f, in, sizeof in - 1, status, output, sizeof output - 1, __LINE__)

static int entries(void) {
    EXPECT(call_add, "\x02\x00\x00\x00\x28\x00\x00\x00", VORPA_OK, "\x2a\x00\x00\x00");
    EXPECT(call_add, "\xff\xff\xff\xff\x02\x00\x00\x00", VORPA_OK, "\x01\x00\x00\x00");
    lean_calls = 0;
    /* A truncated input, or one with bytes left over, never runs the Lean code. */
    EXPECT(call_add, "\x02\x00\x00\x00\x28\x00", VORPA_MALFORMED,
           "wire data ends after 6 bytes; 4 more expected");
    EXPECT(call_add, "\x02\x00\x00\x00\x28\x00\x00\x00\x01", VORPA_MALFORMED,
           "1 unexpected bytes after the wire data");
    EXPECT(call_add, "", VORPA_MALFORMED, "wire data ends after 0 bytes; 4 more expected");
    CHECK(lean_calls == 0);

    EXPECT(call_flagged, "\x01\x41\x00\x00\x00", VORPA_OK, "\x41\x00\x00\x00\x01\x00\x00\x00");
    EXPECT(call_flagged, "\x02\x41\x00\x00\x00", VORPA_MALFORMED, "invalid Bool 2");
    EXPECT(call_flagged, "\x00\x00\xd8\x00\x00", VORPA_MALFORMED,
           "0xd800 is not a Unicode scalar value");
    EXPECT(call_flagged, "\x00\x41\x00", VORPA_MALFORMED,
           "wire data ends after 3 bytes; 4 more expected");

    /* IO: 01 and the value, or 00 and the IO error record (a handle and its text). */
    EXPECT(call_shout, "\x02\x00\x00\x00hi", VORPA_OK, "\x01\x02\x00\x00\x00hi");
    vorpa_buffer out = {0};
    CHECK(call_shout((const uint8_t*)"\x04\x00\x00\x00"
                                     "fail",
                     8, &out) == VORPA_OK);
    CHECK(out.len == 1 + 8 + 4 + 4 && out.data[0] == 0);
    CHECK(out.len == 17 && memcmp(out.data + 9,
                                  "\x04\x00\x00\x00"
                                  "fail",
                                  8) == 0);
    uint64_t handle = 0;
    if (out.len == 17) memcpy(&handle, out.data + 1, 8);
    vorpa_buffer_free(&out);
    CHECK(handle != 0 && vorpa_handle_clone(handle) != 0);
    vorpa_handle_release(handle);
    vorpa_handle_release(handle + 1);
    EXPECT(call_shout, "\x02\x00\x00\x00\xc3", VORPA_MALFORMED,
           "a length of 2 exceeds the remaining wire data");
    EXPECT(call_shout, "\x01\x00\x00\x00\xff", VORPA_MALFORMED, "a String is not valid UTF-8");

    /* EIO: the error is a value of its own type. */
    EXPECT(call_check,
           "\x02\x00\x00\x00"
           "ab",
           VORPA_OK, "\x01\x02\x00\x00\x00ok");
    EXPECT(call_check,
           "\x05\x00\x00\x00"
           "abcde",
           VORPA_OK, "\x00\x05\x00\x00\x00");

    /* A generic export: the type arguments, then the values of the instantiated types. */
    EXPECT(call_some, "\x00\x01\x00\x00\x00\x05", VORPA_OK, "\x01\x01\x00\x00\x00\x05");
    EXPECT(call_some, "\x10\x02\x00\x00\x00hi", VORPA_OK, "\x01\x02\x00\x00\x00hi");
    EXPECT(call_some, "\x14\x10\x00", VORPA_OK, "\x01\x00");
    /* The host's type arguments are closed types of the table. */
    EXPECT(call_some, "\x1a\x00\x00\x00\x00\x05", VORPA_MALFORMED,
           "type argument 0: type parameter 0 of 0");
    EXPECT(call_some, "\x1b\x07\x00\x00\x00\x00\x00\x00\x00", VORPA_MALFORMED,
           "type argument 0: type index 7 outside the type table");
    EXPECT(call_some, "", VORPA_MALFORMED,
           "type argument 0: wire data ends after 0 bytes; 1 more expected");
    return failures;
}

/* Every fixed-width scalar alone as an argument and as the result: the bytes come back as
 * they went, and refusals say why, whatever the value (wrap-around, NaN payloads, bounds). */
struct scalar_case {
    uint8_t type;
    const char* input;
    size_t len;
    const char* refusal; /* NULL: the output is the input */
};
#define CASE(type, input, refusal) {type, input, sizeof input - 1, refusal}

static int scalar_results(void) {
    static const struct scalar_case cases[] = {
        CASE(2, "\x00", NULL),
        CASE(2, "\x01", NULL),
        CASE(2, "\x02", "invalid Bool 2"),
        CASE(2, "", "wire data ends after 0 bytes; 1 more expected"),
        CASE(3, "\xff", NULL),
        CASE(8, "\x80", NULL),
        CASE(4, "\xff\xff", NULL),
        CASE(9, "\x00\x80", NULL),
        CASE(4, "\xff", "wire data ends after 1 bytes; 2 more expected"),
        CASE(5, "\xff\xff\xff\xff", NULL),
        CASE(10, "\x00\x00\x00\x80", NULL),
        CASE(15, "\xff\xff\x10\x00", NULL),
        CASE(15, "\x00\x00\x11\x00", "0x110000 is not a Unicode scalar value"),
        CASE(15, "\xff\xdf\x00\x00", "0xdfff is not a Unicode scalar value"),
        CASE(14, "\x01\x00\xc0\x7f", NULL), /* a NaN with a payload */
        CASE(14, "\x00\x00\x80\xff", NULL), /* -infinity */
        CASE(6, "\xff\xff\xff\xff\xff\xff\xff\xff", NULL),
        CASE(11, "\x00\x00\x00\x00\x00\x00\x00\x80", NULL),
        CASE(7, "\xff\xff\xff\xff\xff\xff\xff\xff", NULL),
        CASE(12, "\xfe\xff\xff\xff\xff\xff\xff\xff", NULL),
        CASE(13, "\x23\x01\x00\x00\x00\x00\xf8\x7f", NULL), /* a NaN with a payload */
        CASE(13, "\x00\x00\x00\x00\x00\x00\x00\x80", NULL), /* -0.0 */
        CASE(6, "\x01\x02\x03\x04\x05\x06\x07", "wire data ends after 7 bytes; 8 more expected"),
        CASE(5, "\x01\x02\x03\x04\x05", "1 unexpected bytes after the wire data"),
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct scalar_case* c = &cases[i];
        echo_type[0] = c->type;
        /* Twice: the second call runs on the record the first one left. */
        for (int round = 0; round < 2; ++round) {
            if (c->refusal == NULL) {
                expect(call_echo, c->input, c->len, VORPA_OK, c->input, c->len, (int)i);
            } else {
                expect(call_echo, c->input, c->len, VORPA_MALFORMED, c->refusal, strlen(c->refusal),
                       (int)i);
            }
        }
    }
    EXPECT(call_pieces, "\x01\x02\x03\x04\x02\x00\x00\x00hi", VORPA_OK,
           "\x01\x02\x03\x04\x01\x02\x02\x00\x00\x00hi\x01\x02\x03\x04");
    /* A scalar result after a call that wrote several pieces, and the other way round. */
    EXPECT(call_add, "\x02\x00\x00\x00\x28\x00\x00\x00", VORPA_OK, "\x2a\x00\x00\x00");
    EXPECT(call_pieces, "\x05\x00\x00\x00\x00\x00\x00\x00", VORPA_OK,
           "\x05\x00\x00\x00\x05\x00\x00\x00\x00\x00\x05\x00\x00\x00");
    /* Outputs freed out of order and kept for a while: each buffer has a block of its own. */
    vorpa_buffer outs[4] = {{0}};
    for (uint8_t i = 0; i < 4; ++i) {
        const uint8_t input[8] = {i, 0, 0, 0, 1, 0, 0, 0};
        CHECK(call_add(input, sizeof input, &outs[i]) == VORPA_OK && outs[i].len == 4);
    }
    vorpa_buffer_free(&outs[1]);
    vorpa_buffer_free(&outs[2]);
    vorpa_buffer again = {0};
    CHECK(call_add((const uint8_t*)"\x09\x00\x00\x00\x00\x00\x00\x00", 8, &again) == VORPA_OK);
    for (uint8_t i = 0; i < 4; i += 3)
        CHECK(outs[i].len == 4 && outs[i].data[0] == i + 1 && outs[i].data[1] == 0);
    CHECK(again.len == 4 && again.data[0] == 9 && again.data != outs[0].data &&
          again.data != outs[3].data);
    vorpa_buffer_free(&again);
    vorpa_buffer_free(&outs[0]);
    vorpa_buffer_free(&outs[3]);
    return failures;
}

/* Threads that call entries at once, each freeing its outputs one call late and handing its
 * last one to the next thread, which frees it: results come from blocks other threads freed,
 * and blocks outlive the threads that filled them. */
enum { kCallingThreads = 8, kCallsPerThread = 2000 };
static vorpa_buffer handed[kCallingThreads];

static void* calling_thread(void* arg) {
    const uint32_t n = (uint32_t)(uintptr_t)arg;
    vorpa_buffer previous = {0};
    for (uint32_t i = 0; i < kCallsPerThread; ++i) {
        uint8_t input[8];
        const uint32_t a = n * 100000u + i, b = 0xffffffffu;
        memcpy(input, &a, 4);
        memcpy(input + 4, &b, 4);
        vorpa_buffer out = {0};
        uint32_t sum = 0;
        if (call_add(input, sizeof input, &out) != VORPA_OK || out.len != 4) return (void*)1;
        memcpy(&sum, out.data, 4);
        if (sum != a - 1) return (void*)1;
        vorpa_buffer_free(&previous);
        previous = out;
    }
    handed[n] = previous;
    return NULL;
}

static void* freeing_thread(void* arg) {
    vorpa_buffer_free(&handed[(uintptr_t)arg]);
    return NULL;
}

/* Entries called while the thread ends, from a key's destructor: after the thread's C++
 * thread_locals are gone, beside the runtime's own cleanups and, set again, after them. With a
 * scalar argument and with boxed ones (which the call record keeps and which count in the
 * thread's state), on a thread that called before and on one whose first call this is; the
 * outputs are freed there too, and leak checkers see that nothing stays behind. */
static pthread_key_t late_key;
static int late_failures;

static void late_calls(void) {
    vorpa_buffer out = {0};
    const int ok =
        call_add((const uint8_t*)"\x03\x00\x00\x00\x04\x00\x00\x00", 8, &out) == VORPA_OK &&
        out.len == 4 && out.data[0] == 7;
    vorpa_buffer_free(&out);
    keeping = DROP;
    if (!ok || sum_keeping(0x0102030405060708u, 0x01010101u) != 0x0102030406070809u) {
        ++late_failures;
    }
}

/* `rounds` counts the destructor's runs still to come. */
static void late_call(void* rounds) {
    late_calls();
    if ((uintptr_t)rounds > 1) pthread_setspecific(late_key, (void*)((uintptr_t)rounds - 1));
}

static void* ending_thread(void* calls_first) {
    if (calls_first != NULL) late_calls();
    pthread_setspecific(late_key, (void*)3);
    return NULL;
}

static int threaded_calls(void) {
    pthread_t threads[kCallingThreads];
    for (uintptr_t n = 0; n < kCallingThreads; ++n)
        CHECK(pthread_create(&threads[n], NULL, calling_thread, (void*)n) == 0);
    for (size_t n = 0; n < kCallingThreads; ++n) {
        void* result = (void*)1;
        pthread_join(threads[n], &result);
        CHECK(result == NULL);
    }
    for (uintptr_t n = 0; n < kCallingThreads; ++n)
        CHECK(pthread_create(&threads[n], NULL, freeing_thread, (void*)n) == 0);
    for (size_t n = 0; n < kCallingThreads; ++n)
        pthread_join(threads[n], NULL);
    CHECK(pthread_key_create(&late_key, late_call) == 0);
    boxes_types = types;
    for (uintptr_t calls_first = 0; calls_first < 2; ++calls_first) {
        pthread_t ending;
        CHECK(pthread_create(&ending, NULL, ending_thread, (void*)calls_first) == 0);
        pthread_join(ending, NULL);
    }
    CHECK(late_failures == 0);
    pthread_key_delete(late_key);
    return failures;
}

/* The u64 that an output holds at `at`; the output is freed. */
static uint64_t output_u64(entry f, size_t at) {
    vorpa_buffer out = {0};
    uint64_t id = 0;
    CHECK(f(NULL, 0, &out) == VORPA_OK && out.len == at + 8);
    if (out.len == at + 8) memcpy(&id, out.data + at, 8);
    vorpa_buffer_free(&out);
    return id;
}

/* Arguments are lent: a refused call leaves every handle it named live. */
static int lent_arguments(void) {
    const uint64_t held = output_u64(call_make, 0);
    uint8_t input[8 + 9] = {0};
    memcpy(input, &held, 8);
    input[8] = 1; /* a Nat of one byte, which is missing */
    lean_calls = 0;
    static const char reason[] = "a length of 1 exceeds the remaining wire data";
    vorpa_buffer out = {0};
    CHECK(call_keep(input, 12, &out) == VORPA_MALFORMED);
    CHECK(out.len == sizeof reason - 1 && memcmp(out.data, reason, out.len) == 0);
    vorpa_buffer_free(&out);
    CHECK(lean_calls == 0);
    /* Still live: a good call takes the object, and the handle stays the host's. */
    input[8] = 1;
    input[12] = 5;
    CHECK(call_keep(input, 13, &out) == VORPA_OK && lean_calls == 1);
    vorpa_buffer_free(&out);
    const uint64_t clone = vorpa_handle_clone(held);
    CHECK(clone != 0);
    vorpa_handle_release(clone);
    vorpa_handle_release(held);
    CHECK(vorpa_handle_clone(held) == 0);
    return failures;
}

static int closure_calls(void) {
    const uint64_t adder = output_u64(call_adder, 1);
    static const uint8_t args[] = {2, 0, 0, 0, 40, 0, 0, 0};
    vorpa_buffer out = {0};
    CHECK(vorpa_closure_call(types, adder, t_fn_u32_u32, sizeof t_fn_u32_u32, args, sizeof args,
                             &out) == VORPA_OK);
    CHECK(out.len == 4 && memcmp(out.data, "\x2a\x00\x00\x00", 4) == 0);
    vorpa_buffer_free(&out);

    static const struct {
        uint64_t handle;
        uint8_t type[16];
        size_t type_len;
        size_t args_len;
        const char* reason;
    } refused[] = {
        {0, {25, 2, 0, 0, 0, 5, 5, 5}, 8, 8, "is not a live handle"},
        {1, {5}, 1, 8, "a closure call needs a function type"},
        {1, {25, 2, 0, 0, 0, 5, 5}, 7, 8, "wire data ends after 7 bytes; 1 more expected"},
        {1, {25, 2, 0, 0, 0, 5, 5, 5}, 8, 7, "wire data ends after 7 bytes; 4 more expected"},
        {1, {25, 1, 0, 0, 0, 5, 5}, 7, 8, "4 unexpected bytes after the wire data"},
        {1, {25, 1, 0, 0, 0, 5, 26, 0, 0, 0, 0}, 11, 4, "type parameter 0 of 0"},
        {1, {25, 1, 0, 0, 0, 5, 27, 9, 0, 0, 0, 0, 0, 0, 0}, 15, 4, "outside the type table"},
    };
    lean_calls = 0;
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        const uint64_t handle = refused[i].handle == 0 ? adder + 1000 : adder;
        CHECK(vorpa_closure_call(types, handle, refused[i].type, refused[i].type_len, args,
                                 refused[i].args_len, &out) == VORPA_MALFORMED);
        const size_t n = strlen(refused[i].reason);
        CHECK(out.len >= n && memcmp(out.data + out.len - n, refused[i].reason, n) == 0);
        vorpa_buffer_free(&out);
    }
    CHECK(lean_calls == 0);
    /* The closure under its handle is still there after every refusal. */
    CHECK(vorpa_closure_call(types, adder, t_fn_u32_u32, sizeof t_fn_u32_u32, args, sizeof args,
                             &out) == VORPA_OK);
    vorpa_buffer_free(&out);
    vorpa_handle_release(adder);
    return failures;
}

/* Resumes and compares status and output; the output is freed. */
static void expect_resume(uint64_t id, const void* answer, size_t len, int32_t status,
                          const void* output, size_t output_len, int line) {
    vorpa_buffer out = {0};
    const int32_t got = vorpa_async_resume(id, (const uint8_t*)answer, len, &out);
    if (got != status || out.len != output_len || memcmp(out.data, output, output_len) != 0) {
        fprintf(stderr, "line %d: status %d, %zu bytes: %.*s\n", line, got, out.len, (int)out.len,
                (const char*)out.data);
        ++failures;
    }
    vorpa_buffer_free(&out);
}
#define EXPECT_RESUME(id, answer, status, output) \
    expect_resume(id, answer, sizeof answer - 1, status, output, sizeof output - 1, __LINE__)

static int async_programs(void) {
    CHECK(vorpa_async_outstanding() == 0);
    /* The first call step of the process carries resumption 1. */
    EXPECT(call_ask, "\x03\x00\x00\x00", VORPA_OK,
           "\x01\x01\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00"
           "\x01\x00\x00\x00\x00\x00\x00\x00");
    CHECK(vorpa_async_outstanding() == 1);
    EXPECT_RESUME(1, "\x29\x00\x00\x00", VORPA_OK, "\x00\x2a\x00\x00\x00");
    CHECK(vorpa_async_outstanding() == 0);
    EXPECT_RESUME(1, "\x29\x00\x00\x00", VORPA_STALE,
                  "1 is not a live resumption: it was resumed or cancelled already");

    /* A malformed answer consumes the resumption. */
    EXPECT(call_ask, "\x03\x00\x00\x00", VORPA_OK,
           "\x01\x01\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00"
           "\x02\x00\x00\x00\x00\x00\x00\x00");
    EXPECT_RESUME(2, "\x29\x00\x00\x00\x00", VORPA_MALFORMED,
                  "the answer is malformed: 1 unexpected bytes after the wire data");
    CHECK(vorpa_async_outstanding() == 0);
    EXPECT_RESUME(2, "\x29\x00\x00\x00", VORPA_STALE,
                  "2 is not a live resumption: it was resumed or cancelled already");

    /* nil is a scalar operation at position 0, answered with a String; its continuation asks
     * again. */
    EXPECT(call_ask, "\x00\x00\x00\x00", VORPA_OK,
           "\x01\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00");
    EXPECT_RESUME(3,
                  "\x03\x00\x00\x00"
                  "abc",
                  VORPA_OK,
                  "\x01\x01\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00"
                  "\x04\x00\x00\x00\x00\x00\x00\x00");
    CHECK(vorpa_async_outstanding() == 1);
    CHECK(vorpa_async_cancel(4) == VORPA_OK);
    CHECK(vorpa_async_cancel(4) == VORPA_STALE);
    CHECK(vorpa_async_outstanding() == 0);
    EXPECT_RESUME(4, "\x01\x00\x00\x00", VORPA_STALE,
                  "4 is not a live resumption: it was resumed or cancelled already");

    /* Done at once: no resumption. */
    EXPECT(call_ask, "\x64\x00\x00\x00", VORPA_OK, "\x00\x64\x00\x00\x00");
    CHECK(vorpa_async_outstanding() == 0);
    /* Refused arguments run no program. */
    lean_calls = 0;
    EXPECT(call_ask, "\x03\x00", VORPA_MALFORMED, "wire data ends after 2 bytes; 4 more expected");
    CHECK(lean_calls == 0 && vorpa_async_outstanding() == 0);
    return failures;
}

static int resume_bytes(uint64_t id) {
    static const uint8_t answer[] = {1, 0, 0, 0};
    vorpa_buffer out = {0};
    const int32_t status = vorpa_async_resume(id, answer, sizeof answer, &out);
    vorpa_buffer_free(&out);
    return status == VORPA_OK ? 1 : status == VORPA_STALE ? 0 : -1;
}

static int racing_resumes(size_t n) {
    uint64_t first_id = 0;
    for (size_t i = 0; i < n; ++i) {
        vorpa_buffer out = {0};
        CHECK(call_ask((const uint8_t*)"\x05\x00\x00\x00", 4, &out) == VORPA_OK);
        uint64_t id = 0;
        if (out.len == 21) memcpy(&id, out.data + 13, 8);
        if (i == 0) first_id = id;
        CHECK(id == first_id + i);
        vorpa_buffer_free(&out);
    }
    CHECK(race_resumptions(first_id, n, resume_bytes) == 0);
    CHECK(vorpa_async_outstanding() == 0);
    return failures;
}

int main(int argc, char** argv) {
    load_program();
    if (argc < 2) {
        return entries() + scalar_results() + argument_boxes(types) + threaded_calls() +
                   lent_arguments() + closure_calls() + host_calls() + async_programs() !=
               0;
    }
    if (strcmp(argv[1], "racing-resumes") == 0 && argc > 2) {
        return racing_resumes((size_t)strtoull(argv[2], NULL, 10)) != 0;
    }
    vorpa_set_host(dispatch, host_ref, host_ref);
    vorpa_buffer out = {0};
    if (strcmp(argv[1], "bad-type") == 0) {
        vorpa_call* call = vorpa_call_begin(types, NULL, 0);
        vorpa_call_read(call, t_fn_u32_u32, 3);
    } else if (strcmp(argv[1], "host-failed") == 0) {
        shim_value(kBroken, 1);
    } else if (strcmp(argv[1], "host-malformed") == 0) {
        shim_value(kSloppy, 1);
    } else if (strcmp(argv[1], "facility-missing") == 0) {
        vorpa_panic_facility_missing("demo.clock", "now", "Demo.Clock.now");
    } else if (strcmp(argv[1], "filled-twice") == 0) {
        call_add((const uint8_t*)"\x01\x00\x00\x00\x01\x00\x00\x00", 8, &out);
        call_add((const uint8_t*)"\x01\x00\x00\x00\x01\x00\x00\x00", 8, &out);
    } else if (strcmp(argv[1], "layout-differs") == 0) {
        vorpa_check_layout("Demo.Point", "demo-geometry", "abc", "abc");
        vorpa_check_layout("Demo.Point", "demo-geometry", "abc", "abd");
    }
    vorpa_buffer_free(&out);
    return 2;
}

#include "tests/runtime/wire/c_value_api_entries.h"

#include <string.h>

#include "tests/runtime/program_values.h"
#include "tests/runtime/wire/stand_in_lean.h"

static const uint8_t table_bytes[] = {
    86,  82,  80,  84,  2,   0,   0,   0,   2,   0,   0,  0, 6,  0,   0,   0,   84,  114,
    105, 112, 108, 101, 0,   0,   0,   0,   0,   7,   0,  1, 0,  0,   0,   9,   0,   0,
    0,   84,  114, 105, 112, 108, 101, 46,  109, 107, 0,  0, 0,  0,   3,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   3,   0,   0,  0, 1,  0,   0,   0,   97,  0,
    0,   0,   0,   0,   0,   1,   0,   0,   0,   98,  0,  1, 0,  0,   0,   0,   1,   0,
    0,   0,   99,  0,   2,   0,   0,   0,   0,   6,   0,  0, 0,  77,  121, 76,  105, 115,
    116, 0,   1,   0,   0,   0,   7,   0,   2,   0,   0,  0, 10, 0,   0,   0,   77,  121,
    76,  105, 115, 116, 46,  110, 105, 108, 0,   0,   0,  0, 0,  0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   11, 0, 0,  0,   77,  121, 76,  105,
    115, 116, 46,  99,  111, 110, 115, 1,   0,   0,   0,  2, 0,  0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   2,   0,   0,   0,   4,   0,  0, 0,  104, 101, 97,  100, 0,
    0,   0,   0,   0,   26,  0,   0,   0,   0,   4,   0,  0, 0,  116, 97,  105, 108, 0,
    1,   0,   0,   0,   27,  1,   0,   0,   0,   1,   0,  0, 0,  26,  0,   0,   0,   0};

const vorpa_types* demo_types(void) {
    static const vorpa_types* types;
    /* The table is loaded on the first call and cached in the static pointer for every later one. */
    if (types == NULL) types = vorpa_types_load(table_bytes, sizeof table_bytes);
    return types;
}

void demo_forget_lean_calls(void) {
    lean_calls = 0;
}

int demo_lean_call_count(void) {
    return lean_calls;
}

/* Type descriptions given to vorpa_call_read and vorpa_call_write, one per argument or result
   type. */
static const uint8_t t_u32[] = {5};
static const uint8_t t_string[] = {16};
static const uint8_t t_opaque[] = {28};
static const uint8_t t_nat[] = {0};
static const uint8_t t_param_0[] = {26, 0, 0, 0, 0};
static const uint8_t t_triple[] = {27, 0, 0, 0, 0, 0, 0, 0, 0};
static const uint8_t t_list_nat[] = {27, 1, 0, 0, 0, 1, 0, 0, 0, 0};

/* ----- the Lean code ----- */

/* The triple's fields are small Nats here. */
static vorpa_obj lean_keep(vorpa_obj handle, vorpa_obj triple) {
    /* Takes ownership of both arguments and releases them. For example, fields 1, 2 and 3 give a
       boxed 6. */
    ++lean_calls;
    size_t sum = 0;
    for (unsigned i = 0; i < 3; ++i)
        sum += vorpa_unbox(vorpa_ctor_get(triple, i));
    vorpa_dec(handle);
    vorpa_dec(triple);
    return vorpa_box(sum);
}

static vorpa_obj lean_echo(vorpa_obj x) {
    ++lean_calls;
    /* Passes ownership of its argument straight back as the result. */
    return x;
}

/* ----- the entry points ----- */

int32_t demo_add(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(demo_types(), input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_u32, sizeof t_u32);
    /* The scalar is copied out before the release, so the object can be dropped at once and the
       refusal path below has nothing left to free. */
    const uint32_t x_0 = vorpa_unbox_uint32(a_0);
    vorpa_dec(a_0);
    vorpa_obj a_1 = vorpa_call_read(call, t_u32, sizeof t_u32);
    const uint32_t x_1 = vorpa_unbox_uint32(a_1);
    vorpa_dec(a_1);
    /* Input that is incomplete or malformed ends the call without running lean_add. */
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_call_write(call, vorpa_box_uint32(lean_add(x_0, x_1)), t_u32, sizeof t_u32);
    return vorpa_call_end(call, out);
}

int32_t demo_shout(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(demo_types(), input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_string, sizeof t_string);
    /* The Lean code would consume `a_0`, but it will not run here, so the reference is dropped by
       hand. */
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        return vorpa_call_end(call, out);
    }
    /* The extra boxed 0 fills the slot where Lean IO functions take their world argument. */
    vorpa_obj r = lean_shout(a_0, vorpa_box(0));
    /* Unpacks the IO result, either writing the string or recording the IO failure. */
    vorpa_call_write_io(call, r, t_string, sizeof t_string);
    return vorpa_call_end(call, out);
}

int32_t demo_check(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(demo_types(), input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_string, sizeof t_string);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        return vorpa_call_end(call, out);
    }
    vorpa_obj r = lean_check(a_0, vorpa_box(0));
    /* Takes one description for the error value (UInt32) and one for the success value (String). */
    vorpa_call_write_eio(call, r, t_u32, sizeof t_u32, t_string, sizeof t_string);
    return vorpa_call_end(call, out);
}

int32_t demo_keep(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(demo_types(), input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_opaque, sizeof t_opaque);
    /* Both reads happen before the check, so each object must be released on the refusal path. */
    vorpa_obj a_1 = vorpa_call_read(call, t_triple, sizeof t_triple);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        vorpa_dec(a_1);
        return vorpa_call_end(call, out);
    }
    /* lean_keep consumes both arguments, so this path does no releases. */
    vorpa_call_write(call, lean_keep(a_0, a_1), t_nat, sizeof t_nat);
    return vorpa_call_end(call, out);
}

int32_t demo_make(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(demo_types(), input, len);
    /* With no parameters, the check still refuses leftover input bytes. */
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_obj r = vorpa_alloc_ctor(0, 1, 0);
    /* A constructor with a single string field, written as opaque. The host receives a handle,
       which the tests read as 8 bytes. */
    vorpa_ctor_set(r, 0, mk_string("held"));
    vorpa_call_write(call, r, t_opaque, sizeof t_opaque);
    return vorpa_call_end(call, out);
}

int32_t demo_echo_nat(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(demo_types(), input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_nat, sizeof t_nat);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        return vorpa_call_end(call, out);
    }
    vorpa_call_write(call, lean_echo(a_0), t_nat, sizeof t_nat);
    return vorpa_call_end(call, out);
}

int32_t demo_echo_any(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(demo_types(), input, len);
    /* Declares one type argument before reading, because `t_param_0` refers to type parameter 0 of
       this call. */
    vorpa_call_type_args(call, 1);
    vorpa_obj a_0 = vorpa_call_read(call, t_param_0, sizeof t_param_0);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        return vorpa_call_end(call, out);
    }
    vorpa_call_write(call, lean_echo(a_0), t_param_0, sizeof t_param_0);
    return vorpa_call_end(call, out);
}

int32_t demo_echo_list(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(demo_types(), input, len);
    vorpa_obj a_0 = vorpa_call_read(call, t_list_nat, sizeof t_list_nat);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        return vorpa_call_end(call, out);
    }
    /* The echoed list is written with the same description it was read with. */
    vorpa_call_write(call, lean_echo(a_0), t_list_nat, sizeof t_list_nat);
    return vorpa_call_end(call, out);
}

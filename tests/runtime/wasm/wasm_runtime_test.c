/* The runtime built for wasm32-wasip1, in a program built with the wasi-sdk the build
 * assembled and run by Node.js's WASI (run_wasi.mjs): numbers beyond the machine word on the
 * portable big numbers, the 32-bit word, strings and the boxed characters of their lists and
 * options, arrays, a file and the clock through WASI, tasks that run when they are waited for,
 * and the IO errors of what the target lacks or the file system refuses, and entry points whose
 * UInt32 arguments come in boxes here. argv[1] is a directory the runner preopened. */
#include <stdio.h>
#include <string.h>

#include "tests/runtime/check.h"
#include "tests/runtime/program_values.h"
#include "tests/runtime/wire/argument_boxes.h"
#include "vorpa.h"

/* The program's IO.Error values are their texts here, and their constructor's name. */
static const char *last_error;

static vorpa_obj user_error(vorpa_obj text) {
    last_error = "userError";
    return text;
}

static vorpa_obj no_file(vorpa_obj file, uint32_t code, vorpa_obj message) {
    (void)code;
    vorpa_dec(message);
    last_error = "noFileOrDirectory";
    return file;
}

/* A String of UTF-8 text, with its length in characters. */
static vorpa_obj mk_text(const char *text) {
    size_t characters = 0;
    for (const char *c = text; *c; ++c)
        characters += ((unsigned char)*c & 0xC0) != 0x80;
    return vorpa_mk_string_unchecked((const uint8_t *)text, strlen(text), characters);
}

static int text_is(vorpa_obj s, const char *text) {
    return vorpa_string_byte_size(s) == strlen(text) && strcmp(string_bytes(s), text) == 0;
}

static int nat_is(vorpa_obj n, const char *digits) {
    vorpa_obj expected = vorpa_cstr_to_nat(digits);
    const int same = vorpa_lean_nat_dec_eq(n, expected);
    vorpa_dec(expected);
    return same;
}

/* The error of a failed IO result, which is consumed. */
static vorpa_obj io_error(vorpa_obj result) {
    CHECK(vorpa_ptr_tag(result) == 1);
    vorpa_obj error = vorpa_ctor_get(result, 0);
    vorpa_inc(error);
    vorpa_dec(result);
    return error;
}

static void test_numbers(void) {
    vorpa_obj two64 = vorpa_cstr_to_nat("18446744073709551616");
    vorpa_obj two128 = vorpa_lean_nat_mul(two64, two64);
    CHECK(nat_is(two128, "340282366920938463463374607431768211456"));
    vorpa_obj five = vorpa_box(5);
    vorpa_obj sum = vorpa_lean_nat_add(two128, five);
    vorpa_obj quotient = vorpa_lean_nat_div(sum, two64);
    CHECK(nat_is(quotient, "18446744073709551616"));
    vorpa_obj remainder = vorpa_lean_nat_mod(sum, two64);
    CHECK(remainder == vorpa_box(5));
    /* A word's worth does not fit a scalar on a 32-bit target. */
    vorpa_obj word = vorpa_cstr_to_nat("4294967296");
    CHECK(!vorpa_is_scalar(word));
    vorpa_obj minus = vorpa_lean_int_neg(two64);
    vorpa_obj product = vorpa_lean_int_mul(minus, minus);
    CHECK(vorpa_lean_int_dec_eq(product, two128));
    vorpa_obj text = vorpa_lean_float_to_string(0.1 + 0.2);
    CHECK(text_is(text, "0.300000"));
    vorpa_dec(text);
    vorpa_obj done[] = {two64, two128, sum, quotient, word, minus, product};
    for (size_t i = 0; i < sizeof done / sizeof done[0]; ++i)
        vorpa_dec(done[i]);
}

/* The word has 32 bits: USize.size is 2^32, an Int scalar holds 31 bits with their sign, and
 * hashes are those of a 64-bit word (number_calls.c checks every number primitive against
 * Lean with this word). */
static void test_word(void) {
    CHECK(vorpa_lean_system_platform_nbits(vorpa_box(0)) == vorpa_box(32));
    vorpa_obj largest = vorpa_lean_string_of_usize(SIZE_MAX);
    CHECK(text_is(largest, "4294967295"));
    vorpa_dec(largest);
    vorpa_obj minus_one = vorpa_lean_int_sub(vorpa_box(0), vorpa_box(1));
    CHECK(vorpa_is_scalar(minus_one) && vorpa_lean_int64_of_int(minus_one) == UINT64_MAX);
    vorpa_obj low = vorpa_lean_int32_to_int((uint32_t)-(1 << 30));
    CHECK(vorpa_is_scalar(low) && vorpa_lean_int_dec_lt(low, minus_one));
    vorpa_obj below = vorpa_lean_int_sub(low, vorpa_box(1));
    CHECK(!vorpa_is_scalar(below) && vorpa_lean_int_dec_lt(below, low));
    CHECK(vorpa_lean_int64_of_int(below) == (uint64_t)(-(INT64_C(1) << 30) - 1));
    vorpa_dec(below);
    /* Hashes mix 64-bit words on every target (MurmurHash64A, seed 11). */
    vorpa_obj text = mk_text("h\xc3\xa9llo, w\xc3\xb6rld");
    CHECK(vorpa_lean_string_hash(text) == UINT64_C(0xf6ab397052453958));
    vorpa_dec(text);
}

static void test_strings_and_arrays(void) {
    vorpa_obj s = mk_text("h\xc3\xa9llo");
    s = vorpa_lean_string_push(s, 0x1F30D);
    vorpa_obj world = mk_text(", w\xc3\xb6rld");
    s = vorpa_lean_string_append(s, world);
    vorpa_dec(world);
    CHECK(text_is(s, "h\xc3\xa9llo\xf0\x9f\x8c\x8d, w\xc3\xb6rld"));
    vorpa_obj length = vorpa_lean_string_length(s);
    CHECK(length == vorpa_box(13));
    vorpa_dec(s);

    /* A Char inside an object is a UInt32, which a 32-bit word holds in a box. */
    vorpa_obj text = mk_text("\xc3\xa9x");
    vorpa_inc(text);
    vorpa_obj chars = vorpa_lean_string_data(text);
    CHECK(!vorpa_is_scalar(vorpa_ctor_get(chars, 0)));
    CHECK(vorpa_unbox_uint32(vorpa_ctor_get(chars, 0)) == 0xE9);
    vorpa_obj again = vorpa_lean_string_mk(chars);
    CHECK(text_is(again, "\xc3\xa9x"));
    vorpa_dec(again);
    vorpa_obj first = vorpa_lean_string_utf8_get_opt(text, vorpa_box(0));
    CHECK(vorpa_unbox_uint32(vorpa_ctor_get(first, 0)) == 0xE9);
    vorpa_dec(first);
    vorpa_dec(text);

    vorpa_obj array = vorpa_lean_mk_empty_array_with_capacity(vorpa_box(0));
    for (size_t i = 0; i < 1000; ++i)
        array = vorpa_lean_array_push(array, vorpa_box(i * i));
    CHECK(vorpa_lean_array_get_size(array) == vorpa_box(1000));
    CHECK(vorpa_array_cptr(array)[999] == vorpa_box(999 * 999));
    vorpa_dec(array);
}

static void test_files_and_clock(const char *dir) {
    char path[512];
    snprintf(path, sizeof path, "%s/note.txt", dir);
    vorpa_obj name = mk_string(path);
    vorpa_obj handle = vorpa_lean_io_prim_handle_mk(name, 1 /* write */);
    CHECK(vorpa_ptr_tag(handle) == 0);
    vorpa_obj h = vorpa_ctor_get(handle, 0);
    vorpa_obj line = mk_string("through WASI\n");
    vorpa_dec(vorpa_lean_io_prim_handle_put_str(h, line));
    vorpa_dec(line);
    vorpa_dec(handle);
    handle = vorpa_lean_io_prim_handle_mk(name, 0 /* read */);
    CHECK(vorpa_ptr_tag(handle) == 0);
    vorpa_obj read = vorpa_lean_io_prim_handle_get_line(vorpa_ctor_get(handle, 0));
    CHECK(vorpa_ptr_tag(read) == 0 && text_is(vorpa_ctor_get(read, 0), "through WASI\n"));
    vorpa_dec(read);
    vorpa_dec(handle);
    vorpa_dec(name);

    snprintf(path, sizeof path, "%s/missing.txt", dir);
    name = mk_string(path);
    vorpa_obj error = io_error(vorpa_lean_io_prim_handle_mk(name, 0));
    CHECK(strcmp(last_error, "noFileOrDirectory") == 0 && text_is(error, path));
    vorpa_dec(error);
    vorpa_dec(name);

    vorpa_obj before = vorpa_lean_io_mono_ms_now();
    vorpa_obj after = vorpa_lean_io_mono_ms_now();
    CHECK(vorpa_ptr_tag(before) == 0 && vorpa_ptr_tag(after) == 0);
    CHECK(vorpa_lean_nat_dec_le(vorpa_ctor_get(before, 0), vorpa_ctor_get(after, 0)));
    vorpa_dec(before);
    vorpa_dec(after);
}

static int runs = 0;

static vorpa_obj count_run(vorpa_obj unit) {
    (void)unit;
    ++runs;
    return vorpa_box(42);
}

/* A task runs in the caller when it is waited for, not when it is started. */
static void test_tasks(void) {
    vorpa_obj task = vorpa_lean_task_spawn(vorpa_alloc_closure((void *)count_run, 1, 0), vorpa_box(0));
    CHECK(runs == 0);
    CHECK(vorpa_lean_task_get_own(task) == vorpa_box(42));
    CHECK(runs == 1);
}

static void test_missing_facilities(void) {
    vorpa_obj error = io_error(vorpa_lean_uv_timer_mk(10, 0));
    CHECK(strcmp(last_error, "userError") == 0);
    CHECK(text_is(error, "wasm32-wasip1 has no event loop: no sockets, signals, timers or name lookups"));
    vorpa_dec(error);
    error = io_error(vorpa_lean_io_process_spawn(vorpa_box(0)));
    CHECK(text_is(error, "wasm32-wasip1 has no child processes"));
    vorpa_dec(error);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: wasm_runtime_test.wasm DIR\n");
        return 2;
    }
    vorpa_register_export("lean_io_error_to_string", (void *)io_error_to_string);
    vorpa_register_export("lean_mk_io_user_error", (void *)user_error);
    vorpa_register_export("lean_mk_io_error_no_file_or_directory", (void *)no_file);
    vorpa_end_initialization();
    test_numbers();
    test_word();
    test_strings_and_arrays();
    test_files_and_clock(argv[1]);
    test_tasks();
    test_missing_facilities();
    /* Scalar types only: the table declares none. */
    static const uint8_t no_declared_types[] = {'V', 'R', 'P', 'T', 2, 0, 0, 0, 0, 0, 0, 0};
    argument_boxes(vorpa_types_load(no_declared_types, sizeof no_declared_types));
    printf("%s\n", failures == 0 ? "the wasm32-wasip1 runtime passed" : "failures");
    return failures == 0 ? 0 : 1;
}

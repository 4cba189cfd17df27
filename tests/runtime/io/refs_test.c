/* ST.Ref primitives through vorpa.h: their results on a reference owned by one thread, then
 * writers and readers racing on one shared reference. Every value taken out of the reference
 * must be alive and whole when it is read, and is released exactly once (leak checkers and
 * ThreadSanitizer run this program too).
 *
 * usage: refs_test [ITERATIONS]   (per thread; 20000 by default)
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/check.h"
#include "vorpa.h"

enum { kWriters = 2, kReaders = 2 };

static vorpa_obj shared_ref;
static long iterations = 20000;

static vorpa_obj string_of(const char* text) {
    return vorpa_mk_string_unchecked((const uint8_t*)text, strlen(text), strlen(text));
}

/* The value of a successful IO result (consumed). */
static vorpa_obj io_value(vorpa_obj result) {
    CHECK(vorpa_obj_tag(result) == 0);
    vorpa_obj value = vorpa_ctor_get(result, 0);
    vorpa_free_object(result);
    return value;
}

static int has_text(vorpa_obj s, const char* text) {
    return !vorpa_is_scalar(s) && vorpa_string_byte_size(s) == strlen(text) &&
           memcmp(vorpa_string_bytes(s), text, strlen(text)) == 0;
}

/* Values in the shared reference read "init" or "w" followed by digits and a dash. */
static int is_written_value(vorpa_obj s) {
    if (vorpa_is_scalar(s)) return 0;
    const char* bytes = (const char*)vorpa_string_bytes(s);
    size_t size = vorpa_string_byte_size(s);
    return has_text(s, "init") || (size >= 4 && bytes[0] == 'w' && memchr(bytes, '-', size));
}

static void single_threaded(void) {
    vorpa_obj r = io_value(vorpa_lean_st_mk_ref(string_of("a")));
    vorpa_obj a = io_value(vorpa_lean_st_ref_get(r));
    CHECK(has_text(a, "a"));
    CHECK(vorpa_get_rc(a) == 2);
    vorpa_obj old = io_value(vorpa_lean_st_ref_swap(r, string_of("b")));
    CHECK(old == a);
    vorpa_dec(old);
    vorpa_dec(a);
    CHECK(io_value(vorpa_lean_st_ref_set(r, string_of("c"))) == vorpa_box(0));
    vorpa_obj c = io_value(vorpa_lean_st_ref_take(r));
    CHECK(has_text(c, "c"));
    CHECK(vorpa_get_rc(c) == 1);
    /* take leaves unit behind */
    CHECK(io_value(vorpa_lean_st_ref_get(r)) == vorpa_box(0));

    vorpa_obj other = io_value(vorpa_lean_st_mk_ref(vorpa_box(0)));
    CHECK(vorpa_lean_st_ref_ptr_eq(r, other) == 1);
    vorpa_dec(io_value(vorpa_lean_st_ref_set(other, c)));
    CHECK(vorpa_lean_st_ref_ptr_eq(r, other) == 0);
    vorpa_inc(c);
    vorpa_dec(io_value(vorpa_lean_st_ref_set(r, c)));
    CHECK(vorpa_lean_st_ref_ptr_eq(r, other) == 1);
    CHECK(vorpa_get_rc(c) == 2);
    vorpa_dec(r);
    vorpa_dec(other);
}

static void* writer(void* arg) {
    long id = (long)(size_t)arg;
    char text[48];
    for (long i = 0; i < iterations; ++i) {
        snprintf(text, sizeof(text), "w%ld-%ld", id, i);
        vorpa_obj v = string_of(text);
        if (i % 3 == 0) {
            vorpa_dec(io_value(vorpa_lean_st_ref_set(shared_ref, v)));
        } else if (i % 3 == 1) {
            vorpa_obj old = io_value(vorpa_lean_st_ref_swap(shared_ref, v));
            CHECK(is_written_value(old) || old == vorpa_box(0));
            vorpa_dec(old);
        } else {
            /* take, then put a value back: meanwhile the others see unit */
            vorpa_obj old = io_value(vorpa_lean_st_ref_take(shared_ref));
            CHECK(is_written_value(old) || old == vorpa_box(0));
            vorpa_dec(old);
            vorpa_dec(io_value(vorpa_lean_st_ref_set(shared_ref, v)));
        }
    }
    return NULL;
}

static void* reader(void* arg) {
    (void)arg;
    for (long i = 0; i < iterations; ++i) {
        vorpa_obj v = io_value(vorpa_lean_st_ref_get(shared_ref));
        CHECK(is_written_value(v) || v == vorpa_box(0));
        vorpa_dec(v);
    }
    return NULL;
}

static void shared_between_threads(void) {
    shared_ref = io_value(vorpa_lean_st_mk_ref(string_of("init")));
    vorpa_mark_mt(shared_ref);
    pthread_t threads[kWriters + kReaders];
    for (long t = 0; t < kWriters + kReaders; ++t) {
        void* (*body)(void*) = t < kWriters ? writer : reader;
        if (pthread_create(&threads[t], NULL, body, (void*)(size_t)t) != 0) {
            fprintf(stderr, "cannot start a thread\n");
            exit(2);
        }
    }
    for (int t = 0; t < kWriters + kReaders; ++t)
        pthread_join(threads[t], NULL);
    vorpa_obj last = io_value(vorpa_lean_st_ref_get(shared_ref));
    CHECK(is_written_value(last));
    vorpa_dec(last);
    vorpa_dec(shared_ref);
}

int main(int argc, char** argv) {
    if (argc > 1) iterations = strtol(argv[1], NULL, 10);
    single_threaded();
    shared_between_threads();
    if (failures > 0) return 1;
    printf("refs: all checks passed\n");
    return 0;
}

/* A C host of the runtime: live handles, host functions through installed entry points, deep
 * user-defined lists, decodes that fail late (for the leak checker) and handles used from
 * many threads. The mode is the first argument. */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/check.h"
#include "tests/runtime/wire/codec_probe.h"
#include "vorpa.h"

/* L: nil | cons (h : UInt32) (t : L). Rec: mk (a : String) (b : List Nat) (c : Char), c a
 * scalar in the 4 bytes behind the two object fields. */
static const uint8_t table_bytes[] = {
    'V',
    'R',
    'P',
    'T',
    2,
    0,
    0,
    0,
    2,
    0,
    0,
    0,
    /* L */
    1,
    0,
    0,
    0,
    'L',
    0,
    0,
    0,
    0,
    0,
    7,
    0,
    2,
    0,
    0,
    0,
    5,
    0,
    0,
    0,
    'L',
    '.',
    'n',
    'i',
    'l',
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    6,
    0,
    0,
    0,
    'L',
    '.',
    'c',
    'o',
    'n',
    's',
    1,
    0,
    0,
    0,
    2,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    2,
    0,
    0,
    0,
    1,
    0,
    0,
    0,
    'h',
    0,
    0,
    0,
    0,
    0,
    5,
    1,
    0,
    0,
    0,
    't',
    0,
    1,
    0,
    0,
    0,
    27,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    /* Rec */
    3,
    0,
    0,
    0,
    'R',
    'e',
    'c',
    0,
    0,
    0,
    0,
    0,
    7,
    0,
    1,
    0,
    0,
    0,
    6,
    0,
    0,
    0,
    'R',
    'e',
    'c',
    '.',
    'm',
    'k',
    0,
    0,
    0,
    0,
    2,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    4,
    0,
    0,
    0,
    3,
    0,
    0,
    0,
    1,
    0,
    0,
    0,
    'a',
    0,
    0,
    0,
    0,
    0,
    16,
    1,
    0,
    0,
    0,
    'b',
    0,
    1,
    0,
    0,
    0,
    21,
    0,
    1,
    0,
    0,
    0,
    'c',
    2,
    0,
    0,
    0,
    0,
    4,
    15,
};

static const uint8_t type_l[] = {27, 0, 0, 0, 0, 0, 0, 0, 0};
static const uint8_t type_rec[] = {27, 1, 0, 0, 0, 0, 0, 0, 0};
static const uint8_t type_opaque[] = {28};
static const uint8_t type_list_string[] = {21, 16};
static const uint8_t type_array_string[] = {22, 16};
static const uint8_t type_list_opaque[] = {21, 28};
static const uint8_t type_fn_u32[] = {25, 1, 0, 0, 0, 5, 5};

static const vorpa_types* types;

/* DECODE measures both the type expression and the wire bytes with sizeof, so both must be arrays
   in scope, not pointers. */
#define DECODE(type, bytes, consume, out) \
    probe_decode(types, type, sizeof type, bytes, sizeof bytes, consume, out)

/* ----- handles ----- */

static int handles(void) {
    /* The checks assume a fresh process: the first registered handle gets id 1 and its clone gets
       id 2. */
    vorpa_obj o = vorpa_alloc_ctor(0, 0, 0);
    CHECK(probe_register_handle(o) == 1);
    CHECK(vorpa_handle_clone(1) == 2);
    /* Handle id 1 as 8 little-endian bytes. */
    static const uint8_t handle_1[] = {1, 0, 0, 0, 0, 0, 0, 0};
    vorpa_obj got = NULL;
    /* A consuming decode takes handle 1 and yields the registered object itself, compared by
       pointer; the next line drops the reference it returned. */
    CHECK(DECODE(type_opaque, handle_1, true, &got) == NULL && got == o);
    vorpa_dec(got);
    /* The consuming decode took handle 1, so reading it again is refused, while clone 2 stays
       live. */
    const char* again = DECODE(type_opaque, handle_1, true, &got);
    CHECK(again != NULL && strcmp(again, "1 is not a live handle") == 0);
    /* Releasing or cloning an unknown id changes nothing: the clone returns 0 and the live count
       stays at 1, which is clone 2. */
    vorpa_handle_release(99);
    CHECK(probe_live_handles() == 1);
    CHECK(vorpa_handle_clone(99) == 0);
    CHECK(probe_live_handles() == 1);
    /* Releasing the clone leaves no live handle. */
    vorpa_handle_release(2);
    CHECK(probe_live_handles() == 0);
    return failures;
}

/* ----- host functions ----- */

static uint64_t dispatched_callback;
/* Holds a copy of the last dispatch input; an input longer than its 64 bytes is recorded only by
   its length. */
static uint8_t dispatched_input[64];
static size_t dispatched_len;
/* retain and release count these, so the tests can see how many references the runtime takes and
   drops on host callbacks. */
static int retains, releases;

/* Answers every call with UInt32 10. */
static int32_t dispatch(uint64_t callback, const uint8_t* input, size_t len, vorpa_buffer* out) {
    /* Records what the runtime sent, then answers 10 as 4 little-endian bytes written into the
       buffer the runtime passed. */
    dispatched_callback = callback;
    dispatched_len = len;
    if (len <= sizeof dispatched_input) memcpy(dispatched_input, input, len);
    uint8_t* answer = vorpa_buffer_alloc(out, 4);
    memcpy(answer, "\x0a\x00\x00\x00", 4);
    return VORPA_OK;
}

static void retain(uint64_t callback) {
    /* Only the callback ids 7 and 8 that this file uses may reach these entry points. */
    CHECK(callback == 7 || callback == 8);
    ++retains;
}

static void release(uint64_t callback) {
    CHECK(callback == 7 || callback == 8);
    ++releases;
}

static int host_functions(void) {
    /* The entry points can be installed once per process, which holds here because each mode runs
       in its own process. */
    vorpa_set_host(dispatch, retain, release);
    /* One kind byte, then callback id 7 as 8 little-endian bytes. */
    static const uint8_t callback_7[] = {1, 7, 0, 0, 0, 0, 0, 0, 0};
    vorpa_obj f = NULL;
    CHECK(DECODE(type_fn_u32, callback_7, true, &f) == NULL);
    /* Applying to boxed 5 sends the argument as the 4 bytes 05 00 00 00 and turns the UInt32
       answer 10 back into a boxed scalar, compared by value. */
    vorpa_obj r = vorpa_apply_1(f, vorpa_box(5));
    CHECK(dispatched_callback == 7);
    CHECK(dispatched_len == 4 && memcmp(dispatched_input, "\x05\x00\x00\x00", 4) == 0);
    CHECK(r == vorpa_box(10));
    CHECK(retains == 0 && releases == 1); /* consumed: adopted, then released by the closure */

    /* Looked up: the runtime counts its own reference. */
    vorpa_obj g = NULL;
    /* A non-consuming decode leaves the host's own reference in place, so the runtime retains
       callback 7 once for itself and releases it when g is dropped. */
    CHECK(DECODE(type_fn_u32, callback_7, false, &g) == NULL);
    CHECK(retains == 1);
    vorpa_dec(g);
    CHECK(releases == 2);

    /* Fifteen parameters: a closure of arity 16 that takes them one by one. */
    uint8_t fn15[5 + 15 + 1] = {25, 15, 0, 0, 0};
    /* Five header bytes come first; the memset fills the remaining 16 bytes with one type byte,
       one for each of the 15 parameters and one for the result. */
    memset(fn15 + 5, 5, 16);
    static const uint8_t callback_8[] = {1, 8, 0, 0, 0, 0, 0, 0, 0};
    vorpa_obj h = NULL;
    CHECK(probe_decode(types, fn15, sizeof fn15, callback_8, sizeof callback_8, true, &h) == NULL);
    CHECK(((vorpa_closure_object*)h)->arity == 16);
    vorpa_obj args[15];
    /* Arguments 1 to 15 as boxed scalars. */
    for (size_t i = 0; i < 15; ++i)
        args[i] = vorpa_box(i + 1);
    /* All fifteen arguments reach the host in one call of 15 × 4 = 60 bytes, which still fits
       dispatched_input; the last argument, 15, starts at byte 56. */
    r = vorpa_apply_m(h, 15, args);
    CHECK(dispatched_callback == 8 && dispatched_len == 60);
    CHECK(dispatched_input[56] == 15);
    CHECK(r == vorpa_box(10));
    /* The consumed callback 8 is released once after its call, as callback 7 was, which brings the
       count to 3. */
    CHECK(releases == 3);
    return failures;
}

/* ----- deep lists ----- */

static vorpa_obj user_list(size_t cells) {
    /* Built from the tail up, so cell i holds i % 1000 and the head holds 1; box(0) stands for the
       empty list. */
    vorpa_obj list = vorpa_box(0);
    for (size_t i = cells; i > 0; --i) {
        vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
        vorpa_ctor_set(cell, 0, vorpa_box(i % 1000));
        vorpa_ctor_set(cell, 1, list);
        list = cell;
    }
    return list;
}

static int deep_list(size_t cells) {
    vorpa_obj list = user_list(cells);
    vorpa_buffer bytes = {0};
    /* The encoding takes 8 bytes per cell and 4 more for the final nil, so 3 cells would give 28
       bytes. */
    probe_encode(types, type_l, sizeof type_l, list, &bytes);
    CHECK(bytes.len == cells * 8 + 4);
    vorpa_obj back = NULL;
    const char* error =
        probe_decode(types, type_l, sizeof type_l, bytes.data, bytes.len, true, &back);
    CHECK(error == NULL);
    if (error == NULL) {
        size_t n = 0;
        vorpa_obj a = list, b = back;
        /* Walks both lists together without recursion, comparing the boxed heads by identity; a
           match on every cell leaves both walks at box(0) after exactly cells steps. */
        while (!vorpa_is_scalar(a) && !vorpa_is_scalar(b) &&
               vorpa_ctor_get(a, 0) == vorpa_ctor_get(b, 0)) {
            a = vorpa_ctor_get(a, 1);
            b = vorpa_ctor_get(b, 1);
            ++n;
        }
        CHECK(n == cells && a == vorpa_box(0) && b == vorpa_box(0));
        vorpa_dec(back);
    }
    vorpa_buffer_free(&bytes);
    vorpa_dec(list);
    if (failures == 0) printf("a list of %zu cells crossed both ways\n", cells);
    return failures;
}

/* ----- late failures and every kind (run under the leak checker) ----- */

static void refused(const uint8_t* type, size_t type_len, const uint8_t* bytes, size_t len,
                    bool consume, const char* expected) {
    /* If the decode succeeds against expectation, the CHECK records it and the value is dropped,
       so no leak is added on top. */
    vorpa_obj v = NULL;
    const char* error = probe_decode(types, type, type_len, bytes, len, consume, &v);
    CHECK(error != NULL && strcmp(error, expected) == 0);
    if (error == NULL) vorpa_dec(v);
}

struct form {
    /* Large enough for the longest type expression and wire data in forms; type_len and len give
       the part in use. */
    uint8_t type[12];
    size_t type_len;
    uint8_t bytes[48];
    size_t len;
};

static int late_failures(void) {
    vorpa_set_host(dispatch, retain, release);
    /* A count of 3, then the strings "a" and "bc", then one of a single 0xff byte: the first two
       are built before the third is refused, so the partial list must be freed. */
    static const uint8_t list_strings[] = {3, 0, 0, 0,   1,   0, 0, 0, 'a', 2,
                                           0, 0, 0, 'b', 'c', 1, 0, 0, 0,   0xff};
    refused(type_list_string, sizeof type_list_string, list_strings, sizeof list_strings, true,
            "a String is not valid UTF-8");
    /* The same bytes read as an Array of String fail the same way. */
    refused(type_array_string, sizeof type_array_string, list_strings, sizeof list_strings, true,
            "a String is not valid UTF-8");
    /* A Rec whose String "xyz" and two-element List Nat decode before its Char, whose bytes 00 d8
       00 00 give the surrogate 0xd800. */
    static const uint8_t rec[] = {0, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z', 2,    0, 0, 0,
                                  1, 0, 0, 0, 5, 1, 0, 0, 0,   9,   0,   0xd8, 0, 0};
    refused(type_rec, sizeof type_rec, rec, sizeof rec, true,
            "0xd800 is not a Unicode scalar value");

    /* Handles taken before the failure are released with the partial list. */
    const uint64_t a = probe_register_handle(vorpa_alloc_ctor(0, 0, 0));
    const uint64_t b = probe_register_handle(vorpa_alloc_ctor(0, 0, 0));
    /* Three 8-byte ids after the count: a and b are copied in host byte order, and the third is
       left for the line below. */
    uint8_t opaque_list[4 + 3 * 8] = {3};
    memcpy(opaque_list + 4, &a, 8);
    memcpy(opaque_list + 12, &b, 8);
    /* Writing 99 into the low byte of the zeroed third id makes it 99, which is not live, so the
       decode fails after a and b were already taken. */
    opaque_list[20] = 99;
    refused(type_list_opaque, sizeof type_list_opaque, opaque_list, sizeof opaque_list, true,
            "99 is not a live handle");
    /* The decode took a and b and then released them with the partial list, so nothing is live. */
    CHECK(probe_live_handles() == 0);

    /* Every kind decodes and encodes back to its bytes. */
    static const struct form forms[] = {
        {{0}, 1, {9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 13},
        {{1}, 1, {1, 9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 14},
        {{2}, 1, {1}, 1},
        {{6}, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {{7}, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {{12}, 1, {1, 2, 3, 4, 5, 6, 7, 0x88}, 8},
        {{13}, 1, {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}, 8},
        {{14}, 1, {0, 0, 0xc0, 0x3f}, 4},
        {{15}, 1, {0xe9, 0, 0, 0}, 4},
        {{16}, 1, {2, 0, 0, 0, 0xc3, 0xa9}, 6},
        {{17}, 1, {0}, 0},
        {{18}, 1, {2, 0, 0, 0, 1, 2}, 6},
        {{19}, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0xbf}, 12},
        {{20, 16}, 2, {1, 1, 0, 0, 0, 'q'}, 6},
        {{21, 11}, 2, {2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}, 20},
        {{22, 16}, 2, {1, 0, 0, 0, 1, 0, 0, 0, 'z'}, 9},
        {{23, 0, 16}, 3, {1, 0, 0, 0, 4, 0, 0, 0, 0}, 9},
        {{24, 16, 0}, 3, {0, 1, 0, 0, 0, 'e'}, 6},
        {{27, 0, 0, 0, 0, 0, 0, 0, 0}, 9, {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, 12},
        {{27, 1, 0, 0, 0, 0, 0, 0, 0},
         9,
         {0, 0, 0, 0, 1, 0, 0, 0, 'x', 1, 0, 0, 0, 1, 0, 0, 0, 9, 0x41, 0, 0, 0},
         22},
    };
    /* Each form decodes with consume true and must encode back to exactly its bytes; on a decode
       error the loop prints the form's index and skips its encode. */
    for (size_t i = 0; i < sizeof forms / sizeof forms[0]; ++i) {
        const struct form* f = &forms[i];
        vorpa_obj v = NULL;
        const char* error = probe_decode(types, f->type, f->type_len, f->bytes, f->len, true, &v);
        CHECK(error == NULL);
        if (error != NULL) {
            fprintf(stderr, "form %zu: %s\n", i, error);
            continue;
        }
        vorpa_buffer out = {0};
        probe_encode(types, f->type, f->type_len, v, &out);
        CHECK(out.len == f->len && memcmp(out.data, f->bytes, f->len) == 0);
        vorpa_buffer_free(&out);
        vorpa_dec(v);
    }

    /* Closures and opaque values leave as new handles; host functions are released. */
    static const uint8_t callback_7[] = {1, 7, 0, 0, 0, 0, 0, 0, 0};
    vorpa_obj f = NULL;
    /* Looked up, not consumed, so the runtime retains callback 7 for itself. */
    CHECK(DECODE(type_fn_u32, callback_7, false, &f) == NULL);
    vorpa_buffer out = {0};
    /* The host function read from the wire leaves as 9 bytes: a 0 kind byte, not the 1 it was read
       with, then the 8-byte id of a new handle. */
    probe_encode(types, type_fn_u32, sizeof type_fn_u32, f, &out);
    CHECK(out.len == 9 && out.data[0] == 0);
    uint64_t id = 0;
    memcpy(&id, out.data + 1, 8);
    vorpa_buffer_free(&out);
    /* Dropping f releases the runtime's reference to callback 7, and releasing id drops the handle
       the encode created. */
    vorpa_dec(f);
    vorpa_handle_release(id);
    /* A constructor with one boxed field, encoded as Opaque, leaves as an 8-byte handle id, which
       is released at once. */
    vorpa_obj o = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(o, 0, vorpa_box(1));
    probe_encode(types, type_opaque, sizeof type_opaque, o, &out);
    memcpy(&id, out.data, 8);
    vorpa_buffer_free(&out);
    vorpa_dec(o);
    vorpa_handle_release(id);
    /* Every handle made by encoding has been released, and every retain of a host callback has
       been matched by a release. */
    CHECK(probe_live_handles() == 0);
    CHECK(retains == releases);
    return failures;
}

/* ----- threads ----- */

static size_t rounds;

/* Each round registers an object, looks it up, clones the handle, takes the original and releases
   the clone, so a finished round leaves no live handle; problems are counted, not checked. */
static void* handle_round(void* unused) {
    (void)unused;
    for (size_t i = 0; i < rounds; ++i) {
        vorpa_obj o = vorpa_alloc_ctor(0, 1, 0);
        vorpa_ctor_set(o, 0, vorpa_box(i));
        const uint64_t id = probe_register_handle(o);
        vorpa_obj seen = NULL;
        /* The lookup must yield the registered object, and the reference it returns is dropped. */
        if (probe_handle_object(id, &seen) != NULL || seen != o) ++failures;
        vorpa_dec(seen);
        const uint64_t clone = vorpa_handle_clone(id);
        vorpa_obj taken = NULL;
        /* Taking the original id must succeed while its clone is still live; the clone is released
           last. */
        if (clone == 0 || probe_take_handle(id, &taken) != NULL) ++failures;
        vorpa_dec(taken);
        vorpa_handle_release(clone);
    }
    return NULL;
}

static int threads(size_t per_thread) {
    enum { kThreads = 8 };
    /* Set before any worker starts; the workers only read it. */
    rounds = per_thread;
    pthread_t workers[kThreads];
    for (int i = 0; i < kThreads; ++i)
        CHECK(pthread_create(&workers[i], NULL, handle_round, NULL) == 0);
    for (int i = 0; i < kThreads; ++i)
        pthread_join(workers[i], NULL);
    /* Once all workers are joined, every handle made in every round must be gone. */
    CHECK(probe_live_handles() == 0);
    return failures;
}

int main(int argc, char** argv) {
    /* Exits with 2 for a missing or unknown mode, 1 when a check failed, and 0 otherwise. */
    if (argc < 2) return 2;
    /* Loaded before any mode runs, because every decode and encode reads types. */
    types = vorpa_types_load(table_bytes, sizeof table_bytes);
    /* The optional second argument is the cell count for deep-list and the rounds per thread for
       threads; without it, both get 0. */
    const size_t count = argc > 2 ? (size_t)strtoull(argv[2], NULL, 10) : 0;
    if (strcmp(argv[1], "handles") == 0) return handles() != 0;
    if (strcmp(argv[1], "host-functions") == 0) return host_functions() != 0;
    if (strcmp(argv[1], "deep-list") == 0) return deep_list(count) != 0;
    if (strcmp(argv[1], "late-failures") == 0) return late_failures() != 0;
    if (strcmp(argv[1], "threads") == 0) return threads(count) != 0;
    return 2;
}

/* The runtime library's out-of-line copies of vorpa.h's container fast paths give what the
 * inline bodies give: each copy is looked up by its symbol in the shared library and called
 * beside the inline function on the same values. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "tests/runtime/check.h"
#include "vorpa.h"

/* Looks up `name` among the symbols visible to the whole process; a missing symbol adds one to
   `failures`, so `main` returns 1, and returns NULL so the comparison macros skip that call. */
static void* library_copy(const char* name) {
    /* With RTLD_DEFAULT, dlsym searches the global scope in load order, so only a function that
       the runtime library exports under exactly this name is found. */
    void* symbol = dlsym(RTLD_DEFAULT, name);
    if (symbol == NULL) {
        fprintf(stderr, "the runtime library does not define %s\n", name);
        ++failures;
    }
    return symbol;
}

/* The library's copy of `name` as a function pointer of the type of `name` itself. */
#define COPY(name, pointer)                            \
    do {                                               \
        void* symbol_ = library_copy(#name);           \
        memcpy(&(pointer), &symbol_, sizeof(pointer)); \
    } while (0)

/* Calls the inline function and the library's copy with the same arguments. */
#define SAME(name, ...)                                                    \
    do {                                                                   \
        __typeof__(&name) copy_ = NULL;                                    \
        COPY(name, copy_);                                                 \
        if (copy_ != NULL) CHECK(copy_(__VA_ARGS__) == name(__VA_ARGS__)); \
    } while (0)

/* The byte size comes from strlen, while `length` is the character count the caller supplies; the
   six-byte text used below is given a length of 3, so the byte-size and length getters see
   different numbers. */
static vorpa_obj string_of(const char* text, size_t length) {
    return vorpa_mk_string_unchecked((const uint8_t*)text, strlen(text), length);
}

/* Builds one of each container and compares every read-only fast path, inline against library
   copy, on the same arguments; `a` holds a scalar at index 0 and a string object at index 1. */
static void reads(void) {
    /* The capacity is 4 but only two elements are pushed. Each push result is stored back, because
       the returned object is the one to keep using. */
    vorpa_obj a = vorpa_lean_mk_empty_array_with_capacity(vorpa_box(4));
    a = vorpa_lean_array_push(a, vorpa_box(5));
    a = vorpa_lean_array_push(a, string_of("x", 1));
    vorpa_obj b = vorpa_lean_mk_empty_byte_array(vorpa_box(2));
    b = vorpa_lean_byte_array_push(b, 7);
    b = vorpa_lean_byte_array_push(b, 200);
    vorpa_obj f = vorpa_lean_mk_empty_float_array(vorpa_box(2));
    f = vorpa_lean_float_array_push(f, 2.5);
    /* `s` and `t` are separate objects with the same bytes, so the equality check compares
       contents across two objects rather than an object with itself. */
    vorpa_obj s = string_of("a\xC3\xA9\xE2\x82\xAC", 3);
    vorpa_obj t = string_of("a\xC3\xA9\xE2\x82\xAC", 3);

    SAME(vorpa_lean_array_size, a);
    SAME(vorpa_lean_array_get_size, a);
    SAME(vorpa_lean_sarray_size, b);
    SAME(vorpa_lean_byte_array_size, b);
    SAME(vorpa_lean_float_array_size, f);
    SAME(vorpa_lean_string_utf8_byte_size, s);
    SAME(vorpa_lean_string_length, s);
    SAME(vorpa_lean_ptr_addr, s);
    /* Both branches of the scalar test are exercised, first a heap object and then a boxed value. */
    SAME(vorpa_lean_is_scalar, s);
    SAME(vorpa_lean_is_scalar, vorpa_box(3));
    SAME(vorpa_lean_is_exclusive_obj, s);
    SAME(vorpa_lean_string_dec_eq, s, t);
    /* Indices 0 and 1 are the two elements pushed into `a` and `b`, so these unchecked getters
       stay in range. */
    for (size_t i = 0; i < 2; ++i) {
        SAME(vorpa_lean_array_uget_borrowed, a, i);
        SAME(vorpa_lean_array_fget_borrowed, a, vorpa_box(i));
        SAME(vorpa_lean_array_get_borrowed, vorpa_box(0), a, vorpa_box(i));
        SAME(vorpa_lean_byte_array_uget, b, i);
        SAME(vorpa_lean_byte_array_fget, b, vorpa_box(i));
    }
    /* Getters that hand out references: each call adds one, released below. */
    SAME(vorpa_lean_array_uget, a, 1);
    /* Each SAME runs the getter twice, once inline and once as the copy. The three getters
       therefore add six references to the string at index 1. */
    SAME(vorpa_lean_array_fget, a, vorpa_box(1));
    SAME(vorpa_lean_array_get, vorpa_box(0), a, vorpa_box(1));
    /* Each of these six releases undoes one reference from the three reference-returning getters
       above, which leaves the string's count as it was before them. */
    vorpa_dec_ref(vorpa_lean_array_uget_borrowed(a, 1));
    vorpa_dec_ref(vorpa_lean_array_uget_borrowed(a, 1));
    vorpa_dec_ref(vorpa_lean_array_uget_borrowed(a, 1));
    vorpa_dec_ref(vorpa_lean_array_uget_borrowed(a, 1));
    vorpa_dec_ref(vorpa_lean_array_uget_borrowed(a, 1));
    vorpa_dec_ref(vorpa_lean_array_uget_borrowed(a, 1));
    /* Indices 0 to 3 go past the two bytes of `b` and the one float of `f`, so the checked getters
       are also compared on out-of-range indices. */
    for (size_t i = 0; i < 4; ++i) {
        SAME(vorpa_lean_byte_array_get, b, vorpa_box(i));
        SAME(vorpa_lean_float_array_get, f, vorpa_box(i));
    }
    /* The unchecked float getters use index 0 only, the one element `f` holds. */
    SAME(vorpa_lean_float_array_uget, f, 0);
    SAME(vorpa_lean_float_array_fget, f, vorpa_box(0));
    /* Positions 0 to 7 run past the six bytes of `s`, so the at-end test is compared beyond the
       end. The fast getters are limited to positions 0 to 5, inside the bytes. */
    for (size_t p = 0; p < 8; ++p) {
        SAME(vorpa_lean_string_utf8_at_end, s, vorpa_box(p));
        if (p < 6) {
            SAME(vorpa_lean_string_utf8_get_fast, s, vorpa_box(p));
            SAME(vorpa_lean_string_utf8_next_fast, s, vorpa_box(p));
            SAME(vorpa_lean_string_get_byte_fast, s, vorpa_box(p));
            SAME(vorpa_lean_string_uget_byte_fast, s, p);
        }
    }
    /* Releases the five containers and strings built at the start, so the test leaves no
       references of its own. */
    vorpa_dec(a);
    vorpa_dec(b);
    vorpa_dec(f);
    vorpa_dec(s);
    vorpa_dec(t);
}

/* Writers: the copy updates a shared value, so it must copy it, as the inline body does. */
#define SAME_UPDATE(name, value, read, ...)            \
    do {                                               \
        __typeof__(&name) copy_ = NULL;                \
        COPY(name, copy_);                             \
        if (copy_ == NULL) break;                      \
        vorpa_inc(value);                              \
        vorpa_obj ours_ = name(value, __VA_ARGS__);    \
        vorpa_inc(value);                              \
        vorpa_obj theirs_ = copy_(value, __VA_ARGS__); \
        CHECK(ours_ != value && theirs_ != value);     \
        CHECK(read(ours_, 0) == read(theirs_, 0));     \
        vorpa_dec(ours_);                              \
        vorpa_dec(theirs_);                            \
    } while (0)

/* Each container holds one element. SAME_UPDATE gives the value an extra reference before each
   update call, so both the inline and the library writer see a shared value and must return a new
   object. */
static void writes(void) {
    vorpa_obj a = vorpa_lean_mk_empty_array_with_capacity(vorpa_box(1));
    a = vorpa_lean_array_push(a, vorpa_box(5));
    vorpa_obj b = vorpa_lean_mk_empty_byte_array(vorpa_box(1));
    b = vorpa_lean_byte_array_push(b, 7);
    vorpa_obj f = vorpa_lean_mk_empty_float_array(vorpa_box(1));
    f = vorpa_lean_float_array_push(f, 2.5);
    /* Element 0 goes from 5 to 6 in each copy. The read argument compares index 0 of the two
       results. */
    SAME_UPDATE(vorpa_lean_array_uset, a, vorpa_lean_array_uget_borrowed, 0, vorpa_box(6));
    SAME_UPDATE(vorpa_lean_array_fset, a, vorpa_lean_array_uget_borrowed, vorpa_box(0),
                vorpa_box(6));
    SAME_UPDATE(vorpa_lean_array_set, a, vorpa_lean_array_uget_borrowed, vorpa_box(0),
                vorpa_box(6));
    /* The byte writers put 8 where 7 was; the float writers below put 1.0 where 2.5 was. */
    SAME_UPDATE(vorpa_lean_byte_array_uset, b, vorpa_lean_byte_array_uget, 0, 8);
    SAME_UPDATE(vorpa_lean_byte_array_fset, b, vorpa_lean_byte_array_uget, vorpa_box(0), 8);
    SAME_UPDATE(vorpa_lean_byte_array_set, b, vorpa_lean_byte_array_uget, vorpa_box(0), 8);
    SAME_UPDATE(vorpa_lean_float_array_uset, f, vorpa_lean_float_array_uget, 0, 1.0);
    SAME_UPDATE(vorpa_lean_float_array_fset, f, vorpa_lean_float_array_uget, vorpa_box(0), 1.0);
    SAME_UPDATE(vorpa_lean_float_array_set, f, vorpa_lean_float_array_uget, vorpa_box(0), 1.0);
    /* After all nine updates the originals are unchanged. A count of 1 on `a` shows that each
       extra reference SAME_UPDATE added was consumed by exactly one writer call. */
    CHECK(vorpa_get_rc(a) == 1 && vorpa_lean_array_uget_borrowed(a, 0) == vorpa_box(5));
    CHECK(vorpa_lean_byte_array_uget(b, 0) == 7 && vorpa_lean_float_array_uget(f, 0) == 2.5);
    vorpa_dec(a);
    vorpa_dec(b);
    vorpa_dec(f);
}

/* Runs the read and write checks; any failed CHECK or missing symbol makes the exit status 1. */
int main(void) {
    reads();
    writes();
    if (failures > 0) return 1;
    printf("fast paths: the library's copies agree\n");
    return 0;
}

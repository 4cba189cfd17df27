/* The object section of vorpa.h as a generated C program uses it: objects built through the
 * inline functions and the runtime library, counted and released, checked bit for bit.
 *
 * Without arguments it runs every check. Modes for the process-level tests:
 *   deep-list N   builds a list of N cells and frees it with one release
 *   oom-limit     asks for an object larger than any allocator accepts
 *   oom-exhaust   allocates until memory runs out (run it under a memory limit)
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/check.h"
#include "vorpa.h"


#define CHECK_RC(o, expected) check_rc((o), (uint32_t)(expected), __LINE__)

static void check_rc(vorpa_obj o, uint32_t expected, int line) {
    uint32_t actual = (uint32_t)vorpa_get_rc(o);
    if (actual != expected) {
        fprintf(stderr, "%s:%d: count is 0x%08" PRIX32 ", expected 0x%08" PRIX32 "\n", __FILE__,
                line, actual, expected);
        ++failures;
    }
}

static uint64_t header_word(vorpa_obj o) {
    uint64_t word;
    memcpy(&word, o, sizeof(word));
    return word;
}

static uint64_t size_prefix(vorpa_obj o) {
    uint64_t size;
    memcpy(&size, (char *)o - 8, sizeof(size));
    return size;
}

static void set_rc(vorpa_obj o, uint32_t rc) {
    o->rc = (int32_t)rc;
}

/* A constructor with one object field. */
static vorpa_obj mk_cell(vorpa_obj field) {
    vorpa_obj o = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(o, 0, field);
    return o;
}

static void test_scalars(void) {
    CHECK(vorpa_box(0) == (vorpa_obj)1);
    const size_t values[] = {0, 1, 5, 1000000, SIZE_MAX >> 2, SIZE_MAX >> 1};
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
        vorpa_obj boxed = vorpa_box(values[i]);
        CHECK(vorpa_is_scalar(boxed));
        CHECK(vorpa_unbox(boxed) == values[i]);
    }
    CHECK(vorpa_obj_tag(vorpa_box(5)) == 5);

    /* Counting a scalar touches nothing. */
    vorpa_inc(vorpa_box(7));
    vorpa_inc_n(vorpa_box(7), 100000);
    vorpa_dec(vorpa_box(7));
    vorpa_del_object(vorpa_box(7));
}

static void test_headers(void) {
    vorpa_obj ctor = vorpa_alloc_ctor(1, 1, 0);
    CHECK(header_word(ctor) == UINT64_C(0x0101000000000001));
    CHECK(size_prefix(ctor) == 16);
    CHECK(((uintptr_t)ctor & 7) == 0);
    CHECK(!vorpa_is_scalar(ctor));
    CHECK(vorpa_obj_tag(ctor) == 1);
    CHECK(vorpa_is_exclusive(ctor));
    vorpa_ctor_set(ctor, 0, vorpa_box(0));
    vorpa_dec(ctor);

    vorpa_obj closure = vorpa_alloc_closure((void *)&mk_cell, 3, 2);
    CHECK(header_word(closure) == UINT64_C(0xF500000000000001));
    CHECK(size_prefix(closure) == sizeof(vorpa_closure_object) + 2 * sizeof(vorpa_obj));
    const vorpa_closure_object *c = (const vorpa_closure_object *)closure;
    CHECK(c->fun == (void *)&mk_cell);
    CHECK(c->arity == 3);
    CHECK(c->num_fixed == 2);
    CHECK((char *)&c->objs[0] - (char *)closure == 24);
    vorpa_closure_set(closure, 0, vorpa_box(1));
    vorpa_closure_set(closure, 1, vorpa_box(2));
    vorpa_dec(closure);

    CHECK(vorpa_abi_v2() == VORPA_ABI_VERSION);
}

static void test_ctor_fields(void) {
    /* Two object fields, one usize slot, then 8 + 8 + 4 + 4 + 2 + 1 scalar bytes. */
    vorpa_obj child = vorpa_alloc_ctor(3, 0, 0);
    vorpa_obj o = vorpa_alloc_ctor(7, 2, sizeof(size_t) + 27);
    CHECK(header_word(o) == UINT64_C(0x0702000000000001));
    vorpa_ctor_set(o, 0, vorpa_box(42));
    vorpa_ctor_set(o, 1, child);
    const size_t base = 3 * sizeof(vorpa_obj);
    vorpa_ctor_set_usize(o, 2, SIZE_MAX - 1);
    vorpa_ctor_set_uint64(o, base, UINT64_C(0x0123456789ABCDEF));
    vorpa_ctor_set_float(o, base + 8, -2.5);
    vorpa_ctor_set_uint32(o, base + 16, 0xDEADBEEF);
    vorpa_ctor_set_float32(o, base + 20, 0.25f);
    vorpa_ctor_set_uint16(o, base + 24, 0xBEEF);
    vorpa_ctor_set_uint8(o, base + 26, 0xAB);

    CHECK(vorpa_ctor_get(o, 0) == vorpa_box(42));
    CHECK(vorpa_ctor_get(o, 1) == child);
    CHECK(vorpa_ctor_get_usize(o, 2) == SIZE_MAX - 1);
    CHECK(vorpa_ctor_get_uint64(o, base) == UINT64_C(0x0123456789ABCDEF));
    CHECK(vorpa_ctor_get_float(o, base + 8) == -2.5);
    CHECK(vorpa_ctor_get_uint32(o, base + 16) == 0xDEADBEEF);
    CHECK(vorpa_ctor_get_float32(o, base + 20) == 0.25f);
    CHECK(vorpa_ctor_get_uint16(o, base + 24) == 0xBEEF);
    CHECK(vorpa_ctor_get_uint8(o, base + 26) == 0xAB);

    /* A released field holds box(0), so releasing the whole object later skips it. */
    vorpa_ctor_release(o, 1);
    CHECK(vorpa_ctor_get(o, 1) == vorpa_box(0));
    vorpa_ctor_set_tag(o, 9);
    CHECK(vorpa_obj_tag(o) == 9);
    vorpa_dec(o);
}

static void test_boxed_numbers(void) {
    vorpa_obj u32 = vorpa_box_uint32(0xFFFFFFFFu);
    CHECK(vorpa_unbox_uint32(u32) == 0xFFFFFFFFu);
    if (sizeof(void *) == 8) CHECK(vorpa_is_scalar(u32));
    vorpa_dec(u32);

    vorpa_obj u64 = vorpa_box_uint64(UINT64_MAX);
    CHECK(vorpa_unbox_uint64(u64) == UINT64_MAX);
    CHECK(header_word(u64) == UINT64_C(0x0000000000000001));
    CHECK(size_prefix(u64) == 16);
    vorpa_dec(u64);

    vorpa_obj usize = vorpa_box_usize(SIZE_MAX);
    CHECK(vorpa_unbox_usize(usize) == SIZE_MAX);
    vorpa_dec(usize);

    vorpa_obj f = vorpa_box_float(-0.0);
    double d = vorpa_unbox_float(f);
    CHECK(d == 0.0 && memcmp(&d, &(double){-0.0}, sizeof(d)) == 0);
    vorpa_dec(f);

    vorpa_obj f32 = vorpa_box_float32(3.5f);
    CHECK(vorpa_unbox_float32(f32) == 3.5f);
    vorpa_dec(f32);
}

static void test_string_literal(void) {
    const uint8_t text[] = "h\xC3\xA9llo";
    vorpa_obj s = vorpa_mk_string_unchecked(text, 6, 5);
    CHECK(header_word(s) == UINT64_C(0xF900000000000001));
    uint64_t fields[3];
    memcpy(fields, (char *)s + 8, sizeof(fields));
    CHECK(fields[0] == 7 && fields[1] == 7 && fields[2] == 5);
    CHECK(memcmp((char *)s + 32, text, 7) == 0);
    CHECK(size_prefix(s) == 32 + 7);
    vorpa_dec(s);
}

/* Increments: the count before, the increment, the count after. */
static void test_increments(void) {
    static const struct {
        uint32_t before;
        size_t n;
        uint32_t after;
    } cases[] = {
        {1, 1, 2},
        {5, 0x20000, 0x20005},            /* cold path, no overflow */
        {0x7FFFFFFF, 1, 0x80000000},      /* inline overflow wraps into the sticky band */
        {0x7FFF0000, 0x10000, 0x80000000}, /* the largest inline increment still wraps */
        {0x7FFF0000, 0x10001, 0x80010000}, /* one more goes to the cold path */
        {0x7FFFFFFF, 0x20000, 0x80010000}, /* cold overflow */
        {0x80000000, 5, 0x80000000},      /* sticky */
        {0x90000000, 1, 0x90000000},      /* sticky */
        {0x90000000, 0x20000, 0x90000000},
        {0, 1, 0},                        /* persistent */
        {0, 0x20000, 0},
        {0xFFFFFFFF, 3, 0xFFFFFFFC},      /* shared: -1 becomes -4 */
        {0xFFFFFFFF, 0x20000, 0xFFFDFFFF},
        {0xA0000000, 1, 0x9FFFFFFF},      /* saturated shared counts still move down */
        {0x90000001, 1, 0x90000000},
        {0x90000005, 0x30000, 0x8FFF0005}, /* the cold path stops once it is sticky */
    };
    vorpa_obj o = vorpa_alloc_ctor(0, 0, 0);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        set_rc(o, cases[i].before);
        vorpa_inc_ref_n(o, cases[i].n);
        if ((uint32_t)vorpa_get_rc(o) != cases[i].after) {
            fprintf(stderr, "increment case %zu: 0x%08" PRIX32 " + %zu gave 0x%08" PRIX32 "\n", i,
                    cases[i].before, cases[i].n, (uint32_t)vorpa_get_rc(o));
            ++failures;
        }
    }
    /* A sticky object survives every release. */
    set_rc(o, 0x7FFFFFFF);
    vorpa_inc_ref(o);
    vorpa_dec_ref(o);
    vorpa_dec_ref(o);
    CHECK_RC(o, 0x80000000);
    vorpa_free_object(o);
}

/* Releases: the count before, whether the object dies, the count after when it lives. A
 * dying object is seen through its field, a child with two references. */
static void test_releases(void) {
    static const struct {
        uint32_t before;
        int dies;
        uint32_t after;
    } cases[] = {
        {2, 0, 1},
        {1, 1, 0},
        {0xFFFFFFFF, 1, 0}, /* shared -1 */
        {0xFFFFFFFE, 0, 0xFFFFFFFF},
        {0xA0000001, 0, 0xA0000002},
        {0xA0000000, 0, 0xA0000000}, /* saturated: never freed */
        {0x90000000, 0, 0x90000000}, /* sticky */
        {0x80000000, 0, 0x80000000},
        {0x80010000, 0, 0x80010000},
        {0, 0, 0}, /* persistent */
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        vorpa_obj child = vorpa_alloc_ctor(0, 0, 0);
        vorpa_inc_ref(child);
        vorpa_obj parent = mk_cell(child);
        set_rc(parent, cases[i].before);
        vorpa_dec_ref(parent);
        if (cases[i].dies) {
            if (vorpa_get_rc(child) != 1) {
                fprintf(stderr, "release case %zu: the object did not die\n", i);
                ++failures;
            }
        } else {
            if (vorpa_get_rc(child) != 2 || (uint32_t)vorpa_get_rc(parent) != cases[i].after) {
                fprintf(stderr, "release case %zu: count 0x%08" PRIX32 ", child %d\n", i,
                        (uint32_t)vorpa_get_rc(parent), (int)vorpa_get_rc(child));
                ++failures;
            }
            vorpa_ctor_release(parent, 0);
            vorpa_free_object(parent);
        }
        CHECK_RC(child, 1);
        vorpa_dec_ref(child);
    }
}

/* Releasing shares: a graph reached twice is freed once, when its last reference goes. */
static void test_release_graph(void) {
    vorpa_obj shared = mk_cell(vorpa_box(1));
    vorpa_obj array_like = vorpa_alloc_closure((void *)&mk_cell, 4, 3);
    vorpa_inc_ref_n(shared, 2);
    vorpa_closure_set(array_like, 0, shared);
    vorpa_closure_set(array_like, 1, vorpa_box(9));
    vorpa_closure_set(array_like, 2, shared);
    vorpa_obj root = vorpa_alloc_ctor(2, 2, 0);
    vorpa_ctor_set(root, 0, array_like);
    vorpa_ctor_set(root, 1, shared);
    vorpa_inc_ref(root);
    vorpa_dec(root);
    CHECK_RC(root, 1);
    CHECK_RC(shared, 3);
    vorpa_dec(root);

    /* A closure without fixed arguments and a constructor without fields. */
    vorpa_dec(vorpa_alloc_closure((void *)&mk_cell, 1, 0));
    vorpa_dec(vorpa_alloc_ctor(0, 0, 0));
}

static vorpa_obj build_list(size_t n) {
    vorpa_obj list = vorpa_box(0);
    for (size_t i = 0; i < n; ++i) {
        vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
        vorpa_ctor_set(cell, 0, vorpa_box(i));
        vorpa_ctor_set(cell, 1, list);
        list = cell;
    }
    return list;
}

static void test_mark_mt(void) {
    /* A single-threaded count c becomes -c, or sticky from 0x60000000 on. */
    static const struct {
        uint32_t before;
        uint32_t after;
    } cases[] = {
        {1, 0xFFFFFFFF},
        {3, 0xFFFFFFFD},
        {0x5FFFFFFF, 0xA0000001},
        {0x60000000, 0x90000000},
        {0x7FFFFFFF, 0x90000000},
        {0x80000000, 0x90000000}, /* wrapped by an inline increment */
        {0x80010000, 0x90000000}, /* made sticky by the cold increment */
        {0x80010001, 0x80010001}, /* other sticky counts stay */
        {0, 0},
        {0xFFFFFFFE, 0xFFFFFFFE},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        vorpa_obj o = vorpa_alloc_ctor(0, 0, 0);
        set_rc(o, cases[i].before);
        vorpa_mark_mt(o);
        if ((uint32_t)vorpa_get_rc(o) != cases[i].after) {
            fprintf(stderr, "mark case %zu: 0x%08" PRIX32 " became 0x%08" PRIX32 "\n", i,
                    cases[i].before, (uint32_t)vorpa_get_rc(o));
            ++failures;
        }
        vorpa_free_object(o);
    }

    /* The whole graph is marked, and a shared graph is released atomically. */
    vorpa_obj child = mk_cell(vorpa_box(3));
    vorpa_inc_ref(child);
    vorpa_obj closure = vorpa_alloc_closure((void *)&mk_cell, 2, 1);
    vorpa_closure_set(closure, 0, child);
    vorpa_obj root = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(root, 0, closure);
    vorpa_ctor_set(root, 1, child);
    vorpa_mark_mt(root);
    CHECK_RC(root, -1);
    CHECK_RC(closure, -1);
    CHECK_RC(child, -2);
    vorpa_inc(root);
    CHECK_RC(root, -2);
    vorpa_dec(root);
    CHECK_RC(root, -1);
    vorpa_dec(root);  /* frees root and closure; child is freed by the second release */

    /* A shared object is left as it is, and so is everything below it. */
    vorpa_obj owned = mk_cell(vorpa_box(0));
    vorpa_obj shared = mk_cell(owned);
    set_rc(shared, 0xFFFFFFFF);
    vorpa_mark_mt(shared);
    CHECK_RC(shared, 0xFFFFFFFF);
    CHECK_RC(owned, 1);
    vorpa_dec(shared);

    vorpa_mark_mt(vorpa_box(4));

    /* Deep graphs are marked without recursion. */
    vorpa_obj list = build_list(100000);
    vorpa_mark_mt(list);
    CHECK_RC(list, -1);
    vorpa_dec(list);
}

static void test_mark_persistent(void) {
    vorpa_obj child = mk_cell(vorpa_box(1));
    vorpa_obj root = mk_cell(child);
    set_rc(root, 0xFFFFFFFE); /* shared */
    vorpa_mark_persistent(root);
    CHECK_RC(root, 0);
    CHECK_RC(child, 0);
    vorpa_inc(root);
    vorpa_dec(root);
    CHECK_RC(root, 0);
    vorpa_mark_persistent(vorpa_box(2));
    /* Persistent objects live until the process ends; free these two by hand instead. */
    vorpa_free_object(child);
    vorpa_free_object(root);
}

static void test_free_object(void) {
    /* vorpa_del_object frees the object and leaves its fields to whoever took them over. */
    vorpa_obj child = mk_cell(vorpa_box(1));
    vorpa_obj parent = mk_cell(child);
    vorpa_del_object(parent);
    CHECK_RC(child, 1);
    vorpa_dec(child);
}

static int free_deep_list(const char *count_text) {
    size_t n = (size_t)strtoull(count_text, NULL, 10);
    vorpa_obj list = build_list(n);
    vorpa_dec(list);
    printf("freed a list of %zu cells\n", n);
    return 0;
}

static int exhaust_memory(void) {
    /* Never freed: the program ends with the out-of-memory panic. */
    for (size_t i = 0; i < ((size_t)1 << 40); ++i) {
        volatile vorpa_obj o = vorpa_alloc_ctor(0, 0, (size_t)256 << 20);
        (void)o;
    }
    fprintf(stderr, "memory did not run out\n");
    return 1;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "deep-list") == 0) return free_deep_list(argv[2]);
    if (argc == 2 && strcmp(argv[1], "oom-limit") == 0) {
        vorpa_alloc_ctor(0, 0, SIZE_MAX / 2);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "oom-exhaust") == 0) return exhaust_memory();
    if (argc != 1) {
        fprintf(stderr, "usage: %s [deep-list N | oom-limit | oom-exhaust]\n", argv[0]);
        return 2;
    }

    test_scalars();
    test_headers();
    test_ctor_fields();
    test_boxed_numbers();
    test_string_literal();
    test_increments();
    test_releases();
    test_release_graph();
    test_mark_mt();
    test_mark_persistent();
    test_free_object();

    vorpa_obj list = build_list(10000);
    vorpa_dec(list);

    printf("object checks: %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

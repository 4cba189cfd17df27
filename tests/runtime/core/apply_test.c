/* Closure application as generated C code performs it through vorpa.h: exact, partial and
 * surplus arguments, closures of every arity up to 16 and beyond, and the reference counts
 * of closures and arguments at each step. Run under valgrind as well, where every count
 * that does not balance shows as a leak. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/check.h"
#include "vorpa.h"

/* What the closure code received, in order; the log owns those references. */
enum { kLogSize = 64 };
static vorpa_obj logged[kLogSize];
static size_t logged_count = 0;

static void log_arg(vorpa_obj a) {
    if (logged_count == kLogSize) {
        fprintf(stderr, "argument log overflow\n");
        exit(1);
    }
    logged[logged_count++] = a;
}

static void clear_log(void) {
    for (size_t i = 0; i < logged_count; ++i)
        vorpa_dec(logged[i]);
    logged_count = 0;
}

static vorpa_obj mk_cell(size_t value) {
    vorpa_obj o = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(o, 0, vorpa_box(value));
    return o;
}

static size_t cell_value(vorpa_obj o) {
    return vorpa_unbox(vorpa_ctor_get(o, 0));
}

/* Arity 2: logs its arguments, returns box(2). */
static vorpa_obj record2(vorpa_obj a, vorpa_obj b) {
    log_arg(a);
    log_arg(b);
    return vorpa_box(2);
}

/* Arity 3: logs its arguments and returns a fresh closure of record2. */
static vorpa_obj record3(vorpa_obj a, vorpa_obj b, vorpa_obj c) {
    log_arg(a);
    log_arg(b);
    log_arg(c);
    return vorpa_alloc_closure((void*)&record2, 2, 0);
}

static vorpa_closure_object* as_closure(vorpa_obj o) {
    return (vorpa_closure_object*)o;
}

/* An arity-3 closure of record3 with one fixed argument. */
static vorpa_obj closure3(vorpa_obj fixed) {
    vorpa_obj f = vorpa_alloc_closure((void*)&record3, 3, 1);
    vorpa_closure_set(f, 0, fixed);
    return f;
}

static void test_closure_table(void) {
    /* One argument: a closure with two fixed arguments. */
    vorpa_obj a = mk_cell(1);
    vorpa_obj b = mk_cell(2);
    vorpa_obj f = closure3(a);
    vorpa_obj g = vorpa_apply_1(f, b);
    CHECK(vorpa_ptr_tag(g) == 245);
    CHECK(as_closure(g)->fun == (void*)&record3);
    CHECK(as_closure(g)->arity == 3);
    CHECK(as_closure(g)->num_fixed == 2);
    CHECK(as_closure(g)->objs[0] == a && as_closure(g)->objs[1] == b);
    CHECK(vorpa_get_rc(a) == 1 && vorpa_get_rc(b) == 1); /* moved out of the exclusive f */
    CHECK(logged_count == 0);

    /* Two arguments: the code runs with three. */
    vorpa_obj c = mk_cell(3);
    vorpa_obj r = vorpa_apply_2(closure3(g), c, vorpa_box(4));
    CHECK(logged_count == 3);
    CHECK(logged[0] == g && logged[1] == c && logged[2] == vorpa_box(4));
    CHECK(vorpa_ptr_tag(r) == 245 && as_closure(r)->fun == (void*)&record2);
    vorpa_dec(r);
    clear_log(); /* frees g, a, b and c */

    /* Four arguments: the code runs with three, its result takes the last two. */
    vorpa_obj args[4];
    for (size_t i = 0; i < 4; ++i)
        args[i] = mk_cell(10 + i);
    vorpa_obj fixed = mk_cell(9);
    r = vorpa_apply_4(closure3(fixed), args[0], args[1], args[2], args[3]);
    CHECK(r == vorpa_box(2));
    CHECK(logged_count == 5);
    CHECK(logged[0] == fixed);
    for (size_t i = 0; i < 4; ++i)
        CHECK(logged[1 + i] == args[i]);
    /* The fixed argument got its own reference for the call; the closure's went with it. */
    CHECK(vorpa_get_rc(fixed) == 1);
    clear_log();
}

static void test_counts(void) {
    /* A scalar in place of a closure: the arguments are released, the scalar returned. */
    vorpa_obj x = mk_cell(1);
    vorpa_obj y = mk_cell(2);
    vorpa_inc(x);
    vorpa_inc(y);
    CHECK(vorpa_apply_3(vorpa_box(7), x, y, vorpa_box(3)) == vorpa_box(7));
    CHECK(vorpa_get_rc(x) == 1 && vorpa_get_rc(y) == 1);
    vorpa_dec(x);
    vorpa_dec(y);

    /* An exclusive closure applied exactly hands over its fixed argument untouched. */
    vorpa_obj a = mk_cell(1);
    vorpa_dec(vorpa_apply_2(closure3(a), vorpa_box(0), vorpa_box(0)));
    CHECK(logged[0] == a && vorpa_get_rc(a) == 1);
    clear_log();

    /* A closure with two references keeps one, and its fixed argument gains one for the call. */
    a = mk_cell(1);
    vorpa_obj f = closure3(a);
    vorpa_inc(f);
    vorpa_dec(vorpa_apply_2(f, vorpa_box(0), vorpa_box(0)));
    CHECK(vorpa_get_rc(f) == 1);
    CHECK(vorpa_get_rc(a) == 2);
    clear_log();
    CHECK(vorpa_get_rc(a) == 1);

    /* Partial application of a closure with two references copies the fixed arguments. */
    vorpa_inc(f);
    vorpa_obj g = vorpa_apply_1(f, vorpa_box(5));
    CHECK(vorpa_get_rc(f) == 1);
    CHECK(vorpa_get_rc(a) == 2);
    CHECK(as_closure(g)->objs[0] == a && as_closure(g)->objs[1] == vorpa_box(5));
    vorpa_dec(g);
    CHECK(vorpa_get_rc(a) == 1);

    /* No arguments at all, from no array: a closure with the same fixed arguments. */
    vorpa_inc(f);
    g = vorpa_apply_m(f, 0, NULL);
    CHECK(g != f && as_closure(g)->num_fixed == 1 && as_closure(g)->objs[0] == a);
    CHECK(vorpa_get_rc(f) == 1 && vorpa_get_rc(a) == 2);
    vorpa_dec(g);

    /* A closure shared between threads is never treated as exclusive. */
    vorpa_mark_mt(f);
    CHECK(vorpa_get_rc(f) == -1 && vorpa_get_rc(a) == -1);
    vorpa_dec(vorpa_apply_2(f, vorpa_box(0), vorpa_box(0))); /* the last reference goes */
    CHECK(logged[0] == a && vorpa_get_rc(a) == -1);
    clear_log(); /* frees a */
}

/* Arity 16: checks that it receives 1, 2, ..., 16 in order. */
static vorpa_obj expect16(vorpa_obj a1, vorpa_obj a2, vorpa_obj a3, vorpa_obj a4, vorpa_obj a5,
                          vorpa_obj a6, vorpa_obj a7, vorpa_obj a8, vorpa_obj a9, vorpa_obj a10,
                          vorpa_obj a11, vorpa_obj a12, vorpa_obj a13, vorpa_obj a14, vorpa_obj a15,
                          vorpa_obj a16) {
    const vorpa_obj got[16] = {a1, a2,  a3,  a4,  a5,  a6,  a7,  a8,
                               a9, a10, a11, a12, a13, a14, a15, a16};
    for (size_t i = 0; i < 16; ++i)
        CHECK(got[i] == vorpa_box(i + 1));
    return vorpa_box(16);
}

/* vorpa_apply_k(f, a[0], ..., a[k - 1]) for k from 1 to 16. */
static vorpa_obj apply_k(vorpa_obj f, uint32_t k, const vorpa_obj* a) {
    vorpa_obj r = vorpa_box(0);
    switch (k) {
        case 1:
            r = vorpa_apply_1(f, a[0]);
            break;
        case 2:
            r = vorpa_apply_2(f, a[0], a[1]);
            break;
        case 3:
            r = vorpa_apply_3(f, a[0], a[1], a[2]);
            break;
        case 4:
            r = vorpa_apply_4(f, a[0], a[1], a[2], a[3]);
            break;
        case 5:
            r = vorpa_apply_5(f, a[0], a[1], a[2], a[3], a[4]);
            break;
        case 6:
            r = vorpa_apply_6(f, a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case 7:
            r = vorpa_apply_7(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
            break;
        case 8:
            r = vorpa_apply_8(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            break;
        case 9:
            r = vorpa_apply_9(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
            break;
        case 10:
            r = vorpa_apply_10(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
            break;
        case 11:
            r = vorpa_apply_11(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                               a[10]);
            break;
        case 12:
            r = vorpa_apply_12(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                               a[11]);
            break;
        case 13:
            r = vorpa_apply_13(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                               a[11], a[12]);
            break;
        case 14:
            r = vorpa_apply_14(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                               a[11], a[12], a[13]);
            break;
        case 15:
            r = vorpa_apply_15(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                               a[11], a[12], a[13], a[14]);
            break;
        case 16:
            r = vorpa_apply_16(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                               a[11], a[12], a[13], a[14], a[15]);
            break;
    }
    return r;
}

/* Every vorpa_apply_k: k arguments complete a closure of arity 16 with 16 - k fixed. */
static void test_each_apply(void) {
    vorpa_obj v[17];
    for (size_t i = 0; i <= 16; ++i)
        v[i] = vorpa_box(i);
    for (uint32_t k = 1; k <= 16; ++k) {
        vorpa_obj f = vorpa_alloc_closure((void*)&expect16, 16, 16 - k);
        for (uint32_t i = 0; i < 16 - k; ++i)
            vorpa_closure_set(f, i, v[i + 1]);
        const vorpa_obj* a = v + (16 - k);
        const vorpa_obj r = apply_k(f, k, a + 1);
        if (r != vorpa_box(16)) {
            fprintf(stderr, "vorpa_apply_%" PRIu32 " did not complete the call\n", k);
            ++failures;
        }
    }
}

/* Arity 17: one pointer to all the arguments, which the code consumes. */
static const vorpa_obj* seen17 = NULL;

static vorpa_obj sum17(vorpa_obj* args) {
    seen17 = args;
    size_t sum = 0;
    for (size_t i = 0; i < 17; ++i) {
        sum += cell_value(args[i]);
        vorpa_dec(args[i]);
    }
    return vorpa_box(sum);
}

static void test_arity_17(void) {
    vorpa_obj args[17];
    for (size_t i = 0; i < 17; ++i)
        args[i] = mk_cell(i + 1);

    vorpa_obj f = vorpa_alloc_closure((void*)&sum17, 17, 0);
    CHECK(vorpa_apply_m(f, 17, args) == vorpa_box(153));
    CHECK(seen17 != NULL && seen17 != args); /* the runtime's own argument vector */

    /* Five fixed, then twelve: an exclusive closure of arity 17 still copies with counts. */
    vorpa_obj g = vorpa_alloc_closure((void*)&sum17, 17, 5);
    for (uint32_t i = 0; i < 5; ++i)
        vorpa_closure_set(g, i, mk_cell(100));
    for (size_t i = 0; i < 12; ++i)
        args[i] = mk_cell(1);
    CHECK(vorpa_apply_12(g, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7],
                         args[8], args[9], args[10], args[11]) == vorpa_box(512));

    /* Partial application on the way to 17. */
    vorpa_obj h = vorpa_alloc_closure((void*)&sum17, 17, 0);
    for (size_t i = 0; i < 17; ++i) {
        h = vorpa_apply_1(h, mk_cell(2));
        if (i < 16) CHECK(vorpa_ptr_tag(h) == 245 && as_closure(h)->num_fixed == i + 1);
    }
    CHECK(h == vorpa_box(34));
}

/* Arity 16: checks its arguments as expect16 does, then returns a closure of expect16 that
 * the next `rest_after_call` arguments, 17 - rest_after_call to 16, complete. */
static uint32_t rest_after_call = 0;
static size_t calls_then = 0;

static vorpa_obj expect16_then(vorpa_obj a1, vorpa_obj a2, vorpa_obj a3, vorpa_obj a4, vorpa_obj a5,
                               vorpa_obj a6, vorpa_obj a7, vorpa_obj a8, vorpa_obj a9,
                               vorpa_obj a10, vorpa_obj a11, vorpa_obj a12, vorpa_obj a13,
                               vorpa_obj a14, vorpa_obj a15, vorpa_obj a16) {
    ++calls_then;
    expect16(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16);
    const uint32_t fixed = 16 - rest_after_call;
    vorpa_obj g = vorpa_alloc_closure((void*)&expect16, 16, fixed);
    for (uint32_t i = 0; i < fixed; ++i)
        vorpa_closure_set(g, i, vorpa_box(i + 1));
    return g;
}

/* Every vorpa_apply_k with surplus arguments, split at every point: the closure's code gets
 * the first t in order after its fixed ones, and what it returns gets the other k - t. */
static void test_each_split(void) {
    vorpa_obj a[16];
    for (uint32_t k = 2; k <= 16; ++k) {
        for (uint32_t t = 1; t < k; ++t) {
            rest_after_call = k - t;
            vorpa_obj f = vorpa_alloc_closure((void*)&expect16_then, 16, 16 - t);
            for (uint32_t i = 0; i < 16 - t; ++i)
                vorpa_closure_set(f, i, vorpa_box(i + 1));
            for (uint32_t i = 0; i < t; ++i)
                a[i] = vorpa_box(16 - t + 1 + i);
            for (uint32_t i = 0; i < k - t; ++i)
                a[t + i] = vorpa_box(16 - (k - t) + 1 + i);
            calls_then = 0;
            if (apply_k(f, k, a) != vorpa_box(16) || calls_then != 1) {
                fprintf(stderr, "vorpa_apply_%" PRIu32 " split after %" PRIu32 " failed\n", k, t);
                ++failures;
            }
        }
    }

    /* Arity 17 takes two of three arguments from registers: the code gets them in one
     * vector, and its scalar result releases the third. */
    vorpa_obj g = vorpa_alloc_closure((void*)&sum17, 17, 15);
    for (uint32_t i = 0; i < 15; ++i)
        vorpa_closure_set(g, i, mk_cell(1));
    vorpa_obj surplus = mk_cell(7);
    vorpa_inc(surplus);
    CHECK(vorpa_apply_3(g, mk_cell(2), mk_cell(3), surplus) == vorpa_box(20));
    CHECK(vorpa_get_rc(surplus) == 1);
    vorpa_dec(surplus);
}

/* Arity 1: returns a closure of itself, counting how often it ran. */
static size_t chain_calls = 0;

static vorpa_obj chain(vorpa_obj a) {
    ++chain_calls;
    vorpa_dec(a);
    return vorpa_alloc_closure((void*)&chain, 1, 0);
}

static void test_long_surplus(void) {
    /* Each call takes one argument and returns the next closure; 1000 arguments need 1000
     * calls, one after the other. */
    enum { n = 1000 };
    vorpa_obj* args = malloc(n * sizeof(vorpa_obj));
    for (size_t i = 0; i < n; ++i)
        args[i] = mk_cell(i);
    vorpa_obj r = vorpa_apply_m(vorpa_alloc_closure((void*)&chain, 1, 0), n, args);
    CHECK(chain_calls == n);
    CHECK(vorpa_ptr_tag(r) == 245);
    vorpa_dec(r);
    free(args);
}

int main(void) {
    test_closure_table();
    test_counts();
    test_each_apply();
    test_arity_17();
    test_each_split();
    test_long_surplus();
    printf("closure checks: %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

/* Number and text values as generated C code makes them through vorpa.h: Nat literals of
 * every size, Nat arithmetic and equality, the text of a Float, and the heartbeat counter.
 * Run under valgrind as well, so every bignum block and string must be freed. */
#include <stdio.h>
#include <string.h>

#include "tests/runtime/check.h"
#include "vorpa.h"


static int is_bignum(vorpa_obj o) {
    return !vorpa_is_scalar(o) && vorpa_ptr_tag(o) == 250;
}

static int string_is(vorpa_obj s, const char* text) {
    uint64_t size;
    memcpy(&size, (char*)s + 8, sizeof(size));
    return vorpa_ptr_tag(s) == 249 && size == strlen(text) + 1 &&
           memcmp((char*)s + 32, text, size) == 0;
}

static void test_literals(void) {
    const size_t max = SIZE_MAX >> 1;
    vorpa_obj small = vorpa_usize_to_nat(max);
    CHECK(small == vorpa_box(max));
    vorpa_obj big = vorpa_usize_to_nat(max + 1);
    CHECK(is_bignum(big));

    vorpa_obj parsed = vorpa_cstr_to_nat("9223372036854775808");
    CHECK(is_bignum(parsed));
    CHECK(vorpa_lean_nat_dec_eq(big, parsed));
    CHECK(vorpa_cstr_to_nat("9223372036854775807") == vorpa_box(max));

    /* 2^64 = 2^63 + 2^63, and 2^128 = 2^64 * 2^64, built from both sides. */
    vorpa_obj two64 = vorpa_lean_nat_add(big, parsed);
    vorpa_obj two64_text = vorpa_cstr_to_nat("18446744073709551616");
    CHECK(vorpa_lean_nat_dec_eq(two64, two64_text));
    vorpa_obj two128 = vorpa_lean_nat_mul(two64, two64_text);
    vorpa_obj two128_text = vorpa_cstr_to_nat("340282366920938463463374607431768211456");
    CHECK(vorpa_lean_nat_dec_eq(two128, two128_text));
    CHECK(!vorpa_lean_nat_dec_eq(two128, two64));
    CHECK(!vorpa_lean_nat_dec_eq(small, big));

    vorpa_obj values[] = {big, parsed, two64, two64_text, two128, two128_text};
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
        vorpa_dec(values[i]);
}

static void test_float_text(void) {
    static const struct {
        double x;
        const char* text;
    } cases[] = {{1.0, "1.000000"}, {-0.0, "-0.000000"}, {0.1, "0.100000"}, {2.5e-7, "0.000000"}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        vorpa_obj s = vorpa_lean_float_to_string(cases[i].x);
        CHECK(string_is(s, cases[i].text));
        vorpa_dec(s);
    }
}

/* IO results: a constructor of tag 0 with the value. */
static vorpa_obj io_value(vorpa_obj r) {
    CHECK(!vorpa_is_scalar(r) && vorpa_ptr_tag(r) == 0);
    vorpa_obj v = vorpa_ctor_get(r, 0);
    vorpa_inc(v);
    vorpa_dec(r);
    return v;
}

static void test_heartbeats(void) {
    CHECK(io_value(vorpa_lean_io_set_heartbeats(vorpa_box(10))) == vorpa_box(0));
    CHECK(io_value(vorpa_lean_io_get_num_heartbeats()) == vorpa_box(10));
    /* A bignum counts one allocation; vorpa_dec frees it again. */
    vorpa_dec(vorpa_cstr_to_nat("100000000000000000000"));
    CHECK(io_value(vorpa_lean_io_get_num_heartbeats()) == vorpa_box(11));

    /* A count beyond 64 bits stays at the largest one. */
    io_value(vorpa_lean_io_set_heartbeats(vorpa_cstr_to_nat("100000000000000000000")));
    vorpa_obj most = io_value(vorpa_lean_io_get_num_heartbeats());
    vorpa_obj expected = vorpa_cstr_to_nat("18446744073709551615");
    CHECK(vorpa_lean_nat_dec_eq(most, expected));
    vorpa_dec(most);
    vorpa_dec(expected);
}

int main(void) {
    test_literals();
    test_float_text();
    test_heartbeats();
    printf("value checks: %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

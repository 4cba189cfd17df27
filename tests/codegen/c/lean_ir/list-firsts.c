/* foo [(a1, b1), (a2, b2)] = [a1, a2]. The IR is from before the reference-counting pass, which
 * would add `inc x_3; inc x_4` (the pair and the tail) before the reset, `inc x_5` (the first
 * component) and `dec x_3` after the projections: the driver holds the incs and drops the
 * pairs after the call. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/reuse.h"

#define NIL vorpa_box(0)

static vorpa_obj cons(vorpa_obj head, vorpa_obj tail) {
    vorpa_obj c = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(c, 0, head);
    vorpa_ctor_set(c, 1, tail);
    return c;
}

static void check(int shared) {
    vorpa_obj firsts[2] = {cell(1), cell(3)};
    vorpa_obj pairs[2] = {pair(firsts[0], cell(2)), pair(firsts[1], cell(4))};
    vorpa_obj second = cons(pairs[1], NIL);
    vorpa_obj list = cons(pairs[0], second);
    if (shared) vorpa_inc(list);
    for (int i = 0; i < 2; ++i) {
        vorpa_inc(pairs[i]);
        vorpa_inc(firsts[i]);
    }
    vorpa_inc(second);

    vorpa_obj result = dump__l_foo(list);
    for (int i = 0; i < 2; ++i)
        vorpa_dec(pairs[i]);
    CHECK(vorpa_ctor_get(result, 0) == firsts[0]);
    vorpa_obj rest = vorpa_ctor_get(result, 1);
    CHECK(vorpa_ctor_get(rest, 0) == firsts[1] && vorpa_ctor_get(rest, 1) == NIL);
    if (shared) {
        CHECK(result != list && rest != second);
        CHECK(vorpa_ctor_get(list, 0) == pairs[0] && vorpa_ctor_get(list, 1) == second);
        CHECK(vorpa_ctor_get(second, 0) == pairs[1]);
        CHECK(vorpa_get_rc(list) == 1 && vorpa_get_rc(second) == 1);
        CHECK(vorpa_get_rc(pairs[0]) == 1 && vorpa_get_rc(firsts[0]) == 2);
        vorpa_dec(list);
    } else {
        CHECK(result == list && rest == second);
    }
    CHECK(vorpa_get_rc(firsts[0]) == 1 && vorpa_get_rc(firsts[1]) == 1);
    vorpa_dec(result);
}

int main(void) {
    check(0);
    check(1);
    return driver_status();
}

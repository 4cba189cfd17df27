/* f (a, b) = (b, a). The IR is from before the reference-counting pass, which would add
 * `inc x_2; inc x_3` (both components) before the reset: the driver holds those references. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/reuse.h"

#ifdef REDUCED
#define UNDER_TEST(p) dump__l_Sigma_dtoProd_d__redArg(p)
#define SWAPS 0
#elif defined(FULL)
#define UNDER_TEST(p) dump__l_Sigma_dtoProd(vorpa_box(0), vorpa_box(0), p)
#define SWAPS 0
#else
#define UNDER_TEST(p) dump__l_f(p)
#define SWAPS 1
#endif

static void check(int shared) {
    vorpa_obj a = cell(1), b = cell(2);
    vorpa_obj p = pair(a, b);
    if (shared) vorpa_inc(p);
    vorpa_inc(a); /* the pass's incs */
    vorpa_inc(b);
    vorpa_obj q = UNDER_TEST(p);
    CHECK(vorpa_ctor_get(q, 0) == (SWAPS ? b : a) && vorpa_ctor_get(q, 1) == (SWAPS ? a : b));
    if (shared) {
        CHECK(q != p && vorpa_ctor_get(p, 0) == a && vorpa_ctor_get(p, 1) == b);
        CHECK(vorpa_get_rc(p) == 1 && vorpa_get_rc(a) == 2 && vorpa_get_rc(b) == 2);
        vorpa_dec(p);
    } else {
        CHECK(q == p && vorpa_get_rc(a) == 1 && vorpa_get_rc(b) == 1);
    }
    CHECK(vorpa_is_exclusive(q));
    vorpa_dec(q);
}

int main(void) {
    check(0);
    check(1);
    return driver_status();
}

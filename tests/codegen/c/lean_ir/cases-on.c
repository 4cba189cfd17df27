/* Exp.casesOn's override calls the continuation of a var or app node with its fields and
 * returns the alternative of a nullary constructor. The macros say which forms the dump holds
 * and whether they borrow the subject. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/closures.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

/* The module Outside, where the dump calls it. */
vorpa_obj dump__l_unsafeCast_d__redArg(vorpa_obj x) {
    vorpa_inc(x);
    return x;
}

static vorpa_obj cases_on(int reduced, vorpa_obj e, vorpa_obj on_var, vorpa_obj on_app,
                          const vorpa_obj* alts) {
    vorpa_obj result = vorpa_box(0);
#ifdef HAS_REDUCED
    if (reduced)
        result = dump__l_Exp_dcasesOn_d__override_d__redArg(e, on_var, on_app, alts[0], alts[1],
                                                            alts[2], alts[3], alts[4]);
#endif
#ifdef HAS_FULL
    if (!reduced)
        result = dump__l_Exp_dcasesOn_d__override(vorpa_box(0), e, on_var, on_app, alts[0], alts[1],
                                                  alts[2], alts[3], alts[4]);
#endif
#ifdef SUBJECT_BORROWED
    vorpa_dec(e);
#endif
    return result;
}

static void check(int reduced) {
    vorpa_obj alts[5];
    for (int k = 0; k < 5; ++k)
        alts[k] = exp_var((uint32_t)(100 + k));

    CHECK(cases_on(reduced, exp_var(7), identity_closure(), first_closure(), alts) == vorpa_box(7));

    vorpa_obj f = exp_var(1);
    vorpa_inc(f);
    CHECK(cases_on(reduced, exp_app(f, EXP_A(2)), identity_closure(), first_closure(), alts) == f);
    CHECK(vorpa_get_rc(f) == 2); /* the result and ours */
    vorpa_dec(f);
    vorpa_dec(f);

    for (int k = 1; k <= 5; ++k) {
        vorpa_obj alt = cases_on(reduced, EXP_A(k), identity_closure(), first_closure(), alts);
        CHECK(alt == alts[k - 1] && vorpa_get_rc(alt) == 2);
        vorpa_dec(alt);
    }
    for (int k = 0; k < 5; ++k)
        vorpa_dec(alts[k]);
}

int main(void) {
#ifdef HAS_REDUCED
    check(1);
#endif
#ifdef HAS_FULL
    check(0);
#endif
    return driver_status();
}

/* Exp.f e = getAppFn (app e e).fn, taking e; the override and getAppFn are outside the dump. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

/* The module Outside. */
vorpa_obj dump__l_getAppFn(vorpa_obj e) {
    return exp_app_fn(e);
}
vorpa_obj dump__l_Exp_dapp_d__override(vorpa_obj f, vorpa_obj a) {
    return exp_app(f, a);
}

int main(void) {
    vorpa_obj head = exp_var(5);
    vorpa_inc(head);
    vorpa_obj e = exp_app(head, EXP_A(1));
    vorpa_inc(e);
    vorpa_obj found = dump__l_Exp_df(e); /* takes e */
    CHECK(found == head && vorpa_get_rc(head) == 3 && vorpa_get_rc(e) == 1);
    vorpa_dec(found);
    vorpa_dec(e);
    CHECK(vorpa_get_rc(head) == 1);
    vorpa_dec(head);
    CHECK(dump__l_Exp_df(EXP_A(4)) == EXP_A(4));
    return driver_status();
}

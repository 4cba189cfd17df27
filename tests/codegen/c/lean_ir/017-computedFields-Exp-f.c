/* Exp.f e = getAppFn e, with getAppFn outside the dump. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

/* The module Outside. */
vorpa_obj dump__l_getAppFn(vorpa_obj e) {
    return exp_app_fn(e);
}

int main(void) {
    vorpa_obj head = exp_var(5);
    vorpa_inc(head);
    vorpa_obj e = exp_app(head, EXP_A(1));
    vorpa_obj found = dump__l_Exp_df(e); /* borrows e */
    CHECK(found == head && vorpa_get_rc(head) == 3);
    vorpa_dec(found);
    found = dump__l_Exp_df_d__boxed(e); /* takes e */
    CHECK(found == head && vorpa_get_rc(head) == 2);
    vorpa_dec(found);
    vorpa_dec(head);
    return driver_status();
}

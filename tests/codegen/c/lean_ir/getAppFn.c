/* getAppFn walks down the function side of nested app nodes to the head. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

int main(void) {
    vorpa_obj head = exp_var(5);
    vorpa_inc(head);
    vorpa_obj e = exp_app(exp_app(head, EXP_A(1)), exp_var(6));
    vorpa_obj found = dump__l_getAppFn(e); /* borrows e */
    CHECK(found == head && vorpa_get_rc(head) == 3);
    vorpa_dec(found);
    CHECK(dump__l_getAppFn(EXP_A(2)) == EXP_A(2));
    found = dump__l_getAppFn_d__boxed(e); /* takes e */
    CHECK(found == head && vorpa_get_rc(head) == 2);
    vorpa_dec(found);
    vorpa_dec(head);
    return driver_status();
}

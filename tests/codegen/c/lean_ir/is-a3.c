/* g e says whether e is a3. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

int main(void) {
    vorpa_obj var = exp_var(3);
    vorpa_obj app = exp_app(exp_var(1), EXP_A(3));
    /* var 3 and an app that holds a3 are not a3, because g looks only at the outer constructor. */
    CHECK(dump__l_g(var) == 0 && dump__l_g(app) == 0);
    for (int k = 1; k <= 5; ++k)
        CHECK(dump__l_g(EXP_A(k)) == (k == 3));
    /* The boxed form returns the Bool boxed. It consumes app, while var is only borrowed and must
       stay unshared. */
    CHECK(dump__l_g_d__boxed(EXP_A(3)) == vorpa_box(1));
    CHECK(dump__l_g_d__boxed(app) == vorpa_box(0)); /* takes app */
    CHECK(vorpa_is_exclusive(var));
    vorpa_dec(var);
    return driver_status();
}

/* Exp.ctorIdx gives each constructor's index, 0 .. 6. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

/* a1 .. a5 come after var (0) and app (1), so ak has index k + 1; for example a3 gives 4. */
int main(void) {
    vorpa_obj var = exp_var(1);
    vorpa_obj app = exp_app(exp_var(2), EXP_A(3));
    CHECK(dump__l_Exp_dctorIdx(var) == vorpa_box(0));
    CHECK(dump__l_Exp_dctorIdx(app) == vorpa_box(1));
    for (size_t k = 1; k <= 5; ++k)
        CHECK(dump__l_Exp_dctorIdx(EXP_A(k)) == vorpa_box(k + 1));
    /* The boxed form consumes app, so only var is left to release. */
    CHECK(dump__l_Exp_dctorIdx_d__boxed(app) == vorpa_box(1)); /* takes app */
    vorpa_dec(var);
    return driver_status();
}

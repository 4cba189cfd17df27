/* f = hash (app (var 10) a4), through closed terms; the overrides lie outside the dump. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

/* The module Outside. */
vorpa_obj dump__l_Exp_dvar_d__override(uint32_t id) {
    return exp_var(id);
}
vorpa_obj dump__l_Exp_dapp_d__override(vorpa_obj f, vorpa_obj a) {
    return exp_app(f, a);
}
uint64_t dump__l_Exp_dhash_d__override(vorpa_obj e) {
    return exp_hash(e);
}
vorpa_obj dump__l_Exp_da4_d__override_d__closed__0(void) {
    return EXP_A(4);
}

int main(void) {
    CHECK(dump__l_f() == vorpa_lean_uint64_mix_hash(1010, 42));
    CHECK(dump__l_f() == vorpa_lean_uint64_mix_hash(1010, 42));
    return driver_status();
}

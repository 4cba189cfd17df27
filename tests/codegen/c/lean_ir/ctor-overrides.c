/* The constructor overrides of Exp store the computed hash: var i hashes to i + 1000, app f a
 * to mixHash of its children's hashes, a1 .. a5 are scalars hashing to 42. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

int main(void) {
    vorpa_obj var = dump__l_Exp_dvar_d__override(10);
    CHECK(vorpa_obj_tag(var) == 0 && vorpa_ctor_get_uint32(var, 8) == 10);
    CHECK(dump__l_Exp_dhash_d__override(var) == 1010);
    vorpa_obj boxed_var = dump__l_Exp_dvar_d__override_d__boxed(vorpa_box(10));
    CHECK(exp_hash(boxed_var) == 1010);
    vorpa_dec(boxed_var);

    vorpa_obj a4 = dump__l_Exp_da4_d__override();
    CHECK(a4 == EXP_A(4));
    CHECK(dump__l_Exp_da1_d__override() == EXP_A(1) && dump__l_Exp_da2_d__override() == EXP_A(2));
    CHECK(dump__l_Exp_da3_d__override() == EXP_A(3) && dump__l_Exp_da5_d__override() == EXP_A(5));

    vorpa_obj app = dump__l_Exp_dapp_d__override(var, a4); /* takes both */
    CHECK(vorpa_obj_tag(app) == 1 && vorpa_ctor_get(app, 0) == var);
    CHECK(dump__l_Exp_dhash_d__override(app) == vorpa_lean_uint64_mix_hash(1010, 42));
    CHECK(dump__l_Exp_dhash_d__override(a4) == 42);
    vorpa_obj hash = dump__l_Exp_dhash_d__override_d__boxed(app); /* takes app */
    CHECK(vorpa_unbox_uint64(hash) == vorpa_lean_uint64_mix_hash(1010, 42));
    vorpa_dec(hash);
    return driver_status();
}

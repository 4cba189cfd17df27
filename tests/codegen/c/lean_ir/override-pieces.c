/* Single overrides of Exp in the form that routes values through unsafeCast: the macros say
 * which the dump holds (HAS_VAR, HAS_HASH, HAS_APP, A_INDEX k for ak); the rest are outside. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

/* The module Outside. */
vorpa_obj dump__l_unsafeCast_d__redArg(vorpa_obj x) {
    vorpa_inc(x);
    return x;
}
#ifndef HAS_HASH
uint64_t dump__l_Exp_dhash_d__override(vorpa_obj e) {
    return exp_hash(e);
}
#endif

#define A_OVERRIDE(k) A_OVERRIDE_NAME(k)
#define A_OVERRIDE_NAME(k) dump__l_Exp_da##k##_d__override

int main(void) {
#ifdef HAS_VAR
    vorpa_obj var = dump__l_Exp_dvar_d__override(10);
    CHECK(vorpa_obj_tag(var) == 0 && vorpa_ctor_get_uint32(var, 8) == 10 && exp_hash(var) == 1010);
    CHECK(vorpa_is_exclusive(var));
    vorpa_dec(var);
    var = dump__l_Exp_dvar_d__override_d__boxed(vorpa_box(7));
    CHECK(exp_hash(var) == 1007);
    vorpa_dec(var);
#endif
#ifdef HAS_HASH
    vorpa_obj e = exp_app(exp_var(1), EXP_A(2));
    CHECK(dump__l_Exp_dhash_d__override(e) == exp_hash(e));
    CHECK(dump__l_Exp_dhash_d__override(EXP_A(2)) == 42);
    CHECK(vorpa_is_exclusive(e));
    vorpa_obj boxed = dump__l_Exp_dhash_d__override_d__boxed(e); /* takes e */
    CHECK(vorpa_unbox_uint64(boxed) == vorpa_lean_uint64_mix_hash(1001, 42));
    vorpa_dec(boxed);
#endif
#ifdef HAS_APP
    vorpa_obj f = exp_var(3);
    vorpa_obj app = dump__l_Exp_dapp_d__override(f, EXP_A(5)); /* takes both */
    CHECK(vorpa_obj_tag(app) == 1 && vorpa_ctor_get(app, 0) == f);
    CHECK(exp_hash(app) == vorpa_lean_uint64_mix_hash(1003, 42));
    CHECK(vorpa_is_exclusive(app) && vorpa_is_exclusive(f));
    vorpa_dec(app);
#endif
#ifdef A_INDEX
    CHECK(A_OVERRIDE(A_INDEX)() == EXP_A(A_INDEX));
    CHECK(A_OVERRIDE(A_INDEX)() == EXP_A(A_INDEX));
#endif
    return driver_status();
}

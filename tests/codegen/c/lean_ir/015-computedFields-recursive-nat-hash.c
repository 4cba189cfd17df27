/* hash' (var i) = i, hash' (app f a) = hash' f + hash' a, anything else 42, as a Nat. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

int main(void) {
    vorpa_obj e = exp_app(exp_var(3), exp_app(exp_var(4), EXP_A(1)));
    vorpa_obj hash = dump__l_hash_x27_(e); /* borrows e */
    CHECK(hash == vorpa_box(49));
    CHECK(vorpa_is_exclusive(e));
    CHECK(dump__l_hash_x27_(EXP_A(5)) == vorpa_box(42));

    /* A sum beyond the scalar range. */
    vorpa_obj big = exp_app(exp_var(UINT32_MAX), exp_var(UINT32_MAX));
    vorpa_obj sum = dump__l_hash_x27__d__boxed(big); /* takes big */
    vorpa_obj expected = vorpa_lean_nat_add(vorpa_lean_uint32_to_nat(UINT32_MAX),
                                            vorpa_lean_uint32_to_nat(UINT32_MAX));
    CHECK(vorpa_lean_nat_dec_eq(sum, expected));
    vorpa_dec(sum);
    vorpa_dec(expected);
    vorpa_dec(e);
    return driver_status();
}

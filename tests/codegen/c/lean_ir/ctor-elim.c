/* Exp.ctorElim._redArg e k passes the fields of a var or app node to k and returns k itself for
 * any other constructor; it matches on the source type (var holds only its UInt32, app only its
 * two children). The eliminators of single constructors delegate to it (another dump's code,
 * linked in): the macro REDUCED_ELIM names the dump's reduced form, FULL_ELIM its full form
 * (erased motive and proof around the subject); CTOR_ELIM_FULL says that the dump holds
 * Exp.ctorElim itself. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/closures.h"
#include "tests/codegen/c/lean_ir/driver.h"
#include "tests/codegen/c/lean_ir/exp.h"

static vorpa_obj elim(vorpa_obj e, vorpa_obj k) {
#if defined(REDUCED_ELIM)
    return REDUCED_ELIM(e, k);
#elif defined(FULL_ELIM)
    return FULL_ELIM(vorpa_box(0), e, vorpa_box(0), k);
#elif defined(CTOR_ELIM_FULL)
    return dump__l_Exp_dctorElim(vorpa_box(0), vorpa_box(0), e, vorpa_box(0), k);
#else
    return dump__l_Exp_dctorElim_d__redArg(e, k);
#endif
}

static vorpa_obj source_var(uint32_t id) {
    vorpa_obj e = vorpa_alloc_ctor(0, 0, 4);
    vorpa_ctor_set_uint32(e, 0, id);
    return e;
}

static vorpa_obj source_app(vorpa_obj f, vorpa_obj a) {
    vorpa_obj e = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(e, 0, f);
    vorpa_ctor_set(e, 1, a);
    return e;
}

int main(void) {
    CHECK(elim(source_var(9), identity_closure()) == vorpa_box(9));

    vorpa_obj f = source_var(1);
    vorpa_obj app = source_app(f, EXP_A(2));
    vorpa_inc(f);
    CHECK(elim(app, first_closure()) == f);
    CHECK(vorpa_get_rc(f) == 2); /* the result and ours */
    vorpa_dec(f);
    vorpa_dec(f);

    vorpa_obj k = identity_closure();
    vorpa_inc(k);
    CHECK(elim(EXP_A(3), k) == k);
    vorpa_dec(k);
    vorpa_dec(k);
    return driver_status();
}

/* The computed-fields test's type Exp (var UInt32 | app Exp Exp | a1 .. a5) in the layout its
 * compiled overrides build: var holds its hash (id + 1000) then its id, app its two children
 * then their mixed hash; a1 .. a5 are the scalars 2 .. 6. For drivers of dumps that use Exp
 * without building it. */
#ifndef VORPA_TESTS_LEAN_IR_EXP_H
#define VORPA_TESTS_LEAN_IR_EXP_H

#include "vorpa.h"

#define EXP_A(k) vorpa_box((size_t)(k) + 1) /* a1 .. a5 */

static inline vorpa_obj exp_var(uint32_t id) {
    vorpa_obj e = vorpa_alloc_ctor(0, 0, 12);
    vorpa_ctor_set_uint64(e, 0, (uint64_t)id + 1000);
    vorpa_ctor_set_uint32(e, 8, id);
    return e;
}

/* Borrows e. */
static inline uint64_t exp_hash(vorpa_obj e) {
    if (vorpa_is_scalar(e)) return 42;
    return vorpa_obj_tag(e) == 0 ? vorpa_ctor_get_uint64(e, 0)
                                 : vorpa_ctor_get_uint64(e, 2 * sizeof(size_t));
}

/* Takes f and a. */
static inline vorpa_obj exp_app(vorpa_obj f, vorpa_obj a) {
    uint64_t hash = vorpa_lean_uint64_mix_hash(exp_hash(f), exp_hash(a));
    vorpa_obj e = vorpa_alloc_ctor(1, 2, 8);
    vorpa_ctor_set(e, 0, f);
    vorpa_ctor_set(e, 1, a);
    vorpa_ctor_set_uint64(e, 2 * sizeof(size_t), hash);
    return e;
}

/* The head of nested applications; borrows e. */
static inline vorpa_obj exp_app_fn(vorpa_obj e) {
    while (!vorpa_is_scalar(e) && vorpa_obj_tag(e) == 1)
        e = vorpa_ctor_get(e, 0);
    vorpa_inc(e);
    return e;
}

#endif

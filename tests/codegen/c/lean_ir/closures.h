/* Closures for the drivers: continuations that show which fields they were given. */
#ifndef VORPA_TESTS_LEAN_IR_CLOSURES_H
#define VORPA_TESTS_LEAN_IR_CLOSURES_H

#include "vorpa.h"

static vorpa_obj closure_first_of_1(vorpa_obj a) {
    return a;
}

static vorpa_obj closure_first_of_2(vorpa_obj a, vorpa_obj b) {
    vorpa_dec(b);
    return a;
}

static vorpa_obj closure_second_of_2(vorpa_obj a, vorpa_obj b) {
    vorpa_dec(a);
    return b;
}

/* fun x => x, fun x _ => x and fun _ y => y. */
static inline vorpa_obj identity_closure(void) {
    return vorpa_alloc_closure((void*)closure_first_of_1, 1, 0);
}
static inline vorpa_obj first_closure(void) {
    return vorpa_alloc_closure((void*)closure_first_of_2, 2, 0);
}
static inline vorpa_obj second_closure(void) {
    return vorpa_alloc_closure((void*)closure_second_of_2, 2, 0);
}

#endif

/* For the drivers of IR from before the reference-counting pass: cells with counts to watch. */
#ifndef VORPA_TESTS_LEAN_IR_REUSE_H
#define VORPA_TESTS_LEAN_IR_REUSE_H

#include "vorpa.h"

/* A heap cell (a boxed UInt64), so that its count can be read. */
static inline vorpa_obj cell(uint64_t value) {
    return vorpa_box_uint64(value);
}

static inline vorpa_obj pair(vorpa_obj a, vorpa_obj b) {
    vorpa_obj p = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(p, 0, a);
    vorpa_ctor_set(p, 1, b);
    return p;
}

#endif

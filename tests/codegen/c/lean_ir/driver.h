/* What every driver of a compiled dump uses: the checks, and a report at the end. */
#ifndef VORPA_TESTS_LEAN_IR_DRIVER_H
#define VORPA_TESTS_LEAN_IR_DRIVER_H

#include "tests/runtime/check.h"

/* The status of a driver: 0 when every check held. */
static inline int driver_status(void) {
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}

#endif

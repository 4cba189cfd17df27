/* The checks of the C test programs: a failed check is reported with its line and counted,
 * and the program's status says whether any failed. */
#ifndef VORPA_TESTS_RUNTIME_CHECK_H
#define VORPA_TESTS_RUNTIME_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

#endif

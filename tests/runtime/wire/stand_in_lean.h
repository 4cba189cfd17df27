/* C functions that stand for compiled Lean code in the boundary's C test programs. Each counts
 * its calls in lean_calls, so that a test can show refused input never ran the code. */
#ifndef VORPA_TESTS_RUNTIME_STAND_IN_LEAN_H
#define VORPA_TESTS_RUNTIME_STAND_IN_LEAN_H

#include <string.h>

#include "tests/runtime/program_values.h"
#include "vorpa.h"

static int lean_calls;

static inline uint32_t lean_add(uint32_t a, uint32_t b) {
    ++lean_calls;
    return a + b;
}

/* IO String: fails with its argument as the error when it is "fail". */
static inline vorpa_obj lean_shout(vorpa_obj s, vorpa_obj world) {
    (void)world;
    ++lean_calls;
    if (strcmp(string_bytes(s), "fail") == 0) return io_result(1, s);
    return io_result(0, s);
}

/* EIO UInt32 String: fails with the argument's length unless it is 1 to 3, else gives "ok". */
static inline vorpa_obj lean_check(vorpa_obj s, vorpa_obj world) {
    (void)world;
    ++lean_calls;
    const size_t n = strlen(string_bytes(s));
    vorpa_dec(s);
    if (n == 0 || n > 3) return io_result(1, vorpa_box_uint32((uint32_t)n));
    return io_result(0, mk_string("ok"));
}

#endif

/* Lean values that the C test programs build and read by hand: strings, IO results, and the
 * program's IO.Error values, which are their texts here. */
#ifndef VORPA_TESTS_RUNTIME_PROGRAM_VALUES_H
#define VORPA_TESTS_RUNTIME_PROGRAM_VALUES_H

#include <string.h>

#include "vorpa.h"

/* A String's bytes follow its header and its size, capacity and length words. */
static inline const char* string_bytes(vorpa_obj s) {
    return (const char*)s + sizeof(vorpa_object) + 3 * sizeof(size_t);
}

static inline vorpa_obj mk_string(const char* text) {
    return vorpa_mk_string_unchecked((const uint8_t*)text, strlen(text), strlen(text));
}

static inline vorpa_obj io_result(uint8_t tag, vorpa_obj value) {
    vorpa_obj r = vorpa_alloc_ctor(tag, 1, 0);
    vorpa_ctor_set(r, 0, value);
    return r;
}

static inline vorpa_obj io_error_to_string(vorpa_obj error) {
    return error;
}

#endif

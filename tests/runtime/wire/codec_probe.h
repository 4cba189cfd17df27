/* Test access from C programs to the runtime's internal value codec and handle table, which
 * vorpa.h does not export: the probe is linked with a static build of the runtime. Type
 * expressions are given in their wire bytes. */
#ifndef VORPA_TESTS_CODEC_PROBE_H
#define VORPA_TESTS_CODEC_PROBE_H

#include "vorpa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes one whole value of `type` from the input into *out: NULL on success, else the
 * reason (valid on this thread until its next probe call). */
const char* probe_decode(const vorpa_types* types, const uint8_t* type, size_t type_len,
                         const uint8_t* input, size_t len, bool consume, vorpa_obj* out);
/* Fills `out` (empty) with the wire bytes of `value` (borrowed) as a value of `type`. */
void probe_encode(const vorpa_types* types, const uint8_t* type, size_t type_len, vorpa_obj value,
                  vorpa_buffer* out);

uint64_t probe_register_handle(vorpa_obj o);
/* NULL and the object in *out, or the reason. */
const char* probe_handle_object(uint64_t id, vorpa_obj* out);
const char* probe_take_handle(uint64_t id, vorpa_obj* out);
size_t probe_live_handles(void);

/* Constructor objects allocated by the calling thread so far. */
uint64_t probe_allocations(void);

#ifdef __cplusplus
}
#endif

#endif

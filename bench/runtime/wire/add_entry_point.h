/* A UInt32 add behind an entry point in the steps generated code takes (decode both arguments,
 * call, encode the result, fill the buffer), for the native and the wasm32-wasip1 benchmarks
 * of the entry point alike. */
#ifndef VORPA_BENCH_ADD_ENTRY_POINT_H
#define VORPA_BENCH_ADD_ENTRY_POINT_H

#include <stddef.h>
#include <stdint.h>

#include "vorpa.h"

/* An empty type table: the add needs no declared type. */
static const uint8_t kAddTypeTable[] = {'V', 'R', 'P', 'T', 2, 0, 0, 0, 0, 0, 0, 0};
static const uint8_t kUInt32[] = {5};

/* The compiled Lean function, kept out of line as a real one is. */
__attribute__((noinline)) static uint32_t lean_add(uint32_t a, uint32_t b) {
    return a + b;
}

__attribute__((always_inline)) static inline int32_t add_entry_point(const vorpa_types* types,
                                                                     const uint8_t* input,
                                                                     size_t len,
                                                                     vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, kUInt32, sizeof kUInt32);
    vorpa_obj a_1 = vorpa_call_read(call, kUInt32, sizeof kUInt32);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        vorpa_dec(a_1);
        return vorpa_call_end(call, out);
    }
    const uint32_t x_0 = vorpa_unbox_uint32(a_0);
    vorpa_dec(a_0);
    const uint32_t x_1 = vorpa_unbox_uint32(a_1);
    vorpa_dec(a_1);
    vorpa_call_write(call, vorpa_box_uint32(lean_add(x_0, x_1)), kUInt32, sizeof kUInt32);
    return vorpa_call_end(call, out);
}

#endif

/* The entry point's cost inside a wasm32-wasip1 module, where every UInt32 is boxed: a UInt32
 * add through an entry point in the steps generated code takes, its output freed, n times in
 * a loop in the module, beside the same loop calling the add directly. Built as a reactor;
 * run_wasm_boundary_bench.mjs times both loops. */
#include <stdint.h>

#include "vorpa.h"

static const uint8_t kTable[] = {'V', 'R', 'P', 'T', 2, 0, 0, 0, 0, 0, 0, 0};
static const uint8_t kUInt32[] = {5};
static const vorpa_types* types;

__attribute__((noinline)) static uint32_t lean_add(uint32_t a, uint32_t b) {
    return a + b;
}

__attribute__((noinline)) static int32_t call_add(const uint8_t* input, size_t len,
                                                  vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, kUInt32, sizeof kUInt32);
    const uint32_t x_0 = vorpa_unbox_uint32(a_0);
    vorpa_dec(a_0);
    vorpa_obj a_1 = vorpa_call_read(call, kUInt32, sizeof kUInt32);
    const uint32_t x_1 = vorpa_unbox_uint32(a_1);
    vorpa_dec(a_1);
    if (!vorpa_call_complete(call)) return vorpa_call_end(call, out);
    vorpa_call_write(call, vorpa_box_uint32(lean_add(x_0, x_1)), kUInt32, sizeof kUInt32);
    return vorpa_call_end(call, out);
}

/* The sum of the results, which the runner checks; 0 after a failed call. */
__attribute__((export_name("entry_point_add"))) uint32_t entry_point_add(uint32_t n) {
    if (types == NULL) types = vorpa_types_load(kTable, sizeof kTable);
    uint8_t input[8] = {0, 0, 0, 0, 40, 0, 0, 0};
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        input[0] = (uint8_t)i;
        vorpa_buffer out = {0};
        if (call_add(input, sizeof input, &out) != VORPA_OK || out.len != 4) return 0;
        sum += out.data[0];
        vorpa_buffer_free(&out);
    }
    return sum;
}

__attribute__((export_name("direct_add"))) uint32_t direct_add(uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += (uint8_t)lean_add((uint8_t)i, 40);
    return sum;
}

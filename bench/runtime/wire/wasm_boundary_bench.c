/* The entry point's cost inside a wasm32-wasip1 module, where every UInt32 is boxed: a UInt32
 * add through an entry point in the steps generated code takes, its output freed, n times in
 * a loop in the module, beside the same loop calling the add directly. Built as a reactor;
 * run_wasm_boundary_bench.mjs times both loops. */
#include <stdint.h>

#include "add_entry_point.h"

static const vorpa_types* types;

__attribute__((noinline)) static int32_t call_add(const uint8_t* input, size_t len,
                                                  vorpa_buffer* out) {
    return add_entry_point(types, input, len, out);
}

/* The sum of the results, which the runner checks; 0 after a failed call. */
__attribute__((export_name("entry_point_add"))) uint32_t entry_point_add(uint32_t n) {
    if (types == NULL) types = vorpa_types_load(kAddTypeTable, sizeof kAddTypeTable);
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

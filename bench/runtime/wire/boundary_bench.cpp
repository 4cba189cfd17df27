// A UInt32 add called the way a host calls an export: through an entry point in the steps
// generated code takes (decode both arguments, call, encode the result, fill the buffer),
// and through vorpa_invoke with host values on top of it, beside the direct C call. The goal:
// under 1 µs per call. The ratios over the direct call follow the table.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench/runtime/ratio_reporter.h"
#include "runtime/core/vorpa_api.h"

namespace {

const uint8_t kTable[] = {'V', 'R', 'P', 'T', 2, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kUInt32[] = {5};

const vorpa_types* types() {
    static const vorpa_types* loaded = vorpa_types_load(kTable, sizeof kTable);
    return loaded;
}

__attribute__((noinline)) uint32_t lean_add(uint32_t a, uint32_t b) {
    return a + b;
}

int32_t call_add(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(types(), input, len);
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

void BM_EntryPointAdd(benchmark::State& state) {
    const uint8_t input[] = {2, 0, 0, 0, 40, 0, 0, 0};
    for (auto _ : state) {
        vorpa_buffer out = {};
        if (call_add(input, sizeof input, &out) != VORPA_OK || out.data[0] != 42) {
            state.SkipWithError("wrong answer");
        }
        vorpa_buffer_free(&out);
    }
}
BENCHMARK(BM_EntryPointAdd)->UseRealTime();

// The signature a generated C host API passes: (UInt32, UInt32) → UInt32.
const uint8_t kAddSignature[] = {0, 0, 0, 0, 2, 0, 0, 0, 5, 5, 0, 5};

void BM_InvokeAdd(benchmark::State& state) {
    vorpa_value* a = vorpa_value_uint32(2);
    vorpa_value* b = vorpa_value_uint32(40);
    const vorpa_value* args[] = {a, b};
    for (auto _ : state) {
        vorpa_value* result = nullptr;
        vorpa_error* error = nullptr;
        if (vorpa_invoke(types(), call_add, kAddSignature, sizeof kAddSignature, nullptr, 0, args,
                         2, &result, &error) != VORPA_OK ||
            vorpa_value_get_uint32(result) != 42) {
            state.SkipWithError("wrong answer");
        }
        vorpa_value_free(result);
        vorpa_error_free(error);
    }
    vorpa_value_free(a);
    vorpa_value_free(b);
}
BENCHMARK(BM_InvokeAdd)->UseRealTime();

void BM_DirectAdd(benchmark::State& state) {
    uint32_t a = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(lean_add(a, 40));
    }
}
BENCHMARK(BM_DirectAdd)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return vorpa::bench::run_with_ratios(
        argc, argv,
        {{"entry point vs direct call", "BM_EntryPointAdd/real_time", "BM_DirectAdd/real_time"},
         {"vorpa_invoke vs direct call", "BM_InvokeAdd/real_time", "BM_DirectAdd/real_time"}});
}

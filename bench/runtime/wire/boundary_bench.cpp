// A UInt32 add called the way a host calls an export: through an entry point in the steps
// generated code takes (decode both arguments, call, encode the result, fill the buffer),
// and through vorpa_invoke with host values on top of it, beside the direct C call. The goal:
// under 1 µs per call. The ratios over the direct call follow the table.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench/runtime/ratio_reporter.h"
#include "bench/runtime/wire/add_entry_point.h"
#include "runtime/core/vorpa_api.h"

namespace {

const vorpa_types* types() {
    static const vorpa_types* loaded = vorpa_types_load(kAddTypeTable, sizeof kAddTypeTable);
    return loaded;
}

int32_t call_add(const uint8_t* input, size_t len, vorpa_buffer* out) {
    return add_entry_point(types(), input, len, out);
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

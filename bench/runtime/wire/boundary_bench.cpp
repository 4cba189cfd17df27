// A UInt32 add called the way a host calls an export: through an entry point in the steps
// generated code takes (decode both arguments, call, encode the result, fill the buffer),
// and through vorpa_invoke with host values on top of it, beside the direct C call. The goal:
// under 1 µs per call. The ratios over the direct call follow the table.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/runtime/background_load.h"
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
    const vorpa::bench::BackgroundLoad load(state.range(0));
    const uint8_t input[] = {2, 0, 0, 0, 40, 0, 0, 0};
    for (auto _ : state) {
        vorpa_buffer out = {};
        if (call_add(input, sizeof input, &out) != VORPA_OK || out.data[0] != 42) {
            state.SkipWithError("wrong answer");
        }
        vorpa_buffer_free(&out);
    }
}
BENCHMARK(BM_EntryPointAdd)->UseRealTime()->Apply(vorpa::bench::at_each_load);

// The signature a generated C host API passes: (UInt32, UInt32) → UInt32.
const uint8_t kAddSignature[] = {0, 0, 0, 0, 2, 0, 0, 0, 5, 5, 0, 5};

void BM_InvokeAdd(benchmark::State& state) {
    const vorpa::bench::BackgroundLoad load(state.range(0));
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
BENCHMARK(BM_InvokeAdd)->UseRealTime()->Apply(vorpa::bench::at_each_load);

void BM_DirectAdd(benchmark::State& state) {
    const vorpa::bench::BackgroundLoad load(state.range(0));
    uint32_t a = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(lean_add(a, 40));
    }
}
BENCHMARK(BM_DirectAdd)->UseRealTime()->Apply(vorpa::bench::at_each_load);

}  // namespace

int main(int argc, char** argv) {
    std::vector<vorpa::bench::Ratio> ratios;
    vorpa::bench::add_ratio_at_each_load(ratios, "entry point vs direct call", "BM_EntryPointAdd",
                                         "BM_DirectAdd");
    vorpa::bench::add_ratio_at_each_load(ratios, "vorpa_invoke vs direct call", "BM_InvokeAdd",
                                         "BM_DirectAdd");
    return vorpa::bench::run_with_ratios(argc, argv, std::move(ratios));
}

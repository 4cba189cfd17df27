// Reading a program's ready constant and initialization cells beside a plain load of a
// global in the same process: after its first evaluation a cell costs one acquire load and
// a predictable branch.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/core/vorpa_api.h"

namespace {

vorpa_obj plain_global;
vorpa_lazy_obj lazy_cell;
vorpa_lazy_bits lazy_bits_cell;
vorpa_init_obj init_cell = {nullptr, 0, "Bench.value"};

vorpa_obj lazy_init() {
    return vorpa_box(42);
}

uint64_t lazy_bits_init() {
    return 42;
}

// The baseline: the global is read anew in every iteration.
void BM_PlainGlobalLoad(benchmark::State& state) {
    plain_global = vorpa_box(42);
    for (auto _ : state) {
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(plain_global);
    }
}
BENCHMARK(BM_PlainGlobalLoad);

void BM_LazyObjGet(benchmark::State& state) {
    vorpa_lazy_obj_get(&lazy_cell, lazy_init);
    for (auto _ : state) {
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(vorpa_lazy_obj_get(&lazy_cell, lazy_init));
    }
}
BENCHMARK(BM_LazyObjGet);

void BM_LazyBitsGet(benchmark::State& state) {
    vorpa_lazy_bits_get(&lazy_bits_cell, lazy_bits_init);
    for (auto _ : state) {
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(vorpa_lazy_bits_get(&lazy_bits_cell, lazy_bits_init));
    }
}
BENCHMARK(BM_LazyBitsGet);

void BM_InitObjGet(benchmark::State& state) {
    if (init_cell.ready != VORPA_INIT_SET) vorpa_init_obj_set(&init_cell, vorpa_box(42));
    for (auto _ : state) {
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(vorpa_init_obj_get(&init_cell));
    }
}
BENCHMARK(BM_InitObjGet);

}  // namespace

BENCHMARK_MAIN();

// Closure application through vorpa.h beside the direct calls it stands for, in the same
// process: exact application of a closure with no fixed arguments and with one, and
// over-application (a closure whose result is applied to the last argument) beside two
// direct calls. The closures stay shared, so each application runs the counted path, and
// the exclusive path is measured on a fresh closure per call.

#include <benchmark/benchmark.h>

#include "runtime/vorpa_api.h"

namespace {

// Code of arity 2 that keeps its arguments' values (they are scalars).
__attribute__((noinline)) vorpa_obj add2(vorpa_obj a, vorpa_obj b) {
    benchmark::ClobberMemory();
    return vorpa_box(vorpa_unbox(a) + vorpa_unbox(b));
}

// Code of arity 1 that returns a closure of add2 holding its argument.
vorpa_obj adder_closure;

__attribute__((noinline)) vorpa_obj make_adder(vorpa_obj a) {
    benchmark::ClobberMemory();
    vorpa_inc(adder_closure);
    return adder_closure;
}

void BM_DirectCall(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        vorpa_obj r = add2(vorpa_box(i), vorpa_box(1));
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
BENCHMARK(BM_DirectCall);

void BM_ApplyExact(benchmark::State& state) {
    const auto fixed = static_cast<uint32_t>(state.range(0));
    vorpa_obj f = vorpa_alloc_closure(reinterpret_cast<void*>(&add2), 2, fixed);
    if (fixed == 1) vorpa_closure_set(f, 0, vorpa_box(7));
    vorpa_inc(f);  // shared: the closure outlives each application
    size_t i = 0;
    for (auto _ : state) {
        vorpa_inc(f);
        vorpa_obj r = fixed == 1 ? vorpa_apply_1(f, vorpa_box(i))
                                 : vorpa_apply_2(f, vorpa_box(i), vorpa_box(1));
        benchmark::DoNotOptimize(r);
        ++i;
    }
    vorpa_dec(f);
    vorpa_dec(f);
}
BENCHMARK(BM_ApplyExact)->ArgName("fixed")->Arg(0)->Arg(1);

void BM_ApplyExactExclusive(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        vorpa_obj f = vorpa_alloc_closure(reinterpret_cast<void*>(&add2), 2, 1);
        vorpa_closure_set(f, 0, vorpa_box(7));
        vorpa_obj r = vorpa_apply_1(f, vorpa_box(i));
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
BENCHMARK(BM_ApplyExactExclusive);

void BM_AllocClosureOnly(benchmark::State& state) {
    for (auto _ : state) {
        vorpa_obj f = vorpa_alloc_closure(reinterpret_cast<void*>(&add2), 2, 1);
        vorpa_closure_set(f, 0, vorpa_box(7));
        benchmark::DoNotOptimize(f);
        vorpa_dec(f);
    }
}
BENCHMARK(BM_AllocClosureOnly);

void BM_TwoDirectCalls(benchmark::State& state) {
    adder_closure = vorpa_alloc_closure(reinterpret_cast<void*>(&add2), 2, 1);
    vorpa_closure_set(adder_closure, 0, vorpa_box(7));
    size_t i = 0;
    for (auto _ : state) {
        vorpa_obj g = make_adder(vorpa_box(7));
        vorpa_obj r = add2(vorpa_box(7), vorpa_box(i));
        vorpa_dec(g);
        benchmark::DoNotOptimize(r);
        ++i;
    }
    vorpa_dec(adder_closure);
}
BENCHMARK(BM_TwoDirectCalls);

void BM_ApplyOver(benchmark::State& state) {
    adder_closure = vorpa_alloc_closure(reinterpret_cast<void*>(&add2), 2, 1);
    vorpa_closure_set(adder_closure, 0, vorpa_box(7));
    vorpa_obj f = vorpa_alloc_closure(reinterpret_cast<void*>(&make_adder), 1, 0);
    size_t i = 0;
    for (auto _ : state) {
        vorpa_inc(f);
        vorpa_obj r = vorpa_apply_2(f, vorpa_box(7), vorpa_box(i));
        benchmark::DoNotOptimize(r);
        ++i;
    }
    vorpa_dec(f);
    vorpa_dec(adder_closure);
}
BENCHMARK(BM_ApplyOver);

}  // namespace

BENCHMARK_MAIN();

// One function of Lean's IR corpus compiled by both program compilers: dump 015's hash', a
// recursive hash of an expression tree that adds Nats, over balanced trees of 2^depth leaves.
// Compare the two lines of a depth: the Rust build should take at most 1.2 times the C build's
// time per call.

#include <benchmark/benchmark.h>

#include "tests/codegen/c/lean_ir/exp.h"

extern "C" {
#include "dump_program.h"
vorpa_obj rust__l_hash_x27_(vorpa_obj x_1);
}

namespace {

vorpa_obj tree(int depth, std::uint32_t& next) {
    if (depth == 0) return exp_var(next++);
    vorpa_obj left = tree(depth - 1, next);
    return exp_app(left, tree(depth - 1, next));
}

template <vorpa_obj (*Hash)(vorpa_obj)>
void hash_tree(benchmark::State& state) {
    std::uint32_t next = 0;
    vorpa_obj e = tree(static_cast<int>(state.range(0)), next);
    const vorpa_obj expected = dump__l_hash_x27_(e);
    for (auto _ : state) {
        vorpa_obj r = Hash(e);
        benchmark::DoNotOptimize(r);
        if (!vorpa_lean_nat_dec_eq(r, expected)) state.SkipWithError("another hash");
        vorpa_dec(r);
    }
    state.SetItemsProcessed(state.iterations() * (std::int64_t{2} << state.range(0)));
    vorpa_dec(expected);
    vorpa_dec(e);
}

BENCHMARK(hash_tree<dump__l_hash_x27_>)->Name("hash_tree/C")->Arg(4)->Arg(12);
BENCHMARK(hash_tree<rust__l_hash_x27_>)->Name("hash_tree/Rust")->Arg(4)->Arg(12);

}  // namespace

BENCHMARK_MAIN();

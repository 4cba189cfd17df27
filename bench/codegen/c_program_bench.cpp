// Compiling a large program to C: 10,000 and 50,000 declarations in 500 modules, one and five
// compilations per run, with the time per declaration (its growth from 10k to 50k shows
// whether the compiler stays linear) and the process's peak resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "codegen/c/program_compiler.h"

namespace {

using namespace vorpa;
using bir::IrType;

// Wraps a variable index as an argument; the declarations use variables 1 (the parameter), 3 and
// 4.
bir::Arg var(std::uint32_t v) {
    return {bir::Arg::Var{v}};
}

// Declaration i of module i % modules: it calls declaration i - 1 on its argument and
// branches on a constructor it builds, as compiled Lean code does all the time.
bir::Declaration declaration(std::size_t i, std::size_t modules) {
    bir::Declaration d;
    // Names join module and index, so each one is unique: with 500 modules, i = 1203 gives
    // "Bench.M203.f1203" in module "Bench.M203".
    d.name = "Bench.M" + std::to_string(i % modules) + ".f" + std::to_string(i);
    d.module = "Bench.M" + std::to_string(i % modules);
    d.params = {{1, IrType::Object, false}};
    d.result = IrType::Object;
    bir::Block block;
    bir::CtorInfo pair{"Prod.mk", 0, 2, 0, 0};
    // Variable 2 is a constructor value that holds the parameter twice. Variable 3 is then bound
    // to a projection, and the Inc and Dec give the body reference-count statements to compile as
    // well.
    block.stmts.push_back(
        {bir::Stmt::Let{2, IrType::Object, bir::Expr{bir::Expr::Ctor{pair, {var(1), var(1)}}}}});
    block.stmts.push_back({bir::Stmt::Let{3, IrType::Object, bir::Expr{bir::Expr::Proj{0, 2}}}});
    block.stmts.push_back({bir::Stmt::Inc{3, 1, false, false}});
    block.stmts.push_back({bir::Stmt::Dec{2, 1, false, false}});
    bir::Block leaf{{}, {bir::Terminator::Ret{var(3)}}};
    // The call branch starts as a copy of the leaf. For i > 0 it calls the previous declaration,
    // which sits in the previous module (i = 500 calls "Bench.M499.f499"), and returns that
    // result. Declaration 0 keeps the leaf's return and so ends the chain.
    bir::Block call = leaf;
    if (i > 0) {
        call.stmts.push_back(
            {bir::Stmt::Let{4,
                            IrType::Object,
                            bir::Expr{bir::Expr::Fap{"Bench.M" + std::to_string((i - 1) % modules) + ".f" +
                                                std::to_string(i - 1),
                                            {var(3)}}}}});
        call.terminator = {bir::Terminator::Ret{var(4)}};
    }
    bir::CtorInfo no{"Bool.false", 0, 0, 0, 0};
    bir::Alt first{bir::Alt::Ctor{std::move(no), leaf}};
    bir::Alt rest{bir::Alt::Default{std::move(call)}};
    // Cases on variable 3: the Bool.false alternative returns it, and any other value takes the
    // call branch.
    block.terminator = {bir::Terminator::Case{std::string("Bool"), 3, IrType::Object, {first, rest}}};
    d.body.kind = bir::Body::Function{std::move(block)};
    return d;
}

driver::Success synthetic_success(std::size_t count, std::size_t modules) {
    driver::Success success;
    success.bir.bir_version = 3;
    for (std::size_t m = 0; m < modules; ++m) {
        success.bir.modules.push_back({"Bench.M" + std::to_string(m), {}, {}});
    }
    for (std::size_t i = 0; i < count; ++i)
        success.bir.declarations.push_back(declaration(i, modules));
    // Sorted by name as strings, not by index: in module 0, "Bench.M0.f1000" comes before
    // "Bench.M0.f500".
    std::sort(success.bir.declarations.begin(), success.bir.declarations.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return success;
}

long peak_rss_kib() {
    rusage usage{};
    // ru_maxrss is the peak of the whole process so far, in kilobytes on Linux, so a later run's
    // figure never falls below an earlier one's.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_CompileCProgram(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto compilations = static_cast<std::size_t>(state.range(1));
    // Built once before the timed loop, so only compilation is measured.
    const driver::Success success = synthetic_success(count, 500);
    for (auto _ : state) {
        for (std::size_t k = 0; k < compilations; ++k) {
            auto program = codegen::c::compile_c_program(
                {success, "4.34.1", "bench", ".", "x86_64-unknown-linux-gnu"});
            if (!program) state.SkipWithError("the synthetic program does not compile");
            benchmark::DoNotOptimize(program);
        }
    }
    // The rate counts count × compilations declarations per iteration, and the inversion turns it
    // into time per declaration: 10,000 × 5 = 50,000 declarations in a 100 ms iteration give 2 µs
    // each.
    state.counters["ns_per_declaration"] = benchmark::Counter(
        static_cast<double>(count * compilations),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Kilobytes to mebibytes.
    state.counters["peak_rss_mib"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}
BENCHMARK(BM_CompileCProgram)
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Args({10000, 5})
    ->Args({50000, 5})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

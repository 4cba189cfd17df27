// Reading assurance.json back: AssuranceDocument::from_json of a 50 MB document against
// parse_value of the same text in the same run. Reading adds the record stage, the rewrite
// and the key comparison to the parse; the "ratio" counter is its time over the parse's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <string>

#include "codegen/core/assurance/document.h"
#include "codegen/core/assurance/document_json.h"
#include "platform/json/value.h"

namespace {

using namespace vorpa::codegen::assurance;

// Claims and exports that cite each other, with sources, until the text passes 50 MB.
std::string large_document() {
    AssuranceDocument document;
    document.program = "bench";
    document.provenance = {"4.34.1", std::string(40, 'a'), "1.0.0", 3, 2};
    const Source source{"bench", "Bench/Module.lean", Position{12, 3}, Position{40, 17}};
    std::size_t approximate = 0;
    for (std::size_t i = 0; approximate < (std::size_t{50} << 20); ++i) {
        Claim& claim = document.claims.emplace_back();
        claim.name = fmt::format("Bench.claim_{}", i);
        claim.relation = "vorpa.satisfies";
        claim.subjects = {fmt::format("Bench.f_{}", i)};
        claim.specifications = {"Bench.Spec"};
        claim.statement = fmt::format("∀ x, Bench.f_{} x = x + {}", i, i);
        claim.evidence_trust.axioms = {"propext", "Quot.sound"};
        claim.package = "bench";
        claim.fingerprint = std::string(64, 'c');
        claim.source = source;
        ExportSummary& summary = document.exports.emplace_back();
        summary.name = claim.subjects[0];
        summary.module = "Bench.Module";
        summary.trust.axioms = {"propext"};
        summary.claims = {claim.name};
        summary.source = source;
        approximate += 1200;
    }
    return to_json(document);
}

void BM_ReadDocument(benchmark::State& state) {
    const std::string text = large_document();
    double read_seconds = 0;
    double parse_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto document = AssuranceDocument::from_json(text);
        read_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!document) state.SkipWithError(document.error().c_str());
        benchmark::DoNotOptimize(document);
        start = std::chrono::steady_clock::now();
        auto value = vorpa::platform::json::parse_value(text);
        parse_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(value);
    }
    state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["ratio"] = read_seconds / parse_seconds;
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

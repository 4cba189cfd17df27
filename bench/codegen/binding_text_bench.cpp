// Writing the Go, Python, Swift and TypeScript bindings of a program of 2,000 exported
// functions: the boundary fixture's program (structures, an enumeration, a generic type,
// facilities and an async export) with its functions repeated under new names. It measures
// the writers of binding text, which work on every export; generation must not grow slower
// when they change.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "codegen/core/boundary_json.h"
#include "codegen/go/go_generator.h"
#include "codegen/python/python_generator.h"
#include "codegen/swift/swift_generator.h"
#include "codegen/ts/ts_generator.h"

namespace {

using namespace vorpa::codegen;

constexpr std::size_t kCopies = 500;

struct LargeProgram {
    ProgramInfo program{"demo", "4.34.1", "3c1f5b7a9e2d4c6b8a0f1e3d5c7b9a1f2e4d6c8b", 3, {"Demo"}};
    Boundary boundary;
    GeneratedFiles program_files;
    vorpa::distribution::RuntimeInfo runtime{
        "0.3.0", 2, {vorpa::distribution::Distribution::Local{"/opt/vorpa"}}};
    assurance::AssuranceDocument assurance;

    LargeProgram() {
        std::ifstream file(VORPA_SOURCE_DIR "/tests/fixtures/boundary/boundary.json",
                           std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        auto read = boundary_from_json(text.str());
        if (!read) return;
        boundary = *std::move(read);
        const std::vector<Function> originals = boundary.functions;
        for (std::size_t copy = 1; copy < kCopies; ++copy) {
            for (Function function : originals) {
                function.lean_name += std::to_string(copy);
                function.symbol += '_';
                function.symbol += std::to_string(copy);
                boundary.functions.push_back(std::move(function));
            }
        }
    }

    GenerateRequest request() const {
        return {program, boundary, program_files, runtime, {}, {}, assurance};
    }
};

template <auto generate>
void BM_Binding(benchmark::State& state) {
    const LargeProgram program;
    const GenerateRequest request = program.request();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto files = generate(request);
        if (!files) {
            state.SkipWithError("the generator refused the request");
            return;
        }
        for (const auto& [path, text] : *files)
            bytes += text.size();
        benchmark::DoNotOptimize(files);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_Binding<go::generate_go>)->Name("Go")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binding<python::generate_python>)->Name("Python")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binding<swift::generate_swift>)->Name("Swift")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binding<ts::generate_ts>)->Name("TypeScript")->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

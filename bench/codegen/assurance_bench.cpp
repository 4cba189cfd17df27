// Assurance fingerprints at sizes beyond real programs.
//
// Layout fingerprints of a chain of types, each holding two fields of the next, so the root's
// layout text doubles with every level (depths 10 to 24, up to gigabytes of text). The texts
// are digested as they are written; the counters give the bytes digested, the time against
// SHA-256 of as many bytes from one buffer in the same run (ratio), and the process's peak
// RSS, which should stay flat as the text grows.
//
// Component digests of 100,000 definitions with 1,000,000 uses, against digesting the
// definitions' materials alone.

#include <sys/resource.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "codegen/core/assurance/fingerprints.h"
#include "codegen/core/assurance/layout_descriptions.h"
#include "platform/digest.h"

namespace {

using namespace vorpa::codegen::assurance;
using vorpa::driver::CtorDecl;
using vorpa::driver::FacadeType;
using vorpa::driver::FieldDecl;
using vorpa::driver::FieldKind;
using vorpa::driver::TypeDecl;

constexpr std::string_view kLean = "4.34.1";

// Names of one width, so every level of a chain adds the same bytes around its two copies.
std::string chain_name(std::size_t i) {
    return fmt::format("Chain.T{:02}", i);
}

std::vector<TypeDecl> doubling_chain(std::size_t depth) {
    std::vector<TypeDecl> chain;
    for (std::size_t i = 0; i < depth; ++i) {
        TypeDecl type;
        type.name = chain_name(i);
        type.repr = vorpa::bir::IrType::Object;
        CtorDecl ctor{type.name + ".mk", 0, 2, 0, 0, {}};
        if (i + 1 < depth) {
            for (std::uint32_t f = 0; f < 2; ++f) {
                ctor.fields.push_back(FieldDecl{fmt::format("f{}", f),
                                                {FacadeType::Inductive{chain_name(i + 1), {}}},
                                                {FieldKind::Object{f}}});
            }
        } else {
            ctor.fields.push_back(
                FieldDecl{"v", {FacadeType::Builtin::Nat}, {FieldKind::Object{0}}});
        }
        type.ctors.push_back(std::move(ctor));
        chain.push_back(std::move(type));
    }
    return chain;
}

std::size_t layout_length(const std::vector<TypeDecl>& types, std::size_t which) {
    const InterfaceTypes by_name(types);
    DescriptionStack stack;
    std::string text;
    describe_type_layout(by_name, types[which], stack, text);
    return text.size();
}

// The bytes that layout_fingerprints digests for a chain of `depth`: a level's text is a fixed
// frame around two copies of the next level's, measured on a short chain.
double chain_bytes(std::size_t depth) {
    const auto small = doubling_chain(3);
    const double last = static_cast<double>(layout_length(small, 2));
    const double frame = static_cast<double>(layout_length(small, 1)) - 2 * last;
    const double header = static_cast<double>(kLayoutLabel.size() + kLean.size() + 7);
    double level = last;
    double total = header + last;
    for (std::size_t i = 1; i < depth; ++i) {
        level = frame + 2 * level;
        total += header + level;
    }
    return total;
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LayoutFingerprints(benchmark::State& state) {
    const auto chain = doubling_chain(static_cast<std::size_t>(state.range(0)));
    const double bytes = chain_bytes(chain.size());
    const std::string block(1 << 20, 'x');
    double layout_seconds = 0;
    double sha_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(layout_fingerprints(chain, kLean));
        layout_seconds += seconds_since(start);

        start = std::chrono::steady_clock::now();
        vorpa::platform::Sha256 digest;
        for (double left = bytes; left > 0; left -= static_cast<double>(block.size()))
            digest.update(std::string_view(block).substr(
                0, static_cast<std::size_t>(std::min(left, static_cast<double>(block.size())))));
        benchmark::DoNotOptimize(digest.finish_hex());
        sha_seconds += seconds_since(start);
    }
    state.counters["bytes"] = bytes;
    state.counters["ratio"] = layout_seconds / sha_seconds;
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_LayoutFingerprints)
    ->DenseRange(10, 24, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

constexpr std::size_t kDefinitions = 100'000;
constexpr std::size_t kUsesEach = 10;

// Ten uses each, mostly of later definitions, with some backward ones that close cycles.
std::vector<vorpa::driver::DefinitionRecord> definition_graph() {
    std::mt19937 random(1);
    std::vector<vorpa::driver::DefinitionRecord> definitions(kDefinitions);
    for (std::size_t i = 0; i < kDefinitions; ++i) {
        definitions[i].name = fmt::format("Defs.d{}", i);
        definitions[i].material = fmt::format("def Defs.d{}\nlevels 0\n0 sort 0\nroots\ntype 0", i);
    }
    for (std::size_t i = 0; i < kDefinitions; ++i) {
        for (std::size_t u = 0; u < kUsesEach; ++u) {
            const std::size_t used = random() % 50 == 0
                                         ? random() % kDefinitions
                                         : std::min(kDefinitions - 1, i + 1 + random() % 100);
            definitions[i].dependencies.push_back(definitions[used].name);
        }
    }
    return definitions;
}

void BM_ComponentDigests(benchmark::State& state) {
    const auto definitions = definition_graph();
    for (auto _ : state)
        benchmark::DoNotOptimize(component_digests(definitions, kLean));
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_ComponentDigests)->Unit(benchmark::kMillisecond);

void BM_DigestMaterialsAlone(benchmark::State& state) {
    const auto definitions = definition_graph();
    for (auto _ : state) {
        for (const auto& definition : definitions)
            benchmark::DoNotOptimize(vorpa::platform::sha256_hex(definition.material));
    }
}
BENCHMARK(BM_DigestMaterialsAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

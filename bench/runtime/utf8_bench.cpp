// Strict UTF-8 validation of 1 MiB through the runtime's validator beside its baselines in
// the same process: the table-driven state machine alone, a byte-at-a-time loop that the
// compiler may not vectorise, and memcpy of the same bytes. Text is ASCII (argument 0) or
// mixed, one character in four non-ASCII (argument 1).

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/utf8_validate.h"

using namespace vorpa::runtime;

namespace {

std::string text_of(int64_t kind) {
    // Mixed: three ASCII letters then one of a two-, three- or four-byte character in turn.
    const std::string unit = kind == 0 ? "abcd efgh ijkl"
                                       : "abc\xC3\xA9"
                                         "def\xE2\x82\xAC"
                                         "ghi\xF0\x9F\x98\x80";
    std::string text;
    while (text.size() + unit.size() <= (size_t{1} << 20))
        text += unit;
    return text;
}

const uint8_t* bytes_of(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

void BM_Utf8Validate(benchmark::State& state) {
    const std::string text = text_of(state.range(0));
    for (auto _ : state) {
        size_t characters = 0;
        benchmark::DoNotOptimize(utf8_validate(bytes_of(text), text.size(), characters));
        benchmark::DoNotOptimize(characters);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8Validate)->ArgName("mixed")->Arg(0)->Arg(1);

void BM_Utf8StateMachine(benchmark::State& state) {
    const std::string text = text_of(state.range(0));
    for (auto _ : state) {
        size_t characters = 0;
        benchmark::DoNotOptimize(utf8_validate_scalar(bytes_of(text), text.size(), characters));
        benchmark::DoNotOptimize(characters);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8StateMachine)->ArgName("mixed")->Arg(0)->Arg(1);

// One byte at a time: the volatile read keeps the compiler from vectorising it.
void BM_ByteAtATime(benchmark::State& state) {
    const std::string text = text_of(state.range(0));
    for (auto _ : state) {
        uint32_t sum = 0;
        const auto* bytes = reinterpret_cast<const volatile uint8_t*>(text.data());
        for (size_t i = 0; i < text.size(); ++i)
            sum += bytes[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ByteAtATime)->ArgName("mixed")->Arg(0)->Arg(1);

void BM_Memcpy(benchmark::State& state) {
    const std::string text = text_of(state.range(0));
    std::vector<char> copy(text.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Memcpy)->ArgName("mixed")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();

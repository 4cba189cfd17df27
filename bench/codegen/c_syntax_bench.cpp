// Writing a large constant as C text: c_byte_array over 1 MB beside an snprintf loop that
// formats the same bytes the same way.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codegen/c/c_syntax.h"

namespace {

std::vector<std::uint8_t> megabyte() {
    // One mebibyte, each byte the low eight bits of its index times 131.
    std::vector<std::uint8_t> bytes(1 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131);
    return bytes;
}

void BM_CByteArray(benchmark::State& state) {
    const auto bytes = megabyte();
    for (auto _ : state) {
        auto lines = vorpa::codegen::c::c_byte_array("k", bytes);
        benchmark::DoNotOptimize(lines.data());
    }
    // Both benchmarks report the same megabyte per iteration, so their throughputs compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CByteArray)->Unit(benchmark::kMillisecond);

void BM_SnprintfRows(benchmark::State& state) {
    const auto bytes = megabyte();
    for (auto _ : state) {
        std::vector<std::string> lines;
        lines.reserve(bytes.size() / 16 + 2);
        for (std::size_t start = 0; start < bytes.size(); start += 16) {
            // Large enough for the widest row: four spaces, one 5-character first entry and
            // fifteen 6-character ones make 99 characters, plus the terminator, within 104.
            char row[16 * 6 + 8];
            int used = std::snprintf(row, sizeof row, "    ");
            for (std::size_t i = start; i < start + 16 && i < bytes.size(); ++i) {
                // snprintf returns the number of characters it wrote, so used advances to the end
                // of the row.
                used += std::snprintf(row + used, sizeof row - static_cast<std::size_t>(used),
                                      i == start ? "0x%02x," : " 0x%02x,", bytes[i]);
            }
            // The line holds only the used characters, without the terminator.
            lines.emplace_back(row, static_cast<std::size_t>(used));
        }
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SnprintfRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Reading a Bridge IR program of about 100 MB: throughput beside a memcpy of the same bytes,
// and the peak heap of the read relative to the payload, counted by operator new and, from a
// trimmed heap, by malloc's own figures and the kernel's peak of the resident set.

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bir/synthetic_program.h"
#include "bir/program.h"

namespace {

// Counting is switched on for one read only, so that it does not slow the timed reads.
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_heap{0};
std::atomic<std::size_t> g_peak{0};

}  // namespace

// Allocations are counted while g_counting is set, so the peak of a read can be measured.
void* operator new(std::size_t size) {
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    if (g_counting.load(std::memory_order_relaxed)) {
        const std::size_t now = g_heap += malloc_usable_size(pointer);
        if (now > g_peak.load(std::memory_order_relaxed)) {
            g_peak.store(now, std::memory_order_relaxed);
        }
    }
    return pointer;
}

// GCC takes the free() below for a mismatch with the operator new it replaces.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* pointer) noexcept {
    if (pointer != nullptr) {
        if (g_counting.load(std::memory_order_relaxed)) {
            g_heap -= malloc_usable_size(pointer);
        }
        std::free(pointer);
    }
}
#pragma GCC diagnostic pop

void operator delete(void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}

namespace {

using Clock = std::chrono::steady_clock;

const std::string& payload() {
    static const std::string program = vorpa::bench::synthetic_program(100u << 20);
    return program;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double best_memcpy_seconds(const std::string& source) {
    std::vector<char> copy(source.size(), 1);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& source = payload();
    std::vector<char> copy(source.size(), 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

// The heap that one read of the payload takes at its peak, and what the program keeps.
struct HeapUse {
    std::size_t peak = 0;
    std::size_t program = 0;
};

HeapUse heap_of_one_read(std::span<const std::uint8_t> bytes) {
    HeapUse use;
    g_heap = 0;
    g_peak = 0;
    g_counting = true;
    {
        vorpa::platform::cbor::Decoder decoder(bytes);
        const auto program = vorpa::bir::Program::read_cbor(decoder);
        use.peak = g_peak.load();
        use.program = g_heap.load();
    }
    g_counting = false;
    return use;
}

// A figure of /proc/self/status in bytes ("VmRSS:", "VmHWM:"), 0 when it cannot be read.
std::size_t status_bytes(std::string_view key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key)) {
            return std::stoull(line.substr(key.size())) * 1024;
        }
    }
    return 0;
}

// What one read adds from a trimmed heap: the heap in use once the program is read, by
// malloc's count, and the growth of the resident set at its peak. The kernel's peak is reset
// first ("5" to clear_refs); where it cannot be, the peak is left at 0.
struct TrimmedHeapUse {
    std::size_t in_use = 0;
    std::size_t resident_peak = 0;
};

TrimmedHeapUse trimmed_heap_of_one_read(std::span<const std::uint8_t> bytes) {
    malloc_trim(0);
    const bool peak_reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
    const std::size_t heap_before = mallinfo2().uordblks;
    const std::size_t resident_before = status_bytes("VmRSS:");
    TrimmedHeapUse use;
    {
        vorpa::platform::cbor::Decoder decoder(bytes);
        const auto program = vorpa::bir::Program::read_cbor(decoder);
        use.in_use = mallinfo2().uordblks - heap_before;
        const std::size_t resident_peak = status_bytes("VmHWM:");
        if (peak_reset && resident_peak > resident_before) {
            use.resident_peak = resident_peak - resident_before;
        }
    }
    malloc_trim(0);
    return use;
}

void BM_ReadProgram(benchmark::State& state) {
    const std::string& source = payload();
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(source.data()), source.size());
    const HeapUse heap = heap_of_one_read(bytes);
    const TrimmedHeapUse trimmed = trimmed_heap_of_one_read(bytes);
    const double memcpy_seconds = best_memcpy_seconds(source);
    double best_read = 1e9;
    std::size_t declarations = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        vorpa::platform::cbor::Decoder decoder(bytes);
        auto program = vorpa::bir::Program::read_cbor(decoder);
        best_read = std::min(best_read, seconds_since(start));
        state.PauseTiming();
        if (!program) {
            state.SkipWithError(program.error().text().c_str());
            break;
        }
        declarations = program->declarations.size();
        program = vorpa::bir::Program{};
        // The next read starts from a heap as tidy as a fresh process's.
        malloc_trim(0);
        state.ResumeTiming();
    }
    const double mb = static_cast<double>(source.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
    state.counters["payload_MB"] = mb;
    state.counters["declarations"] = static_cast<double>(declarations);
    state.counters["read_MBps"] = mb / best_read;
    state.counters["memcpy_MBps"] = mb / memcpy_seconds;
    state.counters["read_per_memcpy"] = memcpy_seconds / best_read;
    state.counters["peak_heap_per_payload"] = static_cast<double>(heap.peak) / source.size();
    state.counters["program_per_payload"] = static_cast<double>(heap.program) / source.size();
    state.counters["trimmed_in_use_per_payload"] =
        static_cast<double>(trimmed.in_use) / source.size();
    state.counters["trimmed_rss_peak_per_payload"] =
        static_cast<double>(trimmed.resident_peak) / source.size();
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

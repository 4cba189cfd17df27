// Allocation, a second reference, its release and the free of a 32-byte object (a
// constructor with two fields, size prefix included) while 1, 10,000 or 100,000 such objects
// stay alive, beside the same loop on glibc's malloc/free. Each round replaces the oldest
// live object, so the live set stays the same size and the freed block is a cold one.
// Built twice: linked with the static runtime and with the shared one that bindings load.
// Prints "ratio runtime/malloc N: X" per live count (and of the fastest and the median runs,
// when repeated: --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/runtime/ratio_reporter.h"
#include "vorpa.h"

namespace {

constexpr size_t kBlock = 8 + sizeof(vorpa_object) + 2 * sizeof(vorpa_obj);
static_assert(kBlock == 32);
const int64_t kLiveCounts[] = {1, 10000, 100000};

vorpa_obj make_object(size_t i) {
    vorpa_obj o = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(o, 0, vorpa_box(i));
    vorpa_ctor_set(o, 1, vorpa_box(i + 1));
    return o;
}

// The baseline writes the same prefix, header and fields and counts inline the same way,
// with free in place of the runtime's release.
vorpa_obj make_malloced(size_t i) {
    char* block = static_cast<char*>(std::malloc(kBlock));
    auto o = reinterpret_cast<vorpa_obj>(block + 8);
    const uint64_t prefix = kBlock - 8;
    const uint64_t header = uint64_t{1} << 56 | uint64_t{2} << 48 | 1u;
    std::memcpy(block, &prefix, sizeof(prefix));
    std::memcpy(o, &header, sizeof(header));
    vorpa_ctor_set(o, 0, vorpa_box(i));
    vorpa_ctor_set(o, 1, vorpa_box(i + 1));
    return o;
}

void release_malloced(vorpa_obj o) {
    const int32_t rc = vorpa_get_rc(o);
    if (rc > 1) {
        VORPA_STORE_RELAXED_I32(&o->rc, rc - 1);
    } else if (rc == 1) {
        std::free(reinterpret_cast<char*>(o) - 8);
    }
}

template <vorpa_obj (*make)(size_t), void (*release)(vorpa_obj)>
void BM_Live(benchmark::State& state) {
    std::vector<vorpa_obj> live(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < live.size(); ++i)
        live[i] = make(i);
    size_t next = 0;
    for (auto _ : state) {
        vorpa_obj o = make(next);
        vorpa_inc_ref(o);
        benchmark::DoNotOptimize(o);
        release(o);
        release(live[next]);
        live[next] = o;
        if (++next == live.size()) next = 0;
    }
    for (vorpa_obj o : live)
        release(o);
}

double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

void release_object(vorpa_obj o) {
    vorpa_dec_ref(o);
}

BENCHMARK(BM_Live<make_object, release_object>)
    ->Name("BM_LiveObjects")
    ->Arg(kLiveCounts[0])
    ->Arg(kLiveCounts[1])
    ->Arg(kLiveCounts[2])
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_Live<make_malloced, release_malloced>)
    ->Name("BM_LiveMalloc")
    ->Arg(kLiveCounts[0])
    ->Arg(kLiveCounts[1])
    ->Arg(kLiveCounts[2])
    ->ComputeStatistics("min", fastest);

}  // namespace

int main(int argc, char** argv) {
    std::vector<vorpa::bench::Ratio> ratios;
    for (int64_t live : kLiveCounts) {
        const std::string arg = std::to_string(live);
        ratios.push_back(
            {"runtime/malloc " + arg, "BM_LiveObjects/" + arg, "BM_LiveMalloc/" + arg});
        // With --benchmark_repetitions, of the fastest runs (the least disturbed by other
        // processes) and of the medians.
        for (const char* statistic : {"min", "median"}) {
            ratios.push_back({"runtime/malloc " + arg + " " + statistic,
                              "BM_LiveObjects/" + arg + "_" + statistic,
                              "BM_LiveMalloc/" + arg + "_" + statistic});
        }
    }
    return vorpa::bench::run_with_ratios(argc, argv, std::move(ratios));
}

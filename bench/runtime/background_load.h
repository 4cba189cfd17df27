#pragma once

// Busy threads beside a benchmark, so that one binary measures each path with the machine's
// other cores quiet and with them busy, its runs interleaved: costs that a sleeping thread's
// wake-up adds show on a quiet machine and hide on a busy one.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bench/runtime/ratio_reporter.h"

namespace vorpa::bench {

inline constexpr int kBusyThreads = 8;

// Threads that spin until it is destroyed.
class BackgroundLoad {
  public:
    explicit BackgroundLoad(int64_t threads) {
        for (int64_t i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                uint64_t spins = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(++spins);
            });
        }
    }
    ~BackgroundLoad() {
        stop_.store(true);
        for (std::thread& thread : threads_)
            thread.join();
    }
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// A benchmark's last argument, "load": 0 or kBusyThreads busy threads beside it.
inline void at_each_load(benchmark::internal::Benchmark* b) {
    b->ArgName("load")->Arg(0)->Arg(kBusyThreads);
}
// The same after the benchmark's own first argument, named `first`.
inline void at_each_load_after(benchmark::internal::Benchmark* b, const std::string& first,
                               std::initializer_list<int64_t> values) {
    b->ArgNames({first, "load"});
    for (int64_t value : values) {
        b->Args({value, 0});
        b->Args({value, kBusyThreads});
    }
}

// A ratio of two runs named "BM_X[/args]" for each load, labelled by it.
inline void add_ratio_at_each_load(std::vector<Ratio>& ratios, const std::string& label,
                                   const std::string& numerator, const std::string& denominator) {
    for (int load : {0, kBusyThreads}) {
        const std::string suffix = "/load:" + std::to_string(load) + "/real_time";
        ratios.push_back({label + (load == 0 ? ", quiet" : ", 8 busy threads"),
                          numerator + suffix, denominator + suffix});
    }
}

}  // namespace vorpa::bench

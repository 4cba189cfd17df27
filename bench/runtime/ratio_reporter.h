#pragma once

// A console reporter that keeps each run's real time per iteration and, after the table,
// prints one line per ratio: "ratio LABEL: X" with X = the first run's time over the second's.
// With repetitions, each run's time is the median of its repetitions.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vorpa::bench {

struct Ratio {
    std::string label;
    std::string numerator;  // a run's name, as "BM_Name/arg/real_time"
    std::string denominator;
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                if (medians_.count(run.run_name.str()) == 0) {
                    times_[run.run_name.str()] = run.GetAdjustedRealTime();
                }
            } else if (run.aggregate_name == "median") {
                medians_.insert(run.run_name.str());
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        for (const Ratio& ratio : ratios_) {
            const auto a = times_.find(ratio.numerator);
            const auto b = times_.find(ratio.denominator);
            if (a == times_.end() || b == times_.end() || b->second == 0) continue;
            std::printf("ratio %s: %.3f\n", ratio.label.c_str(), a->second / b->second);
        }
    }

  private:
    std::vector<Ratio> ratios_;
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

// Runs the benchmarks the command line selects, then prints the ratios.
inline int run_with_ratios(int argc, char** argv, std::vector<Ratio> ratios) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vorpa::bench

// A generator plug-in that answers with a 100 MB response, run through the plug-in runner,
// against `cat` run by the process layer on the same bytes: the runner's cost over moving
// the bytes through a pipe is reading the response (goal: at most twice the time of `cat`).
// The process's peak RSS after the first plug-in run, before any `cat` run, is the runner's
// peak (goal: at most three times the response).

#include <sys/resource.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "cli/generator_plugin.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using vorpa::codegen::GenerateRequest;

constexpr std::size_t kResponseBytes = std::size_t{100} << 20;

double peak_rss_bytes() {
    struct rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// A directory holding the response file and the plug-in that prints it.
struct PluginSetup {
    PluginSetup() {
        dir = fs::temp_directory_path() / ("vorpa-plugin-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        response = dir / "response.json";
        std::ofstream out(response, std::ios::binary);
        const std::string head = R"({"files":{"big.txt":")";
        const std::string tail = R"("},"errors":[]})";
        out << head;
        const std::string chunk(1 << 20, 'a');
        std::size_t left = kResponseBytes - head.size() - tail.size();
        while (left > 0) {
            const std::size_t n = std::min(left, chunk.size());
            out.write(chunk.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        out << tail;
        plugin = dir / "vorpa-gen-bench";
        std::ofstream script(plugin);
        script << "#!/bin/sh\ncat >/dev/null\nexec cat '" << response.string() << "'\n";
        script.close();
        fs::permissions(plugin, fs::perms::owner_all);
    }
    ~PluginSetup() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
    fs::path response;
    fs::path plugin;
};

void BM_PluginResponse(benchmark::State& state) {
    const PluginSetup setup;
    const vorpa::codegen::Boundary boundary;
    const vorpa::codegen::GeneratedFiles program_files{{"p.c", "int x;\n"}};
    const vorpa::distribution::RuntimeInfo runtime{
        "0.0.0", 2, {vorpa::distribution::Distribution::Local{"/r"}}};
    const vorpa::codegen::assurance::AssuranceDocument document;
    const GenerateRequest request{{}, boundary, program_files, runtime, {}, {}, document};

    std::ifstream in(setup.response, std::ios::binary);
    std::string response_bytes;
    double plugin_seconds = 0;
    double cat_seconds = 0;
    double runner_peak_rss = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto files = vorpa::cli::run_generator_plugin(setup.plugin, request);
        plugin_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!files || files->at("big.txt").size() + 36 != kResponseBytes) {
            state.SkipWithError("the plug-in run failed");
            return;
        }
        benchmark::DoNotOptimize(files);
        files->clear();
        if (runner_peak_rss == 0) {
            runner_peak_rss = peak_rss_bytes();
            response_bytes.resize(kResponseBytes);
            in.read(response_bytes.data(), static_cast<std::streamsize>(kResponseBytes));
        }

        vorpa::platform::Command cat("cat");
        cat.stdin_bytes(response_bytes);
        start = std::chrono::steady_clock::now();
        auto copied = vorpa::platform::run(cat);
        cat_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!copied || copied->out.size() != kResponseBytes) {
            state.SkipWithError("cat failed");
            return;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["plugin_s"] = plugin_seconds / runs;
    state.counters["cat_s"] = cat_seconds / runs;
    state.counters["time_ratio"] = plugin_seconds / cat_seconds;
    state.counters["runner_peak_rss_MB"] = runner_peak_rss / 1e6;
    state.counters["rss_ratio"] = runner_peak_rss / static_cast<double>(kResponseBytes);
}
BENCHMARK(BM_PluginResponse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The tool ignores SIGPIPE, as its entry point does.
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

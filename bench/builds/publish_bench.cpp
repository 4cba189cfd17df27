// Publishing an output of 10,000 small files and the up-to-date test on it, each against the
// shell's nearest equivalent on the same tree in the same run: `cp -r` for publishing,
// `sha256sum` of every file for the currency check.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "builds/publish.h"
#include "driver/build_record.h"
#include "platform/fs.h"

namespace {

namespace fs = std::filesystem;
using vorpa::codegen::GeneratedFiles;

constexpr int kFiles = 10'000;

struct Tree {
    Tree() {
        // The process id in the name keeps concurrent runs from sharing a directory.
        dir = fs::temp_directory_path() / fmt::format("vorpa-publish-bench-{}", getpid());
        for (int i = 0; i < kFiles; ++i) {
            // Each path is d<i mod 100>/f<i>.c, so the 10,000 files fall into 100 directories of
            // 100 each.
            files.emplace(fmt::format("d{}/f{}.c", i % 100, i), fmt::format("int f{}(void);\n", i));
        }
        // A copy on disk for the shell commands.
        for (const auto& [path, bytes] : files) {
            fs::create_directories((dir / "source" / path).parent_path());
            // The result of each write is discarded.
            static_cast<void>(vorpa::platform::write_file(dir / "source" / path, bytes));
        }
        record.build_key = std::string(64, 'a');
    }
    // Removing dir also removes the published, copied and current outputs that the benchmarks
    // write beneath it.
    ~Tree() { static_cast<void>(vorpa::platform::remove_tree(dir)); }

    fs::path dir;
    GeneratedFiles files;
    vorpa::driver::BuildInfo record;
};

Tree& tree() {
    // Built once, on first use by whichever benchmark runs first, and shared by all of them.
    static Tree instance;
    return instance;
}

void run_shell(benchmark::State& state, const std::string& command) {
    // A failing command marks the benchmark as errored, with the command as its message; the loop
    // still goes on.
    if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
}

void BM_PublishOutputs(benchmark::State& state) {
    const fs::path out = tree().dir / "published";
    for (auto _ : state) {
        // Every iteration publishes to the same out path.
        if (!vorpa::builds::publish_outputs(out, tree().files, {}, tree().record)) {
            state.SkipWithError("publishing failed");
        }
    }
}
BENCHMARK(BM_PublishOutputs)->Unit(benchmark::kMillisecond);

void BM_CopyTree(benchmark::State& state) {
    const std::string target = (tree().dir / "copied").string();
    const std::string source = (tree().dir / "source").string();
    // The target is removed first, since cp -r into an existing directory would nest the source
    // inside it.
    for (auto _ : state)
        run_shell(state, fmt::format("rm -rf '{0}' && cp -r '{1}' '{0}'", target, source));
}
BENCHMARK(BM_CopyTree)->Unit(benchmark::kMillisecond);

void BM_UpToDateTest(benchmark::State& state) {
    const fs::path out = tree().dir / "current";
    // Publishing happens once before the loop, so only reading the stored record and checking
    // currency are timed.
    if (!vorpa::builds::publish_outputs(out, tree().files, {}, tree().record)) {
        state.SkipWithError("publishing failed");
    }
    for (auto _ : state) {
        const auto stored = vorpa::driver::read_build_info(out, tree().dir);
        if (!stored || !vorpa::driver::build_is_current(out, *stored)) {
            state.SkipWithError("the output is not current");
        }
    }
}
BENCHMARK(BM_UpToDateTest)->Unit(benchmark::kMillisecond);

void BM_Sha256sumTree(benchmark::State& state) {
    const std::string source = (tree().dir / "source").string();
    for (auto _ : state) {
        // xargs batches the paths into a few sha256sum processes, and the digests go to /dev/null,
        // so only reading and hashing are measured.
        run_shell(state,
                  fmt::format("find '{}' -type f -print0 | xargs -0 sha256sum >/dev/null", source));
    }
}
BENCHMARK(BM_Sha256sumTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

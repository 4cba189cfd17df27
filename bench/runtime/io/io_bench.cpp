// 64 MiB written and read back in pieces of 16 B, 4 KiB and 1 MiB, through file handles (the
// primitives a program calls, with their byte arrays) beside C's fwrite and fread on the same
// kind of file. Each run times both and reports their rates and the handle's time as a
// multiple of stdio's (the "ratio" counters).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/io/file_handle.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"

using namespace vorpa::runtime;

namespace {

constexpr size_t kTotal = 64u << 20;

class Scratch {
  public:
    Scratch() {
        char pattern[] = "/tmp/vorpa-io-bench-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd >= 0) ::close(fd);
        path_ = pattern;
        path_object_ =
            mk_string_object(reinterpret_cast<const uint8_t*>(path_.data()), path_.size());
    }
    ~Scratch() {
        ::unlink(path_.c_str());
        vorpa_dec(path_object_);
    }
    const std::string& path() const { return path_; }
    vorpa_obj path_object() const { return path_object_; }

  private:
    std::string path_;
    vorpa_obj path_object_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// IO.FS.Mode values.
constexpr uint8_t kRead = 0, kWrite = 1;

vorpa_obj open_handle(vorpa_obj path, uint8_t mode) {
    vorpa_obj result = vorpa_lean_io_prim_handle_mk(path, mode);
    vorpa_obj handle = vorpa_ctor_get(result, 0);
    vorpa_inc(handle);
    vorpa_dec(result);
    return handle;
}

double handle_write(const Scratch& file, size_t piece) {
    const std::vector<uint8_t> bytes(piece, 'h');
    vorpa_obj array = mk_byte_array(bytes.data(), piece);
    const auto start = std::chrono::steady_clock::now();
    vorpa_obj handle = open_handle(file.path_object(), kWrite);
    for (size_t done = 0; done < kTotal; done += piece) {
        vorpa_dec(vorpa_lean_io_prim_handle_write(handle, array));
    }
    vorpa_dec(handle);  // flushes and closes
    const double elapsed = seconds_since(start);
    vorpa_dec(array);
    return elapsed;
}

double handle_read(const Scratch& file, size_t piece) {
    const auto start = std::chrono::steady_clock::now();
    vorpa_obj handle = open_handle(file.path_object(), kRead);
    size_t got = 0;
    for (;;) {
        vorpa_obj result = vorpa_lean_io_prim_handle_read(handle, piece);
        const size_t n = as<ScalarArrayObject>(vorpa_ctor_get(result, 0))->size;
        vorpa_dec(result);
        if (n == 0) break;
        got += n;
    }
    vorpa_dec(handle);
    benchmark::DoNotOptimize(got);
    return seconds_since(start);
}

double stdio_write(const Scratch& file, size_t piece) {
    const std::vector<uint8_t> bytes(piece, 's');
    const auto start = std::chrono::steady_clock::now();
    FILE* out = std::fopen(file.path().c_str(), "wb");
    for (size_t done = 0; done < kTotal; done += piece)
        std::fwrite(bytes.data(), 1, piece, out);
    std::fclose(out);
    return seconds_since(start);
}

double stdio_read(const Scratch& file, size_t piece) {
    std::vector<uint8_t> bytes(piece);
    const auto start = std::chrono::steady_clock::now();
    FILE* in = std::fopen(file.path().c_str(), "rb");
    size_t got = 0;
    while (const size_t n = std::fread(bytes.data(), 1, piece, in))
        got += n;
    std::fclose(in);
    benchmark::DoNotOptimize(got);
    return seconds_since(start);
}

using Timed = double (*)(const Scratch& file, size_t piece);

// Times the handle and the stdio side of one direction in every iteration and reports their
// rates and the handle's time as a multiple of stdio's.
void compare(benchmark::State& state, const char* name, Timed by_handle, Timed by_stdio) {
    const Scratch file;
    const auto piece = static_cast<size_t>(state.range(0));
    stdio_write(file, 1 << 20);  // something to read
    double handle = 0, stdio = 0;
    for (auto _ : state) {
        handle += by_handle(file, piece);
        stdio += by_stdio(file, piece);
    }
    const double mib = static_cast<double>(kTotal >> 20) * static_cast<double>(state.iterations());
    state.counters[std::string(name) + "_handle_MiBps"] = mib / handle;
    state.counters[std::string(name) + "_stdio_MiBps"] = mib / stdio;
    state.counters[std::string(name) + "_ratio"] = handle / stdio;
}

void BM_Write64MiB(benchmark::State& state) {
    compare(state, "write", handle_write, stdio_write);
}

void BM_Read64MiB(benchmark::State& state) {
    compare(state, "read", handle_read, stdio_read);
}

BENCHMARK(BM_Write64MiB)
    ->Arg(16)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read64MiB)
    ->Arg(16)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

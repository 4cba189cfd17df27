// Arrays and strings through vorpa.h as generated code uses them, each beside the C++ baseline
// it should keep up with, run in the same process: pushes and in-place sets on an exclusive
// Array beside std::vector<void*>, appending 16-byte pieces to a String beside
// std::string::append, and a character walk (next_fast, get_fast) over 1 MiB of text beside a
// plain loop over its bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/vorpa_api.h"
#include "runtime/values/string.h"

namespace {

constexpr size_t kElements = 1'000'000;

void BM_ArrayPushSet(benchmark::State& state) {
    for (auto _ : state) {
        vorpa_obj a = vorpa_lean_mk_empty_array_with_capacity(vorpa_box(0));
        for (size_t i = 0; i < kElements; ++i)
            a = vorpa_lean_array_push(a, vorpa_box(i));
        for (size_t i = 0; i < kElements; ++i)
            a = vorpa_lean_array_uset(a, i, vorpa_box(i + 1));
        benchmark::DoNotOptimize(a);
        vorpa_dec(a);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kElements));
}
BENCHMARK(BM_ArrayPushSet)->Unit(benchmark::kMillisecond);

void BM_VectorPushSet(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<void*> v;
        for (size_t i = 0; i < kElements; ++i)
            v.push_back(vorpa_box(i));
        for (size_t i = 0; i < kElements; ++i)
            v[i] = vorpa_box(i + 1);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kElements));
}
BENCHMARK(BM_VectorPushSet)->Unit(benchmark::kMillisecond);

constexpr size_t kPieces = 65'536;  // 1 MiB in 16-byte pieces
const char kPiece[] = "0123456789abcdef";

void BM_StringAppend16(benchmark::State& state) {
    vorpa_obj piece =
        vorpa::runtime::mk_string_object(reinterpret_cast<const uint8_t*>(kPiece), 16);
    for (auto _ : state) {
        vorpa_obj s = vorpa::runtime::mk_empty_string();
        for (size_t i = 0; i < kPieces; ++i)
            s = vorpa_lean_string_append(s, piece);
        benchmark::DoNotOptimize(s);
        vorpa_dec(s);
    }
    vorpa_dec(piece);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPieces * 16));
}
BENCHMARK(BM_StringAppend16)->Unit(benchmark::kMicrosecond);

void BM_StdStringAppend16(benchmark::State& state) {
    const std::string piece(kPiece, 16);
    for (auto _ : state) {
        std::string s;
        for (size_t i = 0; i < kPieces; ++i)
            s.append(piece);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPieces * 16));
}
BENCHMARK(BM_StdStringAppend16)->Unit(benchmark::kMicrosecond);

// 1 MiB of text: ASCII (argument 0), or ASCII with a two-, a three- and a four-byte character
// in every 27 bytes (argument 1).
std::string walk_text(int64_t kind) {
    const std::string unit = kind == 0
                                 ? "Lean 4 has strings, ok: "
                                 : "Lean 4 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ok; ";
    std::string text;
    while (text.size() + unit.size() <= (size_t{1} << 20))
        text += unit;
    return text;
}

void BM_StringWalk(benchmark::State& state) {
    const std::string text = walk_text(state.range(0));
    vorpa_obj s = vorpa::runtime::mk_string_object(reinterpret_cast<const uint8_t*>(text.data()),
                                                   text.size());
    for (auto _ : state) {
        uint32_t sum = 0;
        for (vorpa_obj p = vorpa_box(0); !vorpa_lean_string_utf8_at_end(s, p);
             p = vorpa_lean_string_utf8_next_fast(s, p)) {
            sum += vorpa_lean_string_utf8_get_fast(s, p);
        }
        benchmark::DoNotOptimize(sum);
    }
    vorpa_dec(s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StringWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ByteLoop(benchmark::State& state) {
    const std::string text = walk_text(state.range(0));
    for (auto _ : state) {
        uint32_t sum = 0;
        const auto* bytes = reinterpret_cast<const volatile uint8_t*>(text.data());
        for (size_t i = 0; i < text.size(); ++i)
            sum += bytes[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ByteLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

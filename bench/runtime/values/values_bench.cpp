// Closure application and UTF-8 validation, each beside baselines run in the same process:
// direct calls of the closure's code; a plain loop over the same bytes, one that reads them a
// byte at a time, the table-driven state machine alone and memcpy. (Nat arithmetic beside GMP
// is in numbers_bench.cpp.)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/vorpa_api.h"
#include "runtime/values/utf8.h"
#include "runtime/values/utf8_validate.h"

namespace {

using namespace vorpa::runtime;

// --- Closure application -------------------------------------------------------------------

vorpa_obj add3(vorpa_obj a, vorpa_obj b, vorpa_obj c) {
    return vorpa_box(vorpa_unbox(a) + vorpa_unbox(b) + vorpa_unbox(c));
}

vorpa_obj add2(vorpa_obj a, vorpa_obj b) {
    return vorpa_box(vorpa_unbox(a) + vorpa_unbox(b));
}

// A persistent closure of add2, which add3_then_add2 returns so that over-application
// allocates nothing of its own.
vorpa_obj persistent_add2() {
    static vorpa_obj closure = [] {
        vorpa_obj o = vorpa_alloc_closure(reinterpret_cast<void*>(&add2), 2, 0);
        vorpa_mark_persistent(o);
        return o;
    }();
    return closure;
}

vorpa_obj add3_then_add2(vorpa_obj, vorpa_obj, vorpa_obj) {
    return persistent_add2();
}

vorpa_obj closure_of(vorpa_obj (*code)(vorpa_obj, vorpa_obj, vorpa_obj)) {
    vorpa_obj f = vorpa_alloc_closure(reinterpret_cast<void*>(code), 3, 1);
    vorpa_closure_set(f, 0, vorpa_box(1));
    return f;
}

// The baseline: the code called directly through a pointer, as the closure holds it.
void BM_DirectCall(benchmark::State& state) {
    vorpa_obj (*volatile code)(vorpa_obj, vorpa_obj, vorpa_obj) = &add3;
    for (auto _ : state)
        benchmark::DoNotOptimize(code(vorpa_box(1), vorpa_box(2), vorpa_box(3)));
}
BENCHMARK(BM_DirectCall);

// Exact application of a closure that stays alive (another reference holds it).
void BM_ApplyExact(benchmark::State& state) {
    vorpa_obj f = closure_of(&add3);
    for (auto _ : state) {
        vorpa_inc(f);
        benchmark::DoNotOptimize(vorpa_apply_2(f, vorpa_box(2), vorpa_box(3)));
    }
    vorpa_dec(f);
}
BENCHMARK(BM_ApplyExact);

// Exact application of a fresh, exclusive closure: allocation, call and free.
void BM_ApplyExactFresh(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(vorpa_apply_2(closure_of(&add3), vorpa_box(2), vorpa_box(3)));
}
BENCHMARK(BM_ApplyExactFresh);

// Partial application: a new closure with two fixed arguments, released again.
void BM_ApplyPartial(benchmark::State& state) {
    vorpa_obj f = closure_of(&add3);
    for (auto _ : state) {
        vorpa_inc(f);
        vorpa_obj g = vorpa_apply_1(f, vorpa_box(2));
        benchmark::DoNotOptimize(g);
        vorpa_dec(g);
    }
    vorpa_dec(f);
}
BENCHMARK(BM_ApplyPartial);

// Over-application: the code runs with three arguments, its result takes the last two.
void BM_ApplyOver(benchmark::State& state) {
    vorpa_obj f = closure_of(&add3_then_add2);
    for (auto _ : state) {
        vorpa_inc(f);
        benchmark::DoNotOptimize(
            vorpa_apply_4(f, vorpa_box(2), vorpa_box(3), vorpa_box(4), vorpa_box(5)));
    }
    vorpa_dec(f);
}
BENCHMARK(BM_ApplyOver);

// Over-application's baseline: the two calls it makes, directly through pointers.
void BM_TwoDirectCalls(benchmark::State& state) {
    vorpa_obj (*volatile first)(vorpa_obj, vorpa_obj, vorpa_obj) = &add3_then_add2;
    vorpa_obj (*volatile second)(vorpa_obj, vorpa_obj) = &add2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(first(vorpa_box(1), vorpa_box(2), vorpa_box(3)));
        benchmark::DoNotOptimize(second(vorpa_box(4), vorpa_box(5)));
    }
}
BENCHMARK(BM_TwoDirectCalls);

// --- UTF-8 validation ----------------------------------------------------------------------

// 64 KiB of text: all ASCII, or about one character in four outside it (2, 3 and 4 bytes).
std::string sample_text(bool ascii_only) {
    std::mt19937 random(5);
    const char* const wide[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::string text;
    while (text.size() < 64 * 1024) {
        if (!ascii_only && random() % 4 == 0) {
            text += wide[random() % 3];
        } else {
            text += static_cast<char>('a' + random() % 26);
        }
    }
    return text;
}

// The baseline: one pass over the bytes that counts the characters' first bytes.
void BM_ByteLoop(benchmark::State& state) {
    const std::string text = sample_text(state.range(0) == 1);
    for (auto _ : state) {
        size_t count = 0;
        for (unsigned char b : text)
            count += (b & 0xC0) != 0x80;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ByteLoop)->ArgName("ascii")->Arg(1)->Arg(0);

void BM_ValidateUtf8(benchmark::State& state) {
    const std::string text = sample_text(state.range(0) == 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(validate_utf8_count(bytes, text.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValidateUtf8)->ArgName("ascii")->Arg(1)->Arg(0);

// The state machine that validates where no vector unit does.
void BM_ValidateUtf8StateMachine(benchmark::State& state) {
    const std::string text = sample_text(state.range(0) == 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state) {
        size_t characters = 0;
        benchmark::DoNotOptimize(utf8_validate_scalar(bytes, text.size(), characters));
        benchmark::DoNotOptimize(characters);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValidateUtf8StateMachine)->ArgName("ascii")->Arg(1)->Arg(0);

// A byte at a time: the volatile read keeps the compiler from vectorising the loop.
void BM_ByteAtATime(benchmark::State& state) {
    const std::string text = sample_text(state.range(0) == 1);
    for (auto _ : state) {
        size_t count = 0;
        const auto* bytes = reinterpret_cast<const volatile uint8_t*>(text.data());
        for (size_t i = 0; i < text.size(); ++i)
            count += (bytes[i] & 0xC0) != 0x80;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ByteAtATime)->ArgName("ascii")->Arg(1)->Arg(0);

void BM_Memcpy(benchmark::State& state) {
    const std::string text = sample_text(state.range(0) == 1);
    std::vector<char> copy(text.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Memcpy)->ArgName("ascii")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();

// Closure application, UTF-8 validation and Nat arithmetic, each beside a baseline run in the
// same process: a direct call of the closure's code, a plain loop over the same bytes, and
// GMP's own integer functions on the same values.

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/bignum.h"
#include "runtime/nat_int.h"
#include "runtime/utf8.h"
#include "runtime/vorpa_api.h"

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

// --- Nat arithmetic ------------------------------------------------------------------------

// A Nat of `digits` 64-bit digits (0: a small scalar), and the same value as a GMP integer.
struct Operand {
    vorpa_obj nat;
    mpz_t gmp;
};

void make_operand(Operand& operand, size_t digits, uint64_t seed) {
    std::mt19937_64 random(seed);
    mpz_init(operand.gmp);
    if (digits == 0) {
        const uint64_t v = random() % 1000000;
        operand.nat = vorpa_box(v);
        mpz_set_ui(operand.gmp, v);
        return;
    }
    std::vector<uint64_t> value(digits);
    for (uint64_t& d : value)
        d = random() | 1;
    operand.nat = nat_object_from_bigint(make_bigint(BigSign::Positive, value.data(), digits));
    mpz_import(operand.gmp, digits, -1, sizeof(uint64_t), 0, 0, value.data());
}

void free_operand(Operand& operand) {
    vorpa_dec(operand.nat);
    mpz_clear(operand.gmp);
}

template <vorpa_obj (*nat_op)(vorpa_obj, vorpa_obj)>
void BM_Nat(benchmark::State& state) {
    Operand a, b;
    make_operand(a, static_cast<size_t>(state.range(0)), 1);
    make_operand(b, static_cast<size_t>(state.range(0)), 2);
    for (auto _ : state) {
        vorpa_obj r = nat_op(a.nat, b.nat);
        benchmark::DoNotOptimize(r);
        vorpa_dec(r);
    }
    free_operand(a);
    free_operand(b);
}

// GMP into a result that keeps its storage from one iteration to the next.
template <void (*gmp_op)(mpz_ptr, mpz_srcptr, mpz_srcptr)>
void BM_Gmp(benchmark::State& state) {
    Operand a, b;
    make_operand(a, static_cast<size_t>(state.range(0)), 1);
    make_operand(b, static_cast<size_t>(state.range(0)), 2);
    mpz_t r;
    mpz_init(r);
    for (auto _ : state) {
        gmp_op(r, a.gmp, b.gmp);
        benchmark::DoNotOptimize(r->_mp_d);
    }
    mpz_clear(r);
    free_operand(a);
    free_operand(b);
}

// Digits per operand; 0 is two small scalars.
void digit_counts(benchmark::internal::Benchmark* b) {
    b->ArgName("digits")->Arg(0)->Arg(2)->Arg(16)->Arg(256);
}

BENCHMARK(BM_Nat<vorpa_lean_nat_add>)->Name("BM_NatAdd")->Apply(digit_counts);
BENCHMARK(BM_Gmp<mpz_add>)->Name("BM_GmpAdd")->Apply(digit_counts);
BENCHMARK(BM_Nat<vorpa_lean_nat_mul>)->Name("BM_NatMul")->Apply(digit_counts);
BENCHMARK(BM_Gmp<mpz_mul>)->Name("BM_GmpMul")->Apply(digit_counts);

}  // namespace

BENCHMARK_MAIN();

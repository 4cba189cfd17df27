// Number primitives beside their baselines, run in the same process: Nat arithmetic beside
// GMP's own integer functions on the same values, and loops of fixed-width and Float
// primitives called through vorpa.h (so inlined) beside the same loops with C's operators.
// On a shared machine compare medians of interleaved repetitions
// (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true): run one after the
// other, a busy spell of a few seconds lands on one side of a pair only (seen: 64-digit add
// 25 ns in most repetitions, 35-40 ns in some, GMP's unchanged).

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/core/vorpa_api.h"
#include "runtime/values/bignum.h"
#include "runtime/values/nat_int.h"

namespace {

using namespace vorpa::runtime;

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
        const uint64_t v = random() % 1000000 + 1;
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

// The primitives as generated code calls them: directly, so the scalar paths inline.
struct NatAdd {
    static vorpa_obj run(vorpa_obj a, vorpa_obj b) { return vorpa_lean_nat_add(a, b); }
};
struct NatMul {
    static vorpa_obj run(vorpa_obj a, vorpa_obj b) { return vorpa_lean_nat_mul(a, b); }
};
struct NatDiv {
    static vorpa_obj run(vorpa_obj a, vorpa_obj b) { return vorpa_lean_nat_div(a, b); }
};

// The dividend of a division has twice the divisor's digits, as in GMP's own benchmarks.
size_t first_digits(const benchmark::State& state, bool division) {
    const auto digits = static_cast<size_t>(state.range(0));
    return division ? 2 * digits : digits;
}

template <typename Op, bool division = false>
void BM_Nat(benchmark::State& state) {
    Operand a, b;
    make_operand(a, first_digits(state, division), 1);
    make_operand(b, static_cast<size_t>(state.range(0)), 2);
    for (auto _ : state) {
        vorpa_obj r = Op::run(a.nat, b.nat);
        benchmark::DoNotOptimize(r);
        vorpa_dec(r);
    }
    free_operand(a);
    free_operand(b);
}

// GMP into a result that keeps its storage from one iteration to the next.
template <void (*gmp_op)(mpz_ptr, mpz_srcptr, mpz_srcptr), bool division = false>
void BM_Gmp(benchmark::State& state) {
    Operand a, b;
    make_operand(a, first_digits(state, division), 1);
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

// GMP into a fresh result each time, which is what a primitive returns.
template <void (*gmp_op)(mpz_ptr, mpz_srcptr, mpz_srcptr), bool division = false>
void BM_GmpFresh(benchmark::State& state) {
    Operand a, b;
    make_operand(a, first_digits(state, division), 1);
    make_operand(b, static_cast<size_t>(state.range(0)), 2);
    for (auto _ : state) {
        mpz_t r;
        mpz_init(r);
        gmp_op(r, a.gmp, b.gmp);
        benchmark::DoNotOptimize(r->_mp_d);
        mpz_clear(r);
    }
    free_operand(a);
    free_operand(b);
}

// Digits per operand; 0 is two small scalars.
void digit_counts(benchmark::internal::Benchmark* b) {
    b->ArgName("digits")->Arg(0)->Arg(2)->Arg(4)->Arg(16)->Arg(64)->Arg(256);
}

BENCHMARK(BM_Nat<NatAdd>)->Name("BM_NatAdd")->Apply(digit_counts);
BENCHMARK(BM_Gmp<mpz_add>)->Name("BM_GmpAdd")->Apply(digit_counts);
BENCHMARK(BM_GmpFresh<mpz_add>)->Name("BM_GmpAddFresh")->Apply(digit_counts);
BENCHMARK(BM_Nat<NatMul>)->Name("BM_NatMul")->Apply(digit_counts);
BENCHMARK(BM_Gmp<mpz_mul>)->Name("BM_GmpMul")->Apply(digit_counts);
BENCHMARK(BM_GmpFresh<mpz_mul>)->Name("BM_GmpMulFresh")->Apply(digit_counts);
BENCHMARK(BM_Nat<NatDiv, true>)->Name("BM_NatDiv")->Apply(digit_counts);
BENCHMARK(BM_Gmp<mpz_tdiv_q, true>)->Name("BM_GmpDiv")->Apply(digit_counts);
BENCHMARK(BM_GmpFresh<mpz_tdiv_q, true>)->Name("BM_GmpDivFresh")->Apply(digit_counts);

// --- Fixed-width and Float loops -----------------------------------------------------------

constexpr size_t kLoopLength = 4096;

template <typename T>
std::vector<T> random_values(uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<T> values(kLoopLength);
    for (T& v : values)
        v = static_cast<T>(random());
    return values;
}

// One pass over the operands per iteration, summing the results.
template <typename T, typename R, typename Op>
void run_loop(benchmark::State& state, const std::vector<T>& a, const std::vector<T>& b, Op op) {
    for (auto _ : state) {
        R sum = 0;
        for (size_t i = 0; i < kLoopLength; ++i)
            sum += op(a[i], b[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLoopLength));
}

void BM_UInt64Add(benchmark::State& state) {
    const auto a = random_values<uint64_t>(1), b = random_values<uint64_t>(2);
    run_loop<uint64_t, uint64_t>(
        state, a, b, [](uint64_t x, uint64_t y) { return vorpa_lean_uint64_add(x, y); });
}
BENCHMARK(BM_UInt64Add);

void BM_UInt64AddOperator(benchmark::State& state) {
    const auto a = random_values<uint64_t>(1), b = random_values<uint64_t>(2);
    run_loop<uint64_t, uint64_t>(state, a, b, [](uint64_t x, uint64_t y) { return x + y; });
}
BENCHMARK(BM_UInt64AddOperator);

// Divisors are never 0 or -1 here, so the operator's loop is defined: the primitive pays for
// its checks only.
std::vector<uint32_t> divisors() {
    auto values = random_values<uint32_t>(2);
    for (uint32_t& v : values)
        v = (v % 1000) + 1;
    return values;
}

void BM_Int32Div(benchmark::State& state) {
    const auto a = random_values<uint32_t>(1), b = divisors();
    run_loop<uint32_t, uint32_t>(state, a, b,
                                 [](uint32_t x, uint32_t y) { return vorpa_lean_int32_div(x, y); });
}
BENCHMARK(BM_Int32Div);

void BM_Int32DivOperator(benchmark::State& state) {
    const auto a = random_values<uint32_t>(1), b = divisors();
    run_loop<uint32_t, uint32_t>(state, a, b, [](uint32_t x, uint32_t y) {
        return static_cast<uint32_t>(static_cast<int32_t>(x) / static_cast<int32_t>(y));
    });
}
BENCHMARK(BM_Int32DivOperator);

// Values well inside Int64's range, where the C conversion is defined.
std::vector<double> doubles() {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> range(-1e15, 1e15);
    std::vector<double> values(kLoopLength);
    for (double& v : values)
        v = range(random);
    return values;
}

void BM_FloatToInt64(benchmark::State& state) {
    const auto a = doubles();
    run_loop<double, uint64_t>(state, a, a,
                               [](double x, double) { return vorpa_lean_float_to_int64(x); });
}
BENCHMARK(BM_FloatToInt64);

void BM_FloatToInt64Operator(benchmark::State& state) {
    const auto a = doubles();
    run_loop<double, uint64_t>(state, a, a, [](double x, double) {
        return static_cast<uint64_t>(static_cast<int64_t>(x));
    });
}
BENCHMARK(BM_FloatToInt64Operator);

// The least C needs for Lean's defined result (NaN gives 0, out-of-range inputs saturate): the
// cast plus one test of its result. It shows what the definition itself costs beside the cast,
// whose out-of-range results C leaves undefined. The test is on the instruction's result, so
// this baseline exists where that instruction does.
#if defined(__x86_64__)
void BM_FloatToInt64DefinedC(benchmark::State& state) {
    const auto a = doubles();
    run_loop<double, uint64_t>(state, a, a, [](double x, double) {
        int64_t v;
        __asm__("cvttsd2si {%1, %0|%0, %1}" : "=r"(v) : "x"(x));
        if (__builtin_expect(v == INT64_MIN, 0) && !(x < 0))
            v = x == x ? INT64_MAX : 0;
        return static_cast<uint64_t>(v);
    });
}
BENCHMARK(BM_FloatToInt64DefinedC);
#endif

}  // namespace

BENCHMARK_MAIN();

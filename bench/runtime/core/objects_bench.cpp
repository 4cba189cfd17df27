// Allocate, count and free small runtime objects, beside the same loop over malloc/free on
// blocks of the same size. Objects come from the allocator the runtime was built with.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/core/vorpa_api.h"
#include "runtime/values/array.h"

namespace {

using vorpa::runtime::alloc_array;
using vorpa::runtime::array_data;

vorpa_obj closure_code(vorpa_obj a, vorpa_obj, vorpa_obj) {
    return a;
}

// Block sizes of the objects below, size prefix included.
constexpr size_t kCtorBlock = 8 + sizeof(vorpa_object) + 2 * sizeof(vorpa_obj);
constexpr size_t kClosureBlock = 8 + sizeof(vorpa_closure_object) + 2 * sizeof(vorpa_obj);
constexpr size_t kArrayBlock = 8 + 24 + 4 * sizeof(vorpa_obj);

// The baseline: the same loop on blocks from malloc, with the same fields written, the same
// inline counting (atomic once marked shared) and free in place of the runtime's release.
void release_malloced(vorpa_obj o) {
    const int32_t rc = vorpa_get_rc(o);
    if (rc > 1) {
        VORPA_STORE_RELAXED_I32(&o->rc, rc - 1);
    } else if (rc == 1 || __atomic_add_fetch(&o->rc, 1, __ATOMIC_SEQ_CST) == 0) {
        std::free(reinterpret_cast<char*>(o) - 8);
    }
}

template <bool shared>
void BM_MallocFree(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const size_t fields = (bytes - 16) / sizeof(vorpa_obj);
    for (auto _ : state) {
        char* block = static_cast<char*>(std::malloc(bytes));
        auto o = reinterpret_cast<vorpa_obj>(block + 8);
        const uint64_t header = 1;
        std::memcpy(block, &bytes, sizeof(bytes));
        std::memcpy(o, &header, sizeof(header));
        for (size_t i = 0; i < fields; ++i)
            vorpa_ctor_set(o, i, vorpa_box(i));
        if (shared) VORPA_STORE_RELAXED_I32(&o->rc, -1);
        vorpa_inc_ref(o);
        benchmark::DoNotOptimize(o);
        release_malloced(o);
        release_malloced(o);
    }
}
BENCHMARK(BM_MallocFree<false>)
    ->Name("BM_MallocFree")
    ->Arg(kCtorBlock)
    ->Arg(kClosureBlock)
    ->Arg(kArrayBlock);
BENCHMARK(BM_MallocFree<false>)->Name("BM_MallocFree")->Arg(kCtorBlock)->Threads(4);
BENCHMARK(BM_MallocFree<true>)
    ->Name("BM_MallocFreeShared")
    ->Arg(kCtorBlock)
    ->Arg(kClosureBlock)
    ->Arg(kArrayBlock);
BENCHMARK(BM_MallocFree<true>)->Name("BM_MallocFreeShared")->Arg(kCtorBlock)->Threads(4);

vorpa_obj make_ctor() {
    vorpa_obj o = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(o, 0, vorpa_box(1));
    vorpa_ctor_set(o, 1, vorpa_box(2));
    return o;
}

vorpa_obj make_closure() {
    vorpa_obj o = vorpa_alloc_closure(reinterpret_cast<void*>(&closure_code), 3, 2);
    vorpa_closure_set(o, 0, vorpa_box(1));
    vorpa_closure_set(o, 1, vorpa_box(2));
    return o;
}

vorpa_obj make_array() {
    vorpa_obj o = alloc_array(4, 4);
    for (int i = 0; i < 4; ++i)
        array_data(o)[i] = vorpa_box(i);
    return o;
}

// Allocate, take a second reference, drop both (the second drop frees the object); with
// `shared`, the object is marked shared first, so the counts move atomically.
template <vorpa_obj (*make)(), bool shared>
void BM_Object(benchmark::State& state) {
    for (auto _ : state) {
        vorpa_obj o = make();
        if (shared) vorpa_mark_mt(o);
        vorpa_inc(o);
        benchmark::DoNotOptimize(o);
        vorpa_dec(o);
        vorpa_dec(o);
    }
}
BENCHMARK(BM_Object<make_ctor, false>)->Name("BM_Ctor");
BENCHMARK(BM_Object<make_ctor, false>)->Name("BM_Ctor")->Threads(4);
BENCHMARK(BM_Object<make_closure, false>)->Name("BM_Closure");
BENCHMARK(BM_Object<make_array, false>)->Name("BM_Array");
BENCHMARK(BM_Object<make_ctor, true>)->Name("BM_CtorShared");
BENCHMARK(BM_Object<make_ctor, true>)->Name("BM_CtorShared")->Threads(4);
BENCHMARK(BM_Object<make_closure, true>)->Name("BM_ClosureShared");
BENCHMARK(BM_Object<make_array, true>)->Name("BM_ArrayShared");

// Threads counting one shared object at once.
vorpa_obj contended = nullptr;

void BM_SharedIncDec(benchmark::State& state) {
    if (state.thread_index() == 0) {
        contended = make_ctor();
        vorpa_mark_mt(contended);
    }
    for (auto _ : state) {
        vorpa_inc(contended);
        vorpa_dec(contended);
    }
    if (state.thread_index() == 0) vorpa_dec(contended);
}
BENCHMARK(BM_SharedIncDec)->Threads(1)->Threads(4);

// The header's inline counting beside the same pair behind a call that cannot be inlined, on
// an object of one thread: what generated code saves by the fast paths being inline.
__attribute__((noinline)) void inc_dec_called(vorpa_obj o) {
    vorpa_inc(o);
    vorpa_dec(o);
}

void BM_IncDecInline(benchmark::State& state) {
    vorpa_obj o = make_ctor();
    for (auto _ : state) {
        vorpa_inc(o);
        benchmark::DoNotOptimize(o);
        vorpa_dec(o);
        benchmark::ClobberMemory();
    }
    vorpa_dec(o);
}
BENCHMARK(BM_IncDecInline);

void BM_IncDecCalled(benchmark::State& state) {
    vorpa_obj o = make_ctor();
    for (auto _ : state) {
        inc_dec_called(o);
        benchmark::ClobberMemory();
    }
    vorpa_dec(o);
}
BENCHMARK(BM_IncDecCalled);

}  // namespace

BENCHMARK_MAIN();

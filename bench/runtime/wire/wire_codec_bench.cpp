// The value codec on large values: a 64 MB ByteArray and a 64 MB ASCII String beside memcpy
// of the same bytes (the goal is at least half its speed), and a List, an Array and a
// user-defined list of 10^6 UInt32, with the runtime objects allocated per element (the goal:
// only the value's own cells).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/thread_state.h"
#include "runtime/values/array.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"
#include "runtime/wire/reader.h"
#include "runtime/wire/type_table.h"
#include "runtime/wire/value_codec.h"

namespace {

using namespace vorpa::wire;

// 64 << 20 is 67,108,864 bytes per iteration, the figure each ByteArray, String and memcpy
// benchmark reports as bytes processed.
constexpr size_t kBigBytes = size_t{64} << 20;
// The divisor of allocs_per_element in the List, Array and user-list benchmarks.
constexpr size_t kElements = 1000000;

// One declaration: nil | cons (head : UInt32) (tail : the list).
const TypeTable& user_list_table() {
    // Built once, on first call, by the lambda and then shared by both user-list benchmarks; the
    // tail's Type::inductive(0, {}) names declaration 0, this same declaration, so the type is
    // recursive.
    static const TypeTable table = [] {
        TypeTable t;
        t.types.push_back(
            TypeDecl{"L",
                     false,
                     0,
                     Repr::Object,
                     std::nullopt,
                     {Ctor{"L.nil", 0, 0, 0, 0, {}},
                      Ctor{"L.cons",
                           1,
                           2,
                           0,
                           0,
                           {Field{"head", FieldKind::object(0), Type::simple(TypeTag::UInt32)},
                            Field{"tail", FieldKind::object(1), Type::inductive(0, {})}}}}});
        return t;
    }();
    return table;
}

// Byte i is 'a' + i % 26, so i = 27 gives 'b'; every byte stays in the ASCII range the String
// benchmarks name.
vorpa_obj ascii_string() {
    std::vector<uint8_t> text(kBigBytes);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<uint8_t>('a' + i % 26);
    return vorpa::runtime::mk_string_object(text.data(), text.size());
}

// The product is cut to its low byte, so i = 2 gives 262 - 256 = 6 and the bytes vary rather than
// repeat one value.
vorpa_obj byte_array() {
    std::vector<uint8_t> bytes(kBigBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131);
    return vorpa::runtime::mk_byte_array(bytes.data(), bytes.size());
}

// A list of UInt32 in Lean's List (cons tag 1) or in the user list, whose layouts agree.
vorpa_obj uint32_list() {
    // Boxed 0 stands for nil, and the loop prepends from kElements down to 1, so the finished list
    // reads 1, 2, ..., 10^6.
    vorpa_obj list = vorpa_box(0);
    for (size_t i = kElements; i > 0; --i) {
        // Each cell has tag 1, field 0 the boxed head and field 1 the tail, the cons layout of
        // both List and the user declaration.
        vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
        vorpa_ctor_set(cell, 0, vorpa_box(i));
        vorpa_ctor_set(cell, 1, list);
        list = cell;
    }
    return list;
}

vorpa_obj uint32_array() {
    // Slot i is set to boxed i, so the array holds the same values as the list.
    vorpa_obj a = vorpa::runtime::alloc_array(kElements, kElements);
    for (size_t i = 0; i < kElements; ++i)
        vorpa::runtime::array_data(a)[i] = vorpa_box(i);
    return a;
}

// Both buffers are filled before the loop, so its pages are already touched; this is the copy
// speed without first-touch cost.
void BM_Memcpy64MB(benchmark::State& state) {
    std::vector<uint8_t> from(kBigBytes, 1), to(kBigBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // DoNotOptimize and ClobberMemory keep the compiler from dropping a copy whose result is
        // never read.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
}
BENCHMARK(BM_Memcpy64MB)->Unit(benchmark::kMillisecond);

// The baseline of decoding, which copies into a new object: memcpy into a fresh block, whose
// pages are touched for the first time.
void BM_MemcpyIntoFreshBlock64MB(benchmark::State& state) {
    std::vector<uint8_t> from(kBigBytes, 1);
    for (auto _ : state) {
        // A fresh malloc each iteration means the destination pages are touched for the first
        // time, as when decoding fills a new object.
        void* to = std::malloc(kBigBytes);
        std::memcpy(to, from.data(), from.size());
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
        // The free is paused out of the timing so only the allocation and the copy are measured.
        state.PauseTiming();
        std::free(to);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
}
BENCHMARK(BM_MemcpyIntoFreshBlock64MB)->Unit(benchmark::kMillisecond);

void encode_bench(benchmark::State& state, const TypeTable& types, const Type& type,
                  vorpa_obj value, size_t elements, size_t bytes) {
    Bytes out;
    // Heartbeats are read once around the whole loop, so the counter averages allocations over
    // every iteration and element.
    const uint64_t before = vorpa::runtime::thread_state().heartbeats;
    for (auto _ : state) {
        // The same output is cleared and refilled each iteration, so every pass encodes from an
        // empty buffer.
        out.clear();
        encode_value(types, type, value, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocs_per_element"] =
        static_cast<double>(vorpa::runtime::thread_state().heartbeats - before) /
        static_cast<double>(state.iterations() * elements);
    // Zero bytes means no throughput is reported, as for the element containers, which report
    // allocations per element instead.
    if (bytes != 0) state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    // The helper takes the value it is given and releases it once the loop ends.
    vorpa_dec(value);
}

void decode_bench(benchmark::State& state, const TypeTable& types, const Type& type,
                  vorpa_obj value, size_t elements, size_t bytes) {
    // The wire bytes are made once, outside the loop, and the source value is dropped at once;
    // only decoding is timed.
    Bytes wire;
    encode_value(types, type, value, wire);
    vorpa_dec(value);
    uint64_t allocations = 0;
    for (auto _ : state) {
        // A new reader each iteration starts decoding at the beginning of the same bytes.
        WireReader reader(wire.data(), wire.size());
        // The heartbeat delta brackets only decode_value, so freeing the result is not counted as
        // allocation.
        const uint64_t before = vorpa::runtime::thread_state().heartbeats;
        Result<vorpa_obj> decoded = decode_value(types, type, reader, true);
        allocations += vorpa::runtime::thread_state().heartbeats - before;
        if (!decoded) state.SkipWithError(decoded.error().message.c_str());
        // Releasing the decoded value is paused out of the timing.
        state.PauseTiming();
        if (decoded) vorpa_dec(*decoded);
        state.ResumeTiming();
    }
    state.counters["allocs_per_element"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * elements);
    if (bytes != 0) state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// An empty table, for types that refer to no declaration.
const TypeTable kNoDeclarations;

void BM_EncodeByteArray64MB(benchmark::State& state) {
    // One element per value makes allocs_per_element the allocations for the whole 64 MB array,
    // and kBigBytes gives a throughput to set beside memcpy's.
    encode_bench(state, kNoDeclarations, Type::simple(TypeTag::ByteArray), byte_array(), 1,
                 kBigBytes);
}
BENCHMARK(BM_EncodeByteArray64MB)->Unit(benchmark::kMillisecond);

void BM_DecodeByteArray64MB(benchmark::State& state) {
    decode_bench(state, kNoDeclarations, Type::simple(TypeTag::ByteArray), byte_array(), 1,
                 kBigBytes);
}
BENCHMARK(BM_DecodeByteArray64MB)->Unit(benchmark::kMillisecond);

void BM_EncodeAsciiString64MB(benchmark::State& state) {
    encode_bench(state, kNoDeclarations, Type::simple(TypeTag::String), ascii_string(), 1,
                 kBigBytes);
}
BENCHMARK(BM_EncodeAsciiString64MB)->Unit(benchmark::kMillisecond);

void BM_DecodeAsciiString64MB(benchmark::State& state) {
    decode_bench(state, kNoDeclarations, Type::simple(TypeTag::String), ascii_string(), 1,
                 kBigBytes);
}
BENCHMARK(BM_DecodeAsciiString64MB)->Unit(benchmark::kMillisecond);

const Type& uint32_type() {
    // Held in a static so a single UInt32 type serves as the element of every container benchmark.
    static const Type type = Type::simple(TypeTag::UInt32);
    return type;
}

void BM_EncodeList(benchmark::State& state) {
    encode_bench(state, kNoDeclarations, Type::list(uint32_type()), uint32_list(), kElements, 0);
}
BENCHMARK(BM_EncodeList)->Unit(benchmark::kMillisecond);

void BM_DecodeList(benchmark::State& state) {
    decode_bench(state, kNoDeclarations, Type::list(uint32_type()), uint32_list(), kElements, 0);
}
BENCHMARK(BM_DecodeList)->Unit(benchmark::kMillisecond);

void BM_EncodeArray(benchmark::State& state) {
    encode_bench(state, kNoDeclarations, Type::array(uint32_type()), uint32_array(), kElements, 0);
}
BENCHMARK(BM_EncodeArray)->Unit(benchmark::kMillisecond);

void BM_DecodeArray(benchmark::State& state) {
    decode_bench(state, kNoDeclarations, Type::array(uint32_type()), uint32_array(), kElements, 0);
}
BENCHMARK(BM_DecodeArray)->Unit(benchmark::kMillisecond);

void BM_EncodeUserList(benchmark::State& state) {
    // The same cells uint32_list builds, encoded as declaration 0 of the user table instead of as
    // Lean's List.
    encode_bench(state, user_list_table(), Type::inductive(0, {}), uint32_list(), kElements, 0);
}
BENCHMARK(BM_EncodeUserList)->Unit(benchmark::kMillisecond);

void BM_DecodeUserList(benchmark::State& state) {
    decode_bench(state, user_list_table(), Type::inductive(0, {}), uint32_list(), kElements, 0);
}
BENCHMARK(BM_DecodeUserList)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();

/*
 * Checks the primitive tables and the lookups over them. It covers exact-name lookup of each
 * record's parameter and result kinds, the uniqueness and per-table sizes of all records, and the
 * reasons given for primitives that WebAssembly targets lack. Records live in the fixed
 * kPrimitiveTables array, and find_primitive returns pointers into those tables.
 */
#include "runtime/wire/primitive_list.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorpa::wire {
namespace {

using K = PrimitiveKind;

// Each record holds its parameter kinds as a pointer and a count. Copying them into a vector lets
// whole lists be compared, and a zero count gives an empty vector.
std::vector<K> params_of(const Primitive& primitive) {
    return {primitive.params, primitive.params + primitive.param_count};
}

TEST(PrimitiveList, FindsExactNamesOnly) {
    struct Case {
        std::string name;
        bool found;
        std::vector<K> params;
        K result;
    };
    // Lookup matches whole names only and is case-sensitive. A shorter prefix, a longer name, the
    // empty name and upper case all miss, as does "lean_int64_to_int" even though
    // "lean_int64_to_int_sint" exists.
    const std::vector<Case> cases = {
        {"lean_nat_add", true, {K::Borrowed, K::Borrowed}, K::Owned},
        {"acos", true, {K::Float}, K::Float},
        {"powf", true, {K::Float32, K::Float32}, K::Float32},
        {"lean_io_get_tid", true, {}, K::UInt64},
        {"lean_byte_array_copy_slice",
         true,
         {K::Borrowed, K::Owned, K::Owned, K::Owned, K::Owned, K::UInt8},
         K::Owned},
        {"lean_float32_to_float", true, {K::Float32}, K::Float},
        {"lean_float_of_bits", true, {K::UInt64}, K::Float},
        {"lean_float32_scaleb", true, {K::Float32, K::Borrowed}, K::Float32},
        {"lean_int64_to_int_sint", true, {K::UInt64}, K::Owned},
        {"lean_isize_of_int", true, {K::Borrowed}, K::USize},
        {"lean_uint8_of_nat_mk", true, {K::Owned}, K::UInt8},
        {"lean_uint16_to_usize", true, {K::UInt16}, K::USize},
        {"lean_bool_to_int32", true, {K::UInt8}, K::UInt32},
        {"lean_nat_log2", true, {K::Borrowed}, K::Owned},
        {"lean_int_dec_nonneg", true, {K::Borrowed}, K::UInt8},
        {"lean_uint64_mix_hash", true, {K::UInt64, K::UInt64}, K::UInt64},
        // Neither a proper prefix, nor a longer name, nor nothing.
        {"lean_nat_ad", false, {}, K::Owned},
        {"lean_nat_add_", false, {}, K::Owned},
        {"", false, {}, K::Owned},
        {"lean_int64_to_int", false, {}, K::Owned},
        {"LEAN_NAT_ADD", false, {}, K::Owned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Primitive* primitive = find_primitive(c.name);
        ASSERT_EQ(primitive != nullptr, c.found);
        // For a miss, the listed parameters and result are never compared.
        if (!primitive) continue;
        EXPECT_EQ(primitive->name, c.name);
        EXPECT_EQ(params_of(*primitive), c.params);
        EXPECT_EQ(primitive->result, c.result);
    }
}

TEST(PrimitiveList, HoldsUniqueNamesInFifteenTables) {
    std::set<std::string_view> names;
    std::size_t records = 0;
    for (const PrimitiveTable& table : kPrimitiveTables) {
        for (std::size_t i = 0; i < table.count; ++i) {
            const Primitive& primitive = table.records[i];
            EXPECT_TRUE(names.insert(primitive.name).second) << primitive.name;
            EXPECT_NE(primitive.result, K::Borrowed) << primitive.name;
            // Lookup must return the very record inside its table, not merely an equal one.
            EXPECT_EQ(find_primitive(primitive.name), &primitive);
            ++records;
        }
    }
    // The expected sizes below sum to 690, the same count of prototypes the header test tallies.
    EXPECT_EQ(records, kPrimitiveCount);

    // Sizes are listed in table order, so moving a primitive between tables or reordering the
    // tables fails here.
    const std::vector<std::size_t> expected_counts = {46, 104, 16, 47, 15, 18,  2, 14,
                                                      9,  4,   6,  31, 40, 261, 77};
    std::vector<std::size_t> counts;
    for (const PrimitiveTable& table : kPrimitiveTables)
        counts.push_back(table.count);
    EXPECT_EQ(counts, expected_counts);
}

TEST(PrimitiveList, WebAssemblyLacksProcessesAndTheEventLoop) {
    const std::string processes = "WebAssembly has no child processes";
    const std::string event_loop = "WebAssembly has no sockets, signals, timers or event loop";
    struct Case {
        std::string name;
        std::string triple;
        std::optional<std::string> reason;
    };
    // Only triples beginning "wasm32-" get a reason. "wasm32" alone, wasm64, native triples and
    // the empty triple get none, as does a non-primitive name such as "lean_uv_tcp_new_" even on
    // wasm32.
    const std::vector<Case> cases = {
        {"lean_uv_tcp_new", "wasm32-wasip1", event_loop},
        {"lean_uv_get_available_memory", "wasm32-unknown-unknown", event_loop},
        {"lean_io_process_spawn", "wasm32-wasip1", processes},
        {"lean_io_process_set_current_dir", "wasm32-", processes},
        {"lean_nat_add", "wasm32-wasip1", std::nullopt},
        {"lean_io_get_tid", "wasm32-wasip1", std::nullopt},
        {"lean_uv_tcp_new_", "wasm32-wasip1", std::nullopt},
        {"lean_uv_tcp_new", "wasm32", std::nullopt},
        {"lean_uv_tcp_new", "wasm64-wasip1", std::nullopt},
        {"lean_uv_tcp_new", "x86_64-unknown-linux-gnu", std::nullopt},
        {"lean_io_process_spawn", "aarch64-apple-darwin", std::nullopt},
        {"lean_uv_tcp_new", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " on " + c.triple);
        const std::optional<std::string_view> reason = unsupported_symbol_reason(c.name, c.triple);
        // The reason comes back as a string_view. Converting it to an owned optional string lets
        // it be compared with the expected value, including nullopt.
        EXPECT_EQ(reason ? std::optional<std::string>(*reason) : std::nullopt, c.reason);
    }

    // Every primitive of the two modules, and no other, has its reason; native targets have
    // none at all.
    std::map<std::string, std::size_t> reasons;
    // Every record is checked against both the WebAssembly and the native reason functions.
    for (const PrimitiveTable& table : kPrimitiveTables) {
        for (std::size_t i = 0; i < table.count; ++i) {
            const std::string_view name = table.records[i].name;
            if (const auto reason = wasm_unsupported_reason(name)) ++reasons[std::string(*reason)];
            EXPECT_EQ(native_unsupported_reason(name), std::nullopt) << name;
        }
    }
    // Exactly 9 primitives lack processes and 77 lack the event loop, and the native check above
    // rejects none.
    EXPECT_EQ(reasons, (std::map<std::string, std::size_t>{{processes, 9}, {event_loop, 77}}));
}

}  // namespace
}  // namespace vorpa::wire

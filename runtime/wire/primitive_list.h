#pragma once

// The runtime primitives: every function that compiled Lean code calls by its extern symbol
// and that the runtime library implements, with the representation of each parameter and of
// the result. The list is constant data (no start-up work, no allocation, no locks) read by
// the tool's extern resolution and by the header's primitive section. C++17, so that the
// runtime can read it too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorpa::wire {

// How a primitive takes a parameter or gives its result. The byte value is stable.
enum class PrimitiveKind : std::uint8_t {
    Owned = 0,     // an object the callee consumes (a result: the caller owns it)
    Borrowed = 1,  // an object the caller keeps its reference to; never a result
    UInt8 = 2,     // also Int8 and Bool
    UInt16 = 3,
    UInt32 = 4,
    UInt64 = 5,
    USize = 6,  // also ISize
    Float = 7,  // 64-bit
    Float32 = 8,
};

inline constexpr std::size_t kMaxPrimitiveParams = 6;

struct Primitive {
    std::string_view name;  // the Lean extern symbol, or a C math function such as "acos"
    std::uint8_t param_count;
    PrimitiveKind params[kMaxPrimitiveParams];  // the first param_count are used
    PrimitiveKind result;
};

// The primitives of one runtime module, in their fixed order.
struct PrimitiveTable {
    std::string_view module;
    // Why a WebAssembly target cannot provide the module's primitives; empty when it can.
    std::string_view wasm_unsupported_reason;
    const Primitive* records;
    std::size_t count;
};

inline constexpr std::size_t kPrimitiveTableCount = 15;
inline constexpr std::size_t kPrimitiveCount = 690;

// The module tables in their fixed order; names are unique across all of them.
extern const PrimitiveTable kPrimitiveTables[kPrimitiveTableCount];

// The primitive with exactly this name, or null.
const Primitive* find_primitive(std::string_view name);

// Why a native target cannot provide the primitive: native targets provide them all.
std::optional<std::string_view> native_unsupported_reason(std::string_view name);

// Why a WebAssembly target cannot provide the primitive (child processes, the event loop),
// or nothing. A name that is no primitive gives nothing.
std::optional<std::string_view> wasm_unsupported_reason(std::string_view name);

// The WebAssembly reason for a "wasm32-" target triple; nothing for every other triple.
std::optional<std::string_view> unsupported_symbol_reason(std::string_view name,
                                                          std::string_view target_triple);

}  // namespace vorpa::wire

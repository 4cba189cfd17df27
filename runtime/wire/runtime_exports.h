#pragma once

// The Lean definitions that the runtime library calls: it builds IO errors, prints them and
// wraps handles through definitions that the program exports under these symbols. The worker
// is asked to compile them into every program, the code generator checks their signatures,
// and the program registers them with the runtime, all from this one table. C++17.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/wire/primitive_list.h"

namespace vorpa::wire {

inline constexpr std::size_t kMaxRuntimeExportParams = 3;

struct RuntimeCalledExport {
    std::string_view symbol;  // the symbol of the definition's @[export] attribute
    std::uint8_t param_count;
    PrimitiveKind params[kMaxRuntimeExportParams];  // the first param_count are used
    PrimitiveKind result;
};

inline constexpr std::size_t kRuntimeCalledExportCount = 28;

// In the fixed order of the runtime's export slots: slot 0 is lean_io_error_to_string.
extern const RuntimeCalledExport kRuntimeCalledExports[kRuntimeCalledExportCount];

// The row of that symbol, or null.
const RuntimeCalledExport* find_runtime_called_export(std::string_view symbol);

}  // namespace vorpa::wire

#include "runtime/wire/primitive_list.h"

namespace vorpa::wire {
namespace {

// The table that holds the primitive, or null. A linear scan over constant data: the list is
// small and looked up once per extern declaration.
const PrimitiveTable* table_of(std::string_view name, const Primitive** found) {
    for (const PrimitiveTable& table : kPrimitiveTables) {
        for (std::size_t i = 0; i < table.count; ++i) {
            if (table.records[i].name == name) {
                if (found != nullptr) *found = &table.records[i];
                return &table;
            }
        }
    }
    return nullptr;
}

}  // namespace

const Primitive* find_primitive(std::string_view name) {
    const Primitive* found = nullptr;
    table_of(name, &found);
    return found;
}

std::optional<std::string_view> native_unsupported_reason(std::string_view) {
    return std::nullopt;
}

std::optional<std::string_view> wasm_unsupported_reason(std::string_view name) {
    const PrimitiveTable* table = table_of(name, nullptr);
    if (table == nullptr || table->wasm_unsupported_reason.empty()) return std::nullopt;
    return table->wasm_unsupported_reason;
}

std::optional<std::string_view> unsupported_symbol_reason(std::string_view name,
                                                          std::string_view target_triple) {
    constexpr std::string_view kWasm32 = "wasm32-";
    if (target_triple.substr(0, kWasm32.size()) != kWasm32) return std::nullopt;
    return wasm_unsupported_reason(name);
}

}  // namespace vorpa::wire

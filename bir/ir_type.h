#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cbor/schema.h"

namespace vorpa::bir {

// The type of a value in Bridge IR. The first seven are scalars held unboxed; object,
// tobject and tagged are one pointer-sized object reference; erased is the boxed scalar 0.
enum class IrType : std::uint8_t {
    Float,
    Float32,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    USize,
    Erased,
    Object,
    TObject,
    Tagged,
    Void,
};

bool read_ir_type(platform::cbor::Decoder& decoder, IrType& out);

// The name under which the text form and validation messages show a type: "u8", "obj", "◾", ...
std::string_view printed_name(IrType type);

// float, float32, uint8, uint16, uint32, uint64 and usize: values held unboxed.
inline bool is_unboxed(IrType type) {
    return type <= IrType::USize;
}

}  // namespace vorpa::bir

template <>
struct vorpa::platform::cbor::Schema<vorpa::bir::IrType> {
    static bool read(Decoder& decoder, bir::IrType& out) { return bir::read_ir_type(decoder, out); }
    static constexpr std::string_view name() { return "enum IrType"; }
};

/*
 * Maps IrType values to their CBOR text names for reading and to the shorter names used in printed
 * text; both tables follow the enum's declaration order.
 */
#include "bir/ir_type.h"

#include <iterator>

namespace vorpa::bir {

namespace cbor = platform::cbor;

namespace {

// read_ir_type hands this schema to cbor::read_enum and returns its result.
constexpr auto kIrType = cbor::enum_schema<IrType>(
    cbor::unit_variant<IrType::Float>("float"), cbor::unit_variant<IrType::Float32>("float32"),
    cbor::unit_variant<IrType::UInt8>("uint8"), cbor::unit_variant<IrType::UInt16>("uint16"),
    cbor::unit_variant<IrType::UInt32>("uint32"), cbor::unit_variant<IrType::UInt64>("uint64"),
    cbor::unit_variant<IrType::USize>("usize"), cbor::unit_variant<IrType::Erased>("erased"),
    cbor::unit_variant<IrType::Object>("object"), cbor::unit_variant<IrType::TObject>("tobject"),
    cbor::unit_variant<IrType::Tagged>("tagged"), cbor::unit_variant<IrType::Void>("void"));

// Indexed by the enum's value, so the order must match the enum: UInt8, value 2, prints "u8".
constexpr std::string_view kPrintedNames[] = {
    "float", "float32", "u8", "u16", "u32", "u64", "usize", "◾", "obj", "tobj", "tagged", "void",
};
// Fails the build when a variant lacks a printed name.
static_assert(std::size(kPrintedNames) == static_cast<std::size_t>(IrType::Void) + 1);

}  // namespace

std::string_view printed_name(IrType type) {
    return kPrintedNames[static_cast<std::size_t>(type)];
}

bool read_ir_type(cbor::Decoder& decoder, IrType& out) {
    return cbor::read_enum<kIrType>(decoder, out);
}

}  // namespace vorpa::bir

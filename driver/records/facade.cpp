/*
 * Gives the facade types their CBOR readers. FacadeType and FacadeParam are read as enums whose
 * named variants each pick one alternative of their kind member, and FacadeSignature is read as a
 * record of type parameters, parameters and result. FacadeType's twenty builtin types share the
 * Builtin alternative, so the builtin helper makes one unit variant per value. The thirteen other
 * variants carry payloads, described either by the record schemas above kFacadeType or by a member
 * pointer.
 */
#include "driver/records/facade.h"

namespace vorpa::driver {
namespace {

using cbor::field;
using cbor::record_schema;
using Builtin = FacadeType::Builtin;

// A builtin facade type: a unit variant that all share one alternative.
template <Builtin Value>
constexpr cbor::Variant<FacadeType> builtin(std::string_view name) {
    // The unit form has no payload: the lambda ignores the decoder, stores Value in kind's Builtin
    // alternative and always succeeds, so the "uint8" variant leaves kind holding Builtin::UInt8.
    return {name, cbor::VariantForm::Unit, {}, [](cbor::Decoder&, FacadeType& out) {
                out.kind.emplace<Builtin>(Value);
                return true;
            }};
}

// Prod is a tuple variant, so its two elements take the positional names "0" and "1" instead of
// member names.
constexpr auto kProd = record_schema<FacadeType::Prod>("tuple variant FacadeType::Prod",
                                                       field<&FacadeType::Prod::first>("0"),
                                                       field<&FacadeType::Prod::second>("1"));
constexpr auto kExcept = record_schema<FacadeType::Except>(
    "struct variant FacadeType::Except", field<&FacadeType::Except::error>("error"),
    field<&FacadeType::Except::value>("value"));
// Same shape as kExcept but a schema of its own, since each fills a different struct.
constexpr auto kEio = record_schema<FacadeType::Eio>("struct variant FacadeType::Eio",
                                                     field<&FacadeType::Eio::error>("error"),
                                                     field<&FacadeType::Eio::value>("value"));
constexpr auto kFunction = record_schema<FacadeType::Function>(
    "struct variant FacadeType::Function", field<&FacadeType::Function::params>("params"),
    field<&FacadeType::Function::result>("result"));
constexpr auto kInductive = record_schema<FacadeType::Inductive>(
    "struct variant FacadeType::Inductive", field<&FacadeType::Inductive::name>("name"),
    field<&FacadeType::Inductive::args>("args"));
constexpr auto kOpaque = record_schema<FacadeType::Opaque>(
    "struct variant FacadeType::Opaque", field<&FacadeType::Opaque::head>("head"),
    field<&FacadeType::Opaque::lean_type>("lean_type"));
// rets is a list of FacadeTypes matched to op's constructors by position, and result is boxed like
// the other nested types.
constexpr auto kAsync = record_schema<FacadeType::Async>(
    "struct variant FacadeType::Async", field<&FacadeType::Async::op>("op"),
    field<&FacadeType::Async::rets>("rets"), field<&FacadeType::Async::result>("result"));

// Builtin variants come first in Builtin's declaration order, then the other alternatives in
// kind's order; value_variant takes the member that holds a variant's single payload, so "option"
// fills Option::element and "param" fills Param::index.
constexpr auto kFacadeType = cbor::enum_schema<FacadeType>(
    builtin<Builtin::Nat>("nat"), builtin<Builtin::Int>("int"), builtin<Builtin::Bool>("bool"),
    builtin<Builtin::UInt8>("uint8"), builtin<Builtin::UInt16>("uint16"),
    builtin<Builtin::UInt32>("uint32"), builtin<Builtin::UInt64>("uint64"),
    builtin<Builtin::USize>("usize"), builtin<Builtin::Int8>("int8"),
    builtin<Builtin::Int16>("int16"), builtin<Builtin::Int32>("int32"),
    builtin<Builtin::Int64>("int64"), builtin<Builtin::ISize>("isize"),
    builtin<Builtin::Float>("float"), builtin<Builtin::Float32>("float32"),
    builtin<Builtin::Char>("char"), builtin<Builtin::String>("string"),
    builtin<Builtin::Unit>("unit"), builtin<Builtin::ByteArray>("byte_array"),
    builtin<Builtin::FloatArray>("float_array"),
    cbor::value_variant<FacadeType, &FacadeType::Option::element>("option"),
    cbor::value_variant<FacadeType, &FacadeType::List::element>("list"),
    cbor::value_variant<FacadeType, &FacadeType::Array::element>("array"),
    cbor::tuple_variant<FacadeType, kProd>("prod"),
    cbor::record_variant<FacadeType, kExcept>("except"),
    cbor::value_variant<FacadeType, &FacadeType::Io::value>("io"),
    cbor::record_variant<FacadeType, kEio>("eio"),
    cbor::value_variant<FacadeType, &FacadeType::BaseIo::value>("base_io"),
    cbor::record_variant<FacadeType, kFunction>("function"),
    cbor::value_variant<FacadeType, &FacadeType::Param::index>("param"),
    cbor::record_variant<FacadeType, kInductive>("inductive"),
    cbor::record_variant<FacadeType, kOpaque>("opaque"),
    cbor::record_variant<FacadeType, kAsync>("async"));

constexpr auto kFacadeParamValue = record_schema<FacadeParam::Value>(
    "struct variant FacadeParam::Value", field<&FacadeParam::Value::name>("name"),
    field<&FacadeParam::Value::ty>("ty"));

// "value" reads a named, typed argument into Value; "erased" has no payload and selects Erased.
constexpr auto kFacadeParam =
    cbor::enum_schema<FacadeParam>(cbor::record_variant<FacadeParam, kFacadeParamValue>("value"),
                                   cbor::unit_variant<FacadeParam, FacadeParam::Erased>("erased"));

// type_params holds the names that Param indices point into.
constexpr auto kFacadeSignature = record_schema<FacadeSignature>(
    "struct FacadeSignature", field<&FacadeSignature::type_params>("type_params"),
    field<&FacadeSignature::params>("params"), field<&FacadeSignature::result>("result"));

}  // namespace

bool FacadeType::read_cbor(cbor::Decoder& decoder, FacadeType& out) {
    return cbor::read_enum<kFacadeType>(decoder, out);
}

bool FacadeParam::read_cbor(cbor::Decoder& decoder, FacadeParam& out) {
    return cbor::read_enum<kFacadeParam>(decoder, out);
}

bool FacadeSignature::read_cbor(cbor::Decoder& decoder, FacadeSignature& out) {
    return cbor::read_record<kFacadeSignature>(decoder, out);
}

}  // namespace vorpa::driver

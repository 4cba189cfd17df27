/*
 * Defines the CBOR readers of OperationRef and ExternRequirement, each passing its constant record
 * schema to cbor::read_record.
 */
#include "driver/records/extern_requirement.h"

namespace vorpa::driver {
namespace {

using cbor::field;
using cbor::record_schema;

// OperationRef has a single field, the facility's name as text.
constexpr auto kOperationRef =
    record_schema<OperationRef>("struct OperationRef", field<&OperationRef::facility>("facility"));

// Names all eight members in declaration order; the four optional ones are operation, lean_type,
// source and facade.
constexpr auto kExternRequirement = record_schema<ExternRequirement>(
    "struct ExternRequirement", field<&ExternRequirement::operation>("operation"),
    field<&ExternRequirement::declaration>("declaration"),
    field<&ExternRequirement::entry>("entry"), field<&ExternRequirement::lean_type>("lean_type"),
    field<&ExternRequirement::params>("params"), field<&ExternRequirement::result>("result"),
    field<&ExternRequirement::source>("source"), field<&ExternRequirement::facade>("facade"));

}  // namespace

bool OperationRef::read_cbor(cbor::Decoder& decoder, OperationRef& out) {
    return cbor::read_record<kOperationRef>(decoder, out);
}

bool ExternRequirement::read_cbor(cbor::Decoder& decoder, ExternRequirement& out) {
    return cbor::read_record<kExternRequirement>(decoder, out);
}

}  // namespace vorpa::driver

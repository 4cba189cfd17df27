/*
 * Gives the program-description records their CBOR schemas and readers: runtime exports, the entry
 * point, the oracle's native symbols and module initialisers, and the nodes of the module graph.
 * Each read_cbor hands its record to cbor::read_record together with the schema declared for it
 * here. OracleSymbols nests lists of NativeSymbol and ModuleInitializer, so those two records have
 * schemas of their own.
 */
#include "driver/records/program_description.h"

namespace vorpa::driver {
namespace {

using cbor::field;
using cbor::record_schema;

constexpr auto kRuntimeExport =
    record_schema<RuntimeExport>("struct RuntimeExport", field<&RuntimeExport::symbol>("symbol"),
                                 field<&RuntimeExport::declaration>("declaration"));

// takes_args and returns_exit_code are separate flags: main may take the arguments, return an exit
// code, do both or do neither.
constexpr auto kEntryPoint =
    record_schema<EntryPoint>("struct EntryPoint", field<&EntryPoint::declaration>("declaration"),
                              field<&EntryPoint::takes_args>("takes_args"),
                              field<&EntryPoint::returns_exit_code>("returns_exit_code"));

constexpr auto kNativeSymbol =
    record_schema<NativeSymbol>("struct NativeSymbol", field<&NativeSymbol::name>("name"),
                                field<&NativeSymbol::symbol>("symbol"));

constexpr auto kModuleInitializer = record_schema<ModuleInitializer>(
    "struct ModuleInitializer", field<&ModuleInitializer::module>("module"),
    field<&ModuleInitializer::symbol>("symbol"));

constexpr auto kOracleSymbols =
    record_schema<OracleSymbols>("struct OracleSymbols", field<&OracleSymbols::symbols>("symbols"),
                                 field<&OracleSymbols::module_initializers>("module_initializers"));

// The record's name string is kept equal to ModuleNode::kMessageName, which decode errors use to
// refer to the record.
constexpr auto kModuleNode = record_schema<ModuleNode>(
    "struct ModuleNode", field<&ModuleNode::name>("name"), field<&ModuleNode::imports>("imports"),
    field<&ModuleNode::source>("source"));

}  // namespace

// Fills out in place. A false result means the payload did not have the RuntimeExport shape.
bool RuntimeExport::read_cbor(cbor::Decoder& decoder, RuntimeExport& out) {
    return cbor::read_record<kRuntimeExport>(decoder, out);
}

bool EntryPoint::read_cbor(cbor::Decoder& decoder, EntryPoint& out) {
    return cbor::read_record<kEntryPoint>(decoder, out);
}

bool NativeSymbol::read_cbor(cbor::Decoder& decoder, NativeSymbol& out) {
    return cbor::read_record<kNativeSymbol>(decoder, out);
}

bool ModuleInitializer::read_cbor(cbor::Decoder& decoder, ModuleInitializer& out) {
    return cbor::read_record<kModuleInitializer>(decoder, out);
}

bool OracleSymbols::read_cbor(cbor::Decoder& decoder, OracleSymbols& out) {
    return cbor::read_record<kOracleSymbols>(decoder, out);
}

bool ModuleNode::read_cbor(cbor::Decoder& decoder, ModuleNode& out) {
    return cbor::read_record<kModuleNode>(decoder, out);
}

}  // namespace vorpa::driver

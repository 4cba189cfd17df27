/*
 * Decodes the worker's Severity, DiagnosticKind, Position and Diagnostic values from CBOR. Each
 * type is described once as a constexpr schema, and that schema is handed to the generic cbor
 * readers. The header's Schema specializations route enum fields through read_severity and
 * read_diagnostic_kind, so kDiagnostic can name severity and kind as ordinary fields.
 */
#include "error/diagnostic.h"

namespace vorpa::error {
namespace {

using cbor::field;

// Each enumerator is tied to the lowercase name it has in the data, such as "warning" for
// Severity::Warning.
constexpr auto kSeverity = cbor::enum_schema<Severity>(
    cbor::unit_variant<Severity::Error>("error"), cbor::unit_variant<Severity::Warning>("warning"),
    cbor::unit_variant<Severity::Information>("information"));

constexpr auto kDiagnosticKind =
    cbor::enum_schema<DiagnosticKind>(cbor::unit_variant<DiagnosticKind::Lean>("lean"),
                                      cbor::unit_variant<DiagnosticKind::Project>("project"),
                                      cbor::unit_variant<DiagnosticKind::Request>("request"),
                                      cbor::unit_variant<DiagnosticKind::Adapter>("adapter"));

// The label is the same text as Position::kMessageName.
constexpr auto kPosition = cbor::record_schema<Position>(
    "struct Position", field<&Position::line>("line"), field<&Position::column>("column"));

// The six fields follow the struct's member order, and the label matches Diagnostic::kMessageName.
constexpr auto kDiagnostic = cbor::record_schema<Diagnostic>(
    "struct Diagnostic", field<&Diagnostic::severity>("severity"), field<&Diagnostic::kind>("kind"),
    field<&Diagnostic::message>("message"), field<&Diagnostic::file>("file"),
    field<&Diagnostic::position>("position"), field<&Diagnostic::declaration>("declaration"));

}  // namespace

// The result is the reader's success flag; out is filled by read_enum from the kSeverity table.
bool read_severity(cbor::Decoder& decoder, Severity& out) {
    return cbor::read_enum<kSeverity>(decoder, out);
}

bool read_diagnostic_kind(cbor::Decoder& decoder, DiagnosticKind& out) {
    return cbor::read_enum<kDiagnosticKind>(decoder, out);
}

bool Position::read_cbor(cbor::Decoder& decoder, Position& out) {
    return cbor::read_record<kPosition>(decoder, out);
}

bool Diagnostic::read_cbor(cbor::Decoder& decoder, Diagnostic& out) {
    return cbor::read_record<kDiagnostic>(decoder, out);
}

}  // namespace vorpa::error

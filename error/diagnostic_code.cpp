/*
 * Maps each DiagnosticCode to its "VRPnnnn" display text and its enumerator name through one table
 * indexed by the enum's byte value.
 */
#include "error/diagnostic_code.h"

#include <array>

namespace vorpa::error {
namespace {

struct CodeEntry {
    std::string_view text;
    std::string_view name;
};

// Rows must stay in enumerator order, because code_text and code_name index by the enum's value.
// Row 0 is InvalidProject and row 12 is LeanRejected, so a new code needs its row inserted at the
// same position as its enumerator.
constexpr std::array<CodeEntry, kDiagnosticCodeCount> kCodes{{
    {"VRP0101", "InvalidProject"},
    {"VRP0102", "UnsupportedToolchain"},
    {"VRP0103", "ToolchainNotInstalled"},
    {"VRP0104", "Environment"},
    {"VRP0105", "Io"},
    {"VRP0106", "CommandFailed"},
    {"VRP0107", "InvalidConfiguration"},
    {"VRP0108", "RuntimeUnavailable"},
    {"VRP0109", "RuntimeChecksum"},
    {"VRP0110", "OutputDrift"},
    {"VRP0111", "UpdateUnavailable"},
    {"VRP0112", "UpdateUntrusted"},
    {"VRP0201", "LeanRejected"},
    {"VRP0301", "UnsatisfiableRequest"},
    {"VRP0302", "AdapterRejected"},
    {"VRP0303", "WorkerCrashed"},
    {"VRP0304", "WorkerTimeout"},
    {"VRP0305", "WorkerResourceLimit"},
    {"VRP0306", "Protocol"},
    {"VRP0401", "UnresolvedExtern"},
    {"VRP0402", "ConflictingExtern"},
    {"VRP0403", "RuntimeExternRemapped"},
    {"VRP0404", "ExternRepresentation"},
    {"VRP0405", "UnusedExternMapping"},
    {"VRP0406", "ExternSignature"},
    {"VRP0407", "OracleExternForm"},
    {"VRP0408", "UnsupportedOnTarget"},
    {"VRP0501", "InvalidBridgeIr"},
    {"VRP0502", "UnsupportedCompilerOutput"},
    {"VRP0503", "InternalGenerator"},
    {"VRP0504", "PluginFailed"},
    {"VRP0601", "TrustPolicy"},
    {"VRP0602", "ExportWithoutClaim"},
    {"VRP0603", "ForbiddenAssumption"},
    {"VRP0701", "MalformedAssuranceRecord"},
    {"VRP0702", "DanglingAssuranceReference"},
    {"VRP0703", "InvalidClaim"},
    {"VRP0704", "ClaimNotInStatement"},
    {"VRP0705", "DuplicateAssuranceId"},
    {"VRP0706", "FacilityMismatch"},
    {"VRP0707", "AsyncInterface"},
    {"VRP0708", "FingerprintMismatch"},
    {"VRP0709", "AssuranceLibraryVersion"},
    {"VRP0710", "MetadataOnlyDependency"},
    {"VRP0711", "InvalidAssuranceDocument"},
}};

// Ties the count to the last enumerator, so adding an enumerator without raising
// kDiagnosticCodeCount fails to compile. It does not check that each row sits at its enumerator's
// position.
static_assert(static_cast<std::size_t>(DiagnosticCode::InvalidAssuranceDocument) + 1 ==
              kDiagnosticCodeCount);

}  // namespace

// Indexes by the underlying value; for example, LeanRejected (12) gives "VRP0201".
std::string_view code_text(DiagnosticCode code) {
    return kCodes[static_cast<std::size_t>(code)].text;
}

// The same lookup in the second column: LeanRejected gives "LeanRejected", the form used in debug
// output.
std::string_view code_name(DiagnosticCode code) {
    return kCodes[static_cast<std::size_t>(code)].name;
}

}  // namespace vorpa::error

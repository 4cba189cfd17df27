#pragma once

#include <cstdint>
#include <string_view>

namespace vorpa::error {

// Stable identifiers of every diagnostic the tool reports. The byte value is the position
// in the table and is what gets stored and compared; the "VRPnnnn" text is for display only.
enum class DiagnosticCode : std::uint8_t {
    InvalidProject,
    UnsupportedToolchain,
    ToolchainNotInstalled,
    Environment,
    Io,
    CommandFailed,
    InvalidConfiguration,
    RuntimeUnavailable,
    RuntimeChecksum,
    OutputDrift,
    UpdateUnavailable,
    UpdateUntrusted,
    LeanRejected,
    UnsatisfiableRequest,
    AdapterRejected,
    WorkerCrashed,
    WorkerTimeout,
    WorkerResourceLimit,
    Protocol,
    UnresolvedExtern,
    ConflictingExtern,
    RuntimeExternRemapped,
    ExternRepresentation,
    UnusedExternMapping,
    ExternSignature,
    OracleExternForm,
    UnsupportedOnTarget,
    InvalidBridgeIr,
    UnsupportedCompilerOutput,
    InternalGenerator,
    PluginFailed,
    TrustPolicy,
    ExportWithoutClaim,
    ForbiddenAssumption,
    MalformedAssuranceRecord,
    DanglingAssuranceReference,
    InvalidClaim,
    ClaimNotInStatement,
    DuplicateAssuranceId,
    FacilityMismatch,
    AsyncInterface,
    FingerprintMismatch,
    AssuranceLibraryVersion,
    MetadataOnlyDependency,
    InvalidAssuranceDocument,
};

inline constexpr std::size_t kDiagnosticCodeCount = 45;

// The seven-character display form, "VRP0101" to "VRP0711".
std::string_view code_text(DiagnosticCode code);

// The variant's name, "InvalidProject" to "InvalidAssuranceDocument" (debug form).
std::string_view code_name(DiagnosticCode code);

}  // namespace vorpa::error

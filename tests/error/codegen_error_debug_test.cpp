/*
 * Checks that CodegenError::debug renders every variant, and every DiagnosticCode inside an
 * Extern, in one fixed notation. Validation, Internal and Configuration use parentheses. Adapter
 * and Extern use named fields in braces. An optional declaration shows as None or Some(...).
 */
#include <gtest/gtest.h>

#include "error/codegen_error.h"

namespace vorpa::error {
namespace {

TEST(CodegenErrorDebug, EveryVariant) {
    // Strings are quoted, with quote, backslash and line feed escaped: the message a\b shows as
    // "a\\b", and an embedded line feed shows as \n.
    const std::vector<std::pair<error::CodegenError, std::string>> rows = {
        {{error::CodegenError::Validation{}}, "Validation([])"},
        {{error::CodegenError::Validation{
             {{std::nullopt, "no modules"}, {"Foo.f", "bad \"var\""}}}},
         "Validation([ValidationError { declaration: None, message: \"no modules\" }, "
         "ValidationError { declaration: Some(\"Foo.f\"), message: \"bad \\\"var\\\"\" }])"},
        {{error::CodegenError::Adapter{"Foo.f", "extern with an opaque entry"}},
         "Adapter { declaration: \"Foo.f\", message: \"extern with an opaque entry\" }"},
        {{error::CodegenError::Extern{DiagnosticCode::FacilityMismatch, "line\nnext"}},
         "Extern { code: FacilityMismatch, message: \"line\\nnext\" }"},
        {{error::CodegenError::Internal{"x"}}, "Internal(\"x\")"},
        {{error::CodegenError::Configuration{"a\\b"}}, "Configuration(\"a\\\\b\")"},
    };
    for (const auto& [error, expected] : rows)
        EXPECT_EQ(error.debug(), expected);
}

TEST(CodegenErrorDebug, ExternShowsEveryCodeByItsName) {
    const std::vector<std::string> names = {
        "InvalidProject",
        "UnsupportedToolchain",
        "ToolchainNotInstalled",
        "Environment",
        "Io",
        "CommandFailed",
        "InvalidConfiguration",
        "RuntimeUnavailable",
        "RuntimeChecksum",
        "OutputDrift",
        "UpdateUnavailable",
        "UpdateUntrusted",
        "LeanRejected",
        "UnsatisfiableRequest",
        "AdapterRejected",
        "WorkerCrashed",
        "WorkerTimeout",
        "WorkerResourceLimit",
        "Protocol",
        "UnresolvedExtern",
        "ConflictingExtern",
        "RuntimeExternRemapped",
        "ExternRepresentation",
        "UnusedExternMapping",
        "ExternSignature",
        "OracleExternForm",
        "UnsupportedOnTarget",
        "InvalidBridgeIr",
        "UnsupportedCompilerOutput",
        "InternalGenerator",
        "PluginFailed",
        "TrustPolicy",
        "ExportWithoutClaim",
        "ForbiddenAssumption",
        "MalformedAssuranceRecord",
        "DanglingAssuranceReference",
        "InvalidClaim",
        "ClaimNotInStatement",
        "DuplicateAssuranceId",
        "FacilityMismatch",
        "AsyncInterface",
        "FingerprintMismatch",
        "AssuranceLibraryVersion",
        "MetadataOnlyDependency",
        "InvalidAssuranceDocument",
    };
    // Tying the list's length to kDiagnosticCodeCount makes a new code fail here until its name is
    // added; the cast from i assumes the codes are numbered 0 to count - 1 in this order.
    ASSERT_EQ(names.size(), error::kDiagnosticCodeCount);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const error::CodegenError error{
            error::CodegenError::Extern{static_cast<DiagnosticCode>(i), "m"}};
        // Each name must read exactly as its enumerator, followed by the message "m" in quotes.
        EXPECT_EQ(error.debug(), "Extern { code: " + names[i] + ", message: \"m\" }");
    }
}

}  // namespace
}  // namespace vorpa::error

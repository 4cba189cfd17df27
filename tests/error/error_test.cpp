/*
 * Tests how diagnostic codes are numbered and named, and how every DriverError and CodegenError
 * renders as text and picks its code. The rendering cases are collected in one table,
 * renderings(), and checked in a loop. List kinds, the panic on an empty Coded list and the cap on
 * listed validation problems each have a test of their own.
 */
#include "error/error.h"

#include <gtest/gtest.h>

#include "platform/panic.h"

namespace vorpa::error {
namespace {

// Builds a diagnostic with no file, position or declaration, so it renders as "severity: message"
// alone.
Diagnostic diagnostic(Severity severity, DiagnosticKind kind, std::string message) {
    return Diagnostic{severity, kind, std::move(message), std::nullopt, std::nullopt, std::nullopt};
}

// Each code text is VRP followed by a two-digit group and a two-digit number. UpdateUntrusted is
// VRP0112, and the next code, LeanRejected, starts group 02 at VRP0201. InvalidAssuranceDocument
// is the last code, at index 44.
TEST(DiagnosticCode, TextsAndNamesFollowTheTable) {
    EXPECT_EQ(code_text(DiagnosticCode::InvalidProject), "VRP0101");
    EXPECT_EQ(code_text(DiagnosticCode::UpdateUntrusted), "VRP0112");
    EXPECT_EQ(code_text(DiagnosticCode::LeanRejected), "VRP0201");
    EXPECT_EQ(code_text(DiagnosticCode::Protocol), "VRP0306");
    EXPECT_EQ(code_text(DiagnosticCode::UnsupportedOnTarget), "VRP0408");
    EXPECT_EQ(code_text(DiagnosticCode::PluginFailed), "VRP0504");
    EXPECT_EQ(code_text(DiagnosticCode::ForbiddenAssumption), "VRP0603");
    EXPECT_EQ(code_text(DiagnosticCode::InvalidAssuranceDocument), "VRP0711");
    EXPECT_EQ(static_cast<int>(DiagnosticCode::InvalidAssuranceDocument), 44);
    EXPECT_EQ(code_name(DiagnosticCode::MetadataOnlyDependency), "MetadataOnlyDependency");
    // Numbers within a group have no gaps.
    for (std::size_t i = 1; i < kDiagnosticCodeCount; ++i) {
        const auto prev = code_text(static_cast<DiagnosticCode>(i - 1));
        const auto next = code_text(static_cast<DiagnosticCode>(i));
        // The first five characters are VRP plus the group, as in VRP01; the rest is the number
        // within the group.
        if (prev.substr(0, 5) == next.substr(0, 5)) {
            EXPECT_EQ(std::stoi(std::string(next.substr(5))),
                      std::stoi(std::string(prev.substr(5))) + 1)
                << next;
        } else {
            EXPECT_EQ(next.substr(5), "01") << next;
        }
    }
}

// label names a row in failure messages; text is the exact rendering expected.
struct Rendering {
    const char* label;
    DriverError error;
    std::string text;
};

// For WorkerFailed the code follows the diagnostic kinds. A Request error gives VRP0301 even after
// a warning. A Project error gives VRP0101 even after an Adapter one. An Adapter error alone gives
// VRP0302 and names the version. Lean gives VRP0201, and an empty list gives VRP0301. Diagnostics
// print in the order given.
std::vector<Rendering> renderings() {
    using E = DriverError;
    // Renders as "Foo.lean:3:7: error: unknown identifier", followed by an indented line naming
    // the declaration.
    Diagnostic located{Severity::Error, DiagnosticKind::Lean, "unknown identifier",
                       "Foo.lean", Position{3, 7}, "Foo.f"};
    // Information severity renders as "info", and a file without a position renders as "Foo.lean:"
    // with no numbers.
    Diagnostic filed{Severity::Information, DiagnosticKind::Lean, "note", "Foo.lean",
                     std::nullopt, std::nullopt};
    // A position with no file is dropped, so this one renders as "warning: unused" alone.
    Diagnostic unfiled{Severity::Warning, DiagnosticKind::Lean, "unused", std::nullopt,
                       Position{1, 1}, std::nullopt};
    return {
        {"io", E::io("cannot read /p/lean-toolchain", std::error_code(2, std::system_category())),
         "error[VRP0105]: cannot read /p/lean-toolchain: No such file or directory (os error 2)"},
        {"io message", E::io_message("cannot unpack x", "truncated archive"),
         "error[VRP0105]: cannot unpack x: truncated archive"},
        {"invalid project", E::InvalidProject{"no lakefile"},
         "error[VRP0101]: invalid Lean project: no lakefile"},
        {"unsupported toolchain",
         E::UnsupportedToolchain{"leanprover/lean4:v4.0.0", {"leanprover/lean4:v4.34.1"}},
         "error[VRP0102]: the Lean project pins toolchain \"leanprover/lean4:v4.0.0\", which this "
         "bridge does not support.\nSupported toolchains: leanprover/lean4:v4.34.1\nPin one of "
         "them in lean-toolchain."},
        {"unsupported toolchain, escaped pin",
         E::UnsupportedToolchain{"a\\b\x01\"", {"x", "y"}},
         "error[VRP0102]: the Lean project pins toolchain \"a\\\\b\\u{1}\\\"\", which this bridge "
         "does not support.\nSupported toolchains: x, y\nPin one of them in lean-toolchain."},
        {"toolchain not installed",
         E::ToolchainNotInstalled{"leanprover/lean4:v4.34.1",
                                  "/home/u/.elan/toolchains/leanprover--lean4---v4.34.1"},
         "error[VRP0103]: Lean toolchain leanprover/lean4:v4.34.1 is not installed (expected at "
         "/home/u/.elan/toolchains/leanprover--lean4---v4.34.1).\nInstall it explicitly with "
         "`elan toolchain install leanprover/lean4:v4.34.1` or `vorpa setup`; builds never "
         "install toolchains implicitly."},
        {"elaboration", E::Elaboration{"  Foo.lean:1:1: error\r\n\r\n"},
         "error[VRP0201]: Lean elaboration failed\n\n  Foo.lean:1:1: error"},
        {"elaboration, empty", E::Elaboration{""}, "error[VRP0201]: Lean elaboration failed\n\n"},
        // Trailing white space is any Unicode white space; a byte that is not UTF-8 is not.
        {"elaboration, unicode white space",
         E::Elaboration{"\u00a0x\u00a0\u2028\u3000\v\n"},
         "error[VRP0201]: Lean elaboration failed\n\n\u00a0x"},
        {"elaboration, invalid byte", E::Elaboration{"x\xc2 \n"},
         "error[VRP0201]: Lean elaboration failed\n\nx\xc2"},
        {"worker failed, request wins over a warning",
         E::WorkerFailed{"v4.34.1",
                         {diagnostic(Severity::Warning, DiagnosticKind::Lean, "w"),
                          diagnostic(Severity::Error, DiagnosticKind::Request, "r")}},
         "error[VRP0301]: the request cannot be satisfied\n\nwarning: w\nerror: r\n"},
        {"worker failed, project beats adapter",
         E::WorkerFailed{"v4.34.1",
                         {diagnostic(Severity::Error, DiagnosticKind::Adapter, "a"),
                          diagnostic(Severity::Error, DiagnosticKind::Project, "p")}},
         "error[VRP0101]: invalid Lean project\n\nerror: a\nerror: p\n"},
        {"worker failed, adapter",
         E::WorkerFailed{"v4.34.1", {diagnostic(Severity::Error, DiagnosticKind::Adapter, "a")}},
         "error[VRP0302]: the Lean v4.34.1 adapter cannot process the compiler output\n\nerror: "
         "a\n"},
        {"worker failed, lean with locations",
         E::WorkerFailed{"v4.34.1", {located, filed, unfiled}},
         "error[VRP0201]: Lean elaboration failed\n\nFoo.lean:3:7: error: unknown identifier\n"
         "  Lean declaration: Foo.f\nFoo.lean: info: note\nwarning: unused\n"},
        {"worker failed, empty", E::WorkerFailed{"v4.34.1", {}},
         "error[VRP0301]: the request cannot be satisfied\n\n"},
        {"worker crashed", E::WorkerCrashed{"exit code: 3", std::nullopt, ""},
         "error[VRP0303]: the Lean worker process failed (exit code: 3) without producing a "
         "response\n"},
        {"worker crashed with limits",
         E::WorkerCrashed{"signal: 9", "memory 1024 MiB", "out of memory"},
         "error[VRP0303]: the Lean worker process failed (signal: 9) without producing a "
         "response (worker resource limits: memory 1024 MiB)\nout of memory"},
        {"worker resource limit", E::WorkerResourceLimit{"CPU time", "partial"},
         "error[VRP0305]: the Lean worker exceeded its CPU time limit and was stopped\npartial"},
        {"worker timeout", E::WorkerTimeout{30, ""},
         "error[VRP0304]: the Lean worker did not finish within 30 s and was terminated\n"},
        {"protocol", E::Protocol{"truncated vorpa protocol frame"},
         "error[VRP0306]: worker protocol error: truncated vorpa protocol frame"},
        {"codegen",
         E::Codegen{3,
                    "v4.34.1",
                    {CodegenError{CodegenError::Extern{DiagnosticCode::ExternRepresentation, "x"}},
                     CodegenError{CodegenError::Internal{"y"}}}},
         "error[VRP0404]: x\n\nerror[VRP0503]: internal vorpa code generator error: y\n\n"
         "Lean toolchain: v4.34.1\nBridge IR: 3"},
        {"codegen, empty", E::Codegen{3, "v4.34.1", {}},
         "Lean toolchain: v4.34.1\nBridge IR: 3"},
        {"trust policy", E::TrustPolicy{{"A uses sorry", "B is unsafe"}},
         "error[VRP0601]: exported declarations violate the configured trust policy:\n"
         "  A uses sorry\n  B is unsafe\n"},
        {"coded",
         E::Coded({{"a", DiagnosticCode::ExportWithoutClaim},
                   {"b", DiagnosticCode::MalformedAssuranceRecord}}),
         "error[VRP0602]: a\n\nerror[VRP0701]: b"},
        {"command failed", E::CommandFailed{"lake build", "exit code: 1", "boom\n"},
         "error[VRP0106]: `lake build` failed (exit code: 1)\nboom\n"},
        {"environment", E::Environment{"no HOME"}, "error[VRP0104]: no HOME"},
        {"invalid configuration", E::InvalidConfiguration{""}, "error[VRP0107]: "},
        {"runtime unavailable", E::RuntimeUnavailable{"m"}, "error[VRP0108]: m"},
        {"runtime checksum", E::RuntimeChecksum{"m"}, "error[VRP0109]: m"},
        {"output drift", E::OutputDrift{"m"}, "error[VRP0110]: m"},
        {"update unavailable", E::UpdateUnavailable{"m"}, "error[VRP0111]: m"},
        {"update untrusted", E::UpdateUntrusted{"m"}, "error[VRP0112]: m"},
        {"plugin failed", E::PluginFailed{"m"}, "error[VRP0504]: m"},
    };
}

TEST(DriverError, EveryKindRendersWithItsCode) {
    for (const Rendering& r : renderings()) {
        // The whole text is compared, so any change in spacing or in the final line feed fails the
        // row named by label.
        EXPECT_EQ(r.error.text(), r.text) << r.label;
    }
}

TEST(DriverError, ListKindsTakeTheCodeOfTheirFirstElement) {
    const DriverError codegen = DriverError::Codegen{
        3, "v4.34.1",
        {CodegenError{CodegenError::Extern{DiagnosticCode::ExternRepresentation, "x"}},
         CodegenError{CodegenError::Internal{"y"}}}};
    // A list kind takes the code of its first element; an empty Codegen list falls back to
    // InternalGenerator.
    EXPECT_EQ(codegen.code(), DiagnosticCode::ExternRepresentation);
    EXPECT_EQ(DriverError(DriverError::Codegen{3, "v", {}}).code(),
              DiagnosticCode::InternalGenerator);
    const DriverError coded = DriverError::Coded(
        {{"a", DiagnosticCode::ExportWithoutClaim}, {"b", DiagnosticCode::InvalidClaim}});
    EXPECT_EQ(coded.code(), DiagnosticCode::ExportWithoutClaim);
}

TEST(DriverError, AnEmptyCodedErrorIsABrokenInvariant) {
    // Unlike an empty Codegen, an empty Coded list is rejected at construction by throwing Panic.
    EXPECT_THROW(DriverError::Coded(std::vector<CodedItem>{}), Panic);
}

TEST(CodegenError, TextsAndCodes) {
    struct Case {
        CodegenError error;
        DiagnosticCode code;
        std::string text;
    };
    // Extern keeps its carried code and message unchanged. A problem with an empty declaration
    // still prints "  : message", unlike a problem with none.
    const Case cases[] = {
        {{CodegenError::Adapter{"Foo.f", "an opaque extern entry"}},
         DiagnosticCode::UnsupportedCompilerOutput,
         "vorpa backend does not implement this compiler output: an opaque extern entry\n\n"
         "Lean declaration: Foo.f"},
        {{CodegenError::Extern{DiagnosticCode::FacilityMismatch, "m"}},
         DiagnosticCode::FacilityMismatch, "m"},
        {{CodegenError::Internal{"m"}}, DiagnosticCode::InternalGenerator,
         "internal vorpa code generator error: m"},
        {{CodegenError::Configuration{"m"}}, DiagnosticCode::InvalidConfiguration, "m"},
        {{CodegenError::Validation{}}, DiagnosticCode::InvalidBridgeIr,
         "the Bridge IR produced by the Lean worker is invalid:\n"},
        {{CodegenError::Validation{{{std::nullopt, "program problem"}, {"", "empty name"}}}},
         DiagnosticCode::InvalidBridgeIr,
         "the Bridge IR produced by the Lean worker is invalid:\n  program problem\n  : empty "
         "name\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.text(), c.text);
    }
}

TEST(CodegenError, ValidationListsAtMostFiftyProblems) {
    const auto with = [](std::size_t count) {
        CodegenError::Validation validation;
        for (std::size_t i = 0; i < count; ++i) {
            validation.problems.push_back({"d", "problem " + std::to_string(i)});
        }
        // Every problem has the declaration "d", so each renders as "  d: problem i".
        return CodegenError{validation}.text();
    };
    const auto lines = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    // 50 problems give the header line plus 50 lines, so 51 line feeds. With 51, only problems 0
    // to 49 are listed, followed by "... and 1 more", so 52.
    EXPECT_EQ(lines(with(50)), 51);
    EXPECT_EQ(with(50).find("more"), std::string::npos);
    const std::string fifty_one = with(51);
    EXPECT_EQ(lines(fifty_one), 52);
    EXPECT_TRUE(fifty_one.ends_with("  d: problem 49\n  ... and 1 more\n"));
}

}  // namespace
}  // namespace vorpa::error

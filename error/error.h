#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "error/codegen_error.h"
#include "error/diagnostic.h"
#include "error/diagnostic_code.h"

namespace vorpa::error {

// The cause of an Io error: an operating-system error, or another I/O failure with its
// own message.
struct IoCause {
    std::error_code os_error;
    std::string message;

    // "{description} (os error {n})" for an operating-system error, the description of
    // another error code (the tool's own, such as "not a regular file"), else the message.
    std::string text() const;
};

// A message with the diagnostic code it is reported under.
struct CodedItem {
    std::string message;
    DiagnosticCode code;
};

// The tool's one error type. Every kind maps to a diagnostic code and renders as text that
// begins with "error[VRPnnnn]: " (for the two list kinds, every element's text does).
struct DriverError {
    struct Io {
        std::string context;
        IoCause cause;
    };
    struct InvalidProject {
        std::string message;
    };
    struct UnsupportedToolchain {
        std::string pin;
        std::vector<std::string> supported;
    };
    struct ToolchainNotInstalled {
        std::string toolchain;
        std::filesystem::path directory;
    };
    struct Elaboration {
        std::string output;
    };
    struct WorkerFailed {
        std::string lean;  // "v" and the worker's Lean version
        std::vector<Diagnostic> diagnostics;
    };
    struct WorkerCrashed {
        std::string status;
        std::optional<std::string> limits;
        std::string output;
    };
    struct WorkerResourceLimit {
        std::string limit;
        std::string output;
    };
    struct WorkerTimeout {
        std::uint64_t seconds;
        std::string output;
    };
    struct Protocol {
        std::string message;
    };
    struct Codegen {
        std::uint32_t bir_version;
        std::string lean;  // "v" and the Lean version
        std::vector<CodegenError> errors;
    };
    struct TrustPolicy {
        std::vector<std::string> violations;
    };
    // Never empty (a panic otherwise): an empty list would render as no text at all.
    struct Coded {
        explicit Coded(std::vector<CodedItem> items);
        std::vector<CodedItem> items;
    };
    struct CommandFailed {
        std::string label;
        std::string status;
        std::string output;
    };
    struct Environment {
        std::string message;
    };
    struct InvalidConfiguration {
        std::string message;
    };
    struct RuntimeUnavailable {
        std::string message;
    };
    struct RuntimeChecksum {
        std::string message;
    };
    struct OutputDrift {
        std::string message;
    };
    struct UpdateUnavailable {
        std::string message;
    };
    struct UpdateUntrusted {
        std::string message;
    };
    struct PluginFailed {
        std::string message;
    };

    using Kind = std::variant<Io, InvalidProject, UnsupportedToolchain, ToolchainNotInstalled,
                              Elaboration, WorkerFailed, WorkerCrashed, WorkerResourceLimit,
                              WorkerTimeout, Protocol, Codegen, TrustPolicy, Coded,
                              CommandFailed, Environment, InvalidConfiguration,
                              RuntimeUnavailable, RuntimeChecksum, OutputDrift,
                              UpdateUnavailable, UpdateUntrusted, PluginFailed>;

    Kind kind;

    template <class K>
        requires std::is_constructible_v<Kind, K&&>
    DriverError(K&& k) : kind(std::forward<K>(k)) {}

    // An Io error from an operating-system error.
    static DriverError io(std::string context, std::error_code cause);
    // An Io error from the current errno.
    static DriverError io_errno(std::string context);
    // An Io error whose cause is not an operating-system error.
    static DriverError io_message(std::string context, std::string cause);

    DiagnosticCode code() const;
    std::string text() const;

    template <class K>
    bool is() const {
        return std::holds_alternative<K>(kind);
    }
};

template <class T>
using Result = std::expected<T, DriverError>;

// The code by which a list of worker diagnostics is reported: a Lean error wins over a
// project error, which wins over an adapter error; anything else is an unsatisfiable request.
DiagnosticCode classify_worker_diagnostics(const std::vector<Diagnostic>& diagnostics);

}  // namespace vorpa::error

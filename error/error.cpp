/*
 * Renders DriverError as user-facing text and maps each kind to its DiagnosticCode. text() takes
 * one of three paths. Codegen and Coded render a list in which every element carries its own
 * "error[VRPnnnn]: " prefix, while every other kind gets one prefix from code() followed by
 * body_text. Worker failures are classified from their diagnostics, so code() and the heading from
 * worker_failed_text agree. IoCause and the io helpers build Io errors from an error_code, from
 * errno or from a plain message.
 */
#include "error/error.h"

#include <cerrno>

#include <fmt/format.h>

#include "platform/overloaded.h"
#include "platform/panic.h"
#include "platform/text.h"

namespace vorpa::error {
namespace {

// The display word for Information is shortened to "info". The trailing return is reached only by
// a value outside the three enumerators.
std::string_view severity_word(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Information: return "info";
    }
    return "error";
}

// The shape depends on how much location is known: "error: m", then "f.lean: error: m", then
// "f.lean:3:7: error: m". A position without a file is not printed. A declaration adds an indented
// second line, and every line ends in a newline.
std::string diagnostic_block(const Diagnostic& d) {
    std::string out;
    const std::string_view word = severity_word(d.severity);
    if (!d.file) {
        out = fmt::format("{}: {}\n", word, d.message);
    } else if (!d.position) {
        out = fmt::format("{}: {}: {}\n", *d.file, word, d.message);
    } else {
        out = fmt::format("{}:{}:{}: {}: {}\n", *d.file, d.position->line, d.position->column,
                          word, d.message);
    }
    if (d.declaration) {
        out += fmt::format("  Lean declaration: {}\n", *d.declaration);
    }
    return out;
}

std::string worker_failed_text(const DriverError::WorkerFailed& failed) {
    std::string out;
    // The heading comes from classify_worker_diagnostics, the same choice code() makes, so the
    // heading matches the reported code. Every diagnostic block follows in the worker's order,
    // warnings included.
    switch (classify_worker_diagnostics(failed.diagnostics)) {
        case DiagnosticCode::LeanRejected: out = "Lean elaboration failed\n\n"; break;
        case DiagnosticCode::InvalidProject: out = "invalid Lean project\n\n"; break;
        case DiagnosticCode::AdapterRejected:
            out = fmt::format("the Lean {} adapter cannot process the compiler output\n\n",
                              failed.lean);
            break;
        // Reached for UnsatisfiableRequest, the only other result classify_worker_diagnostics
        // returns.
        default: out = "the request cannot be satisfied\n\n"; break;
    }
    for (const Diagnostic& d : failed.diagnostics) {
        out += diagnostic_block(d);
    }
    return out;
}

// The text without trailing Unicode white space; a byte that is not UTF-8 is not white space.
std::string trim_end(std::string_view text) {
    // end is the byte just past the last character kept. For "ab \n" it stops at 2, which gives
    // "ab".
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid = true;
        const char32_t c = platform::decode_utf8(text, pos, valid);
        // decode_utf8 has already moved pos past c, so end lands just after it. Invalid bytes
        // always move end forward and are kept.
        if (!valid || !platform::is_white_space(c)) end = pos;
    }
    return std::string(text.substr(0, end));
}

// No separator goes before the first item, and an empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// The part after "error[{code}]: " for the kinds that have one prefix.
std::string body_text(const DriverError::Kind& kind) {
    using E = DriverError;
    // Non-template lambdas beat the generic one, so the last lambda serves only the kinds with a
    // lone message field, from Environment to PluginFailed. Codegen and Coded give empty text here
    // because text() renders them before it calls body_text.
    return std::visit(
        Overloaded{
            [](const E::Io& e) { return fmt::format("{}: {}", e.context, e.cause.text()); },
            [](const E::InvalidProject& e) {
                return fmt::format("invalid Lean project: {}", e.message);
            },
            [](const E::UnsupportedToolchain& e) {
                // The pin is quoted with quote_text, and the supported list is joined with ", ".
                return fmt::format(
                    "the Lean project pins toolchain {}, which this bridge does not support.\n"
                    "Supported toolchains: {}\n"
                    "Pin one of them in lean-toolchain.",
                    platform::quote_text(e.pin), join(e.supported, ", "));
            },
            [](const E::ToolchainNotInstalled& e) {
                // The directory goes through utf8_lossy so that a path that is not UTF-8 still
                // prints. The toolchain name appears twice, once in the install command.
                return fmt::format(
                    "Lean toolchain {} is not installed (expected at {}).\n"
                    "Install it explicitly with `elan toolchain install {}` or `vorpa setup`; "
                    "builds never install toolchains implicitly.",
                    e.toolchain, platform::utf8_lossy(e.directory.native()), e.toolchain);
            },
            [](const E::Elaboration& e) {
                // Trailing white space of the compiler output is cut so that the text does not end
                // in blank lines.
                return "Lean elaboration failed\n\n" + trim_end(e.output);
            },
            [](const E::WorkerFailed& e) { return worker_failed_text(e); },
            [](const E::WorkerCrashed& e) {
                std::string out = fmt::format(
                    "the Lean worker process failed ({}) without producing a response", e.status);
                // The limits are added only when known; the captured output follows on a new line.
                if (e.limits) out += fmt::format(" (worker resource limits: {})", *e.limits);
                return out + "\n" + e.output;
            },
            [](const E::WorkerResourceLimit& e) {
                return fmt::format("the Lean worker exceeded its {} limit and was stopped\n{}",
                                   e.limit, e.output);
            },
            [](const E::WorkerTimeout& e) {
                return fmt::format(
                    "the Lean worker did not finish within {} s and was terminated\n{}",
                    e.seconds, e.output);
            },
            [](const E::Protocol& e) { return "worker protocol error: " + e.message; },
            [](const E::Codegen&) { return std::string(); },
            [](const E::TrustPolicy& e) {
                // Each violation gets its own line, indented two spaces and ending in a newline.
                std::string out = "exported declarations violate the configured trust policy:\n";
                for (const std::string& v : e.violations) out += "  " + v + "\n";
                return out;
            },
            [](const E::Coded&) { return std::string(); },
            [](const E::CommandFailed& e) {
                return fmt::format("`{}` failed ({})\n{}", e.label, e.status, e.output);
            },
            [](const auto& e) { return e.message; },
        },
        kind);
}

// Each codegen error is prefixed with its own code and followed by a blank line. The toolchain and
// Bridge IR version trail once after all of them.
std::string codegen_text(const DriverError::Codegen& e) {
    std::string out;
    for (const error::CodegenError& error : e.errors) {
        out += fmt::format("error[{}]: {}\n\n", code_text(error.code()), error.text());
    }
    out += fmt::format("Lean toolchain: {}\nBridge IR: {}", e.lean, e.bir_version);
    return out;
}

// Items are separated by a blank line, and unlike codegen_text there is no trailing text.
std::string coded_text(const DriverError::Coded& e) {
    std::string out;
    for (std::size_t i = 0; i < e.items.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += fmt::format("error[{}]: {}", code_text(e.items[i].code), e.items[i].message);
    }
    return out;
}

}  // namespace

// Only the system and generic categories get " (os error n)" added. An error code of another
// category gives just its message, and with no error code at all the plain message is used.
std::string IoCause::text() const {
    if (os_error) {
        const bool from_the_system = os_error.category() == std::system_category() ||
                                     os_error.category() == std::generic_category();
        if (!from_the_system) return os_error.message();
        return fmt::format("{} (os error {})", os_error.message(), os_error.value());
    }
    return message;
}

DriverError DriverError::io(std::string context, std::error_code cause) {
    return Io{std::move(context), IoCause{cause, {}}};
}

// errno is read at the call, so this must come straight after the failing system call, before
// anything else can change errno.
DriverError DriverError::io_errno(std::string context) {
    return io(std::move(context), std::error_code(errno, std::system_category()));
}

DriverError DriverError::io_message(std::string context, std::string cause) {
    return Io{std::move(context), IoCause{{}, std::move(cause)}};
}

// Rejecting an empty list keeps the rule that Coded always renders at least one "error[...]" line.
DriverError::Coded::Coded(std::vector<CodedItem> coded_items) : items(std::move(coded_items)) {
    if (items.empty()) panic("a coded error needs at least one item");
}

// Only Error-severity diagnostics decide; warnings and information never do. Precedence, not list
// order, picks the code: [adapter error, Lean error] gives LeanRejected. An empty list, or one
// with warnings only, gives UnsatisfiableRequest.
DiagnosticCode classify_worker_diagnostics(const std::vector<Diagnostic>& diagnostics) {
    const auto has_error_of = [&](DiagnosticKind kind) {
        for (const Diagnostic& d : diagnostics) {
            if (d.severity == Severity::Error && d.kind == kind) return true;
        }
        return false;
    };
    if (has_error_of(DiagnosticKind::Lean)) return DiagnosticCode::LeanRejected;
    if (has_error_of(DiagnosticKind::Project)) return DiagnosticCode::InvalidProject;
    if (has_error_of(DiagnosticKind::Adapter)) return DiagnosticCode::AdapterRejected;
    return DiagnosticCode::UnsatisfiableRequest;
}

DiagnosticCode DriverError::code() const {
    using C = DiagnosticCode;
    return std::visit(
        Overloaded{
            [](const Io&) { return C::Io; },
            [](const InvalidProject&) { return C::InvalidProject; },
            [](const UnsupportedToolchain&) { return C::UnsupportedToolchain; },
            [](const ToolchainNotInstalled&) { return C::ToolchainNotInstalled; },
            [](const Elaboration&) { return C::LeanRejected; },
            [](const WorkerFailed& e) { return classify_worker_diagnostics(e.diagnostics); },
            [](const WorkerCrashed&) { return C::WorkerCrashed; },
            [](const WorkerResourceLimit&) { return C::WorkerResourceLimit; },
            [](const WorkerTimeout&) { return C::WorkerTimeout; },
            [](const Protocol&) { return C::Protocol; },
            [](const Codegen& e) {
                // The list kinds report their first element's code. An empty list falls back to
                // InternalGenerator instead of reading front() of an empty vector.
                return e.errors.empty() ? C::InternalGenerator : e.errors.front().code();
            },
            [](const TrustPolicy&) { return C::TrustPolicy; },
            [](const Coded& e) {
                return e.items.empty() ? C::InternalGenerator : e.items.front().code;
            },
            [](const CommandFailed&) { return C::CommandFailed; },
            [](const Environment&) { return C::Environment; },
            [](const InvalidConfiguration&) { return C::InvalidConfiguration; },
            [](const RuntimeUnavailable&) { return C::RuntimeUnavailable; },
            [](const RuntimeChecksum&) { return C::RuntimeChecksum; },
            [](const OutputDrift&) { return C::OutputDrift; },
            [](const UpdateUnavailable&) { return C::UpdateUnavailable; },
            [](const UpdateUntrusted&) { return C::UpdateUntrusted; },
            [](const PluginFailed&) { return C::PluginFailed; },
        },
        kind);
}

std::string DriverError::text() const {
    // Codegen and Coded are handled first because each of their elements carries its own prefix,
    // so no outer "error[...]" is added.
    if (const auto* e = std::get_if<Codegen>(&kind)) return codegen_text(*e);
    if (const auto* e = std::get_if<Coded>(&kind)) return coded_text(*e);
    return fmt::format("error[{}]: {}", code_text(code()), body_text(kind));
}

}  // namespace vorpa::error

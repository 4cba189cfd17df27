#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cbor/schema.h"

// Why a worker run failed: the diagnostics of its response.

namespace vorpa::error {

namespace cbor = platform::cbor;

enum class Severity : std::uint8_t { Error, Warning, Information };

enum class DiagnosticKind : std::uint8_t { Lean, Project, Request, Adapter };

bool read_severity(cbor::Decoder& decoder, Severity& out);
bool read_diagnostic_kind(cbor::Decoder& decoder, DiagnosticKind& out);

// A place in a source file; line and column count from 1.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool operator==(const Position&) const = default;
    static constexpr std::string_view kMessageName = "struct Position";
    static bool read_cbor(cbor::Decoder& decoder, Position& out);
};

// One diagnostic reported by the Lean worker, kept in the worker's order.
struct Diagnostic {
    Severity severity = Severity::Error;
    DiagnosticKind kind = DiagnosticKind::Lean;
    std::string message;
    std::optional<std::string> file;
    std::optional<Position> position;
    std::optional<std::string> declaration;

    bool operator==(const Diagnostic&) const = default;
    static constexpr std::string_view kMessageName = "struct Diagnostic";
    static bool read_cbor(cbor::Decoder& decoder, Diagnostic& out);
};

}  // namespace vorpa::error

template <>
struct vorpa::platform::cbor::Schema<vorpa::error::Severity> {
    static bool read(Decoder& decoder, error::Severity& out) {
        return error::read_severity(decoder, out);
    }
    static constexpr std::string_view name() { return "enum Severity"; }
};

template <>
struct vorpa::platform::cbor::Schema<vorpa::error::DiagnosticKind> {
    static bool read(Decoder& decoder, error::DiagnosticKind& out) {
        return error::read_diagnostic_kind(decoder, out);
    }
    static constexpr std::string_view name() { return "enum DiagnosticKind"; }
};

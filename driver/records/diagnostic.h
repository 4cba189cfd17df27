/*
 * Plain value types for one diagnostic: its severity, the kind it is filed under, its text and an
 * optional file, position and declaration, with defaulted == comparing every member.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorpa::driver {

enum class Severity : std::uint8_t { Error, Warning, Information };

enum class DiagnosticKind : std::uint8_t { Lean, Project, Request, Adapter };

struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool operator==(const Position&) const = default;
};

// One diagnostic reported by the Lean worker, kept in the worker's order.
struct Diagnostic {
    // A default-built Diagnostic is a Lean error with an empty message and no location.
    Severity severity = Severity::Error;
    DiagnosticKind kind = DiagnosticKind::Lean;
    std::string message;
    std::optional<std::string> file;
    std::optional<Position> position;
    std::optional<std::string> declaration;

    bool operator==(const Diagnostic&) const = default;
};

}  // namespace vorpa::driver

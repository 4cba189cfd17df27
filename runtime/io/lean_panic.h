#pragma once

// Lean-level panics: Lean's panic! and the out-of-bounds accesses of arrays and strings (their
// panicking primitives live in lean_panic.cpp, above the values they index). The report is
// the message and, unless LEAN_BACKTRACE is "0", a backtrace; then the process aborts
// (LEAN_ABORT_ON_PANIC set, even empty), exits with status 1 (exit on panic) or goes on with
// the caller's default value.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// Returns only when the process goes on.
void raise_lean_panic(std::string_view message);

// `default_value` (returned as it is) after the panic "Error: index out of bounds".
vorpa_obj array_get_panic(vorpa_obj default_value);

// `array` unchanged after releasing `value` and the panic "Error: index out of bounds".
vorpa_obj array_set_panic(vorpa_obj array, vorpa_obj value);

// The frames of the calling thread, one symbolized frame per line.
std::string render_backtrace();

// One line of a panic report: straight to standard error when the process is about to end,
// else through the program's own lean_io_eprintln, wherever that prints.
void panic_eprintln(std::string_view text);

// The lines of a report text: each ends at '\n' (a '\r' before it is dropped), a last line
// without one counts too, and a final '\n' adds no empty line.
std::vector<std::string_view> report_lines(std::string_view text);

// Process-wide switches, meant to be set at start-up: messages are on and exit on panic is
// off at first.
void set_panic_messages(bool enabled);
void set_exit_on_panic(bool enabled);

}  // namespace vorpa::runtime

#pragma once

// A program's start: the initializing flag, the cells of constants and of `initialize`
// declarations, and the thread on which a Lean `main` runs. The functions of vorpa.h's
// sections on cells and programs are defined in init.cpp and exports.cpp.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorpa::runtime {

// True from process start until vorpa_end_initialization; IO.initializing reports it.
bool initializing();

// Clears the initializing flag.
void mark_end_initialization();

// Starts the task manager from LEAN_NUM_THREADS unless it runs already; safe to call again.
// Defined by the task manager; vorpa_end_initialization calls it.
void ensure_task_manager();

// Leading white space, an optional sign and decimal digits (saturating at the largest i64);
// anything after the digits is ignored and no digits give 0.
int64_t parse_env_integer(std::string_view text);

// The stack size of the runtime's threads (Lean's main, task workers, dedicated tasks):
// LEAN_STACK_SIZE_KB kibibytes rounded down to whole 4 KiB pages plus 128 KiB, or 1 GiB when
// that is unset or comes to 0. Read anew at each call.
size_t thread_stack_size();

}  // namespace vorpa::runtime

#pragma once

// What the shared wire code needs of the program that links it. The runtime library and the
// tool each define these functions once: the runtime with its internal panic and its UTF-8
// decoder, the tool with its own panic and text helpers.

#include <cstddef>
#include <cstdint>

namespace vorpa::wire {

// Ends the process (runtime) or the pipeline (tool) for a broken invariant. Never returns.
[[noreturn]] void panic(const char* message);

// Whether the bytes are well-formed UTF-8 throughout (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_utf8(const uint8_t* bytes, size_t count);

}  // namespace vorpa::wire

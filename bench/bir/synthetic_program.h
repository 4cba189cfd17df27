#pragma once

#include <cstddef>
#include <string>

namespace vorpa::bench {

// The CBOR of a Bridge IR program of about `target_bytes`, written as the worker writes it:
// many declarations whose bodies mix lets, reference counting, join points and nested cases,
// much like the compiled code of a real Lean project.
std::string synthetic_program(std::size_t target_bytes);

}  // namespace vorpa::bench

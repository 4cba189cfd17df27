#pragma once

#include <string_view>

namespace vorpa::builds {

// The C file that the LeanOracle build compiles beside the project's code, the same for every
// project: it makes Lean's inline allocation and reference-count operations linkable for the
// generated crate (`vrp_oracle_*`), and wraps a foreign pointer with its finaliser in a Lean
// external object.
extern const std::string_view kOracleShimSource;

}  // namespace vorpa::builds

#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bir/program.h"
#include "codegen/core/boundary.h"
#include "codegen/core/externs.h"
#include "driver/records/facade.h"
#include "driver/records/response.h"
#include "error/codegen_error.h"

// The rules that make a program's Boundary from the worker's analysis: which type
// declarations the host side reaches and their table entries, the exported functions with
// their wire signatures, the host operations with their callback slots and the async
// facilities. The boundary file's text is written from the result.
namespace vorpa::codegen::c {

// From a type declaration's Lean name to its index in the type table.
using TypeIndices = std::map<std::string, std::uint32_t, std::less<>>;

// The wire type of a facade type, or the first failure of a depth-first walk.
std::expected<wire::Type, error::CodegenError> facade_to_wire_type(const TypeIndices& indices,
                                                                   const driver::FacadeType& type);

// The result description of an exported function's facade result type.
std::expected<wire::Returns, error::CodegenError> export_returns(const TypeIndices& indices,
                                                                 const driver::FacadeType& result);

struct BoundaryInput {
    std::string_view id;                  // the program's C identifier
    std::string_view prefix;              // `id` and two underscores
    std::optional<std::string> run_main;  // the entry of `main`, when the program has one
    std::string_view lean_version;        // the toolchain's Lean version, for fingerprints
    const driver::Success& success;
    const bir::Program& program;
    const ExternResolution& resolution;
};

// The Boundary, or every problem found. Host operations and the type table stop at their
// first problem; exports, async facilities and host operations' signatures each add one
// error per failing item, in that order, and the walk goes on.
std::expected<Boundary, std::vector<error::CodegenError>> describe_boundary(
    const BoundaryInput& input);

}  // namespace vorpa::codegen::c

#pragma once

#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records/assurance.h"
#include "error/codegen_error.h"

// Fingerprints of assurance records. Each is the SHA-256 of a canonical text that begins
// with the scheme label and the Lean version (which stands for the toolchain's own
// constants), so documents of several packages can compare records by fingerprint alone.
// The workspace definitions that records use are digested first, a strongly connected
// component at a time, so mutually recursive definitions get stable digests.

namespace vorpa::codegen::assurance {

inline constexpr std::string_view kAssuranceLabel = "vorpa-assurance-1";

// From a definition's name to its digest (64 lowercase hexadecimal digits).
using DefinitionDigests = std::map<std::string, std::string, std::less<>>;

// The digest of every definition. A dependency that names no definition fails with
// "the definition {} uses {}, which the worker did not describe" before anything is
// digested. The graph walk keeps its stacks on the heap: chains of any length are fine.
std::expected<DefinitionDigests, error::CodegenError> component_digests(
    std::span<const driver::DefinitionRecord> definitions, std::string_view lean_version);

// The fingerprint of a record's material and of the digests of the definitions it uses, in
// the record's order. The first dependency without a digest fails with "a record uses {},
// which the worker did not describe".
std::expected<std::string, error::CodegenError> record_fingerprint(
    std::string_view material, std::span<const std::string> dependencies,
    const DefinitionDigests& digests, std::string_view lean_version);

}  // namespace vorpa::codegen::assurance

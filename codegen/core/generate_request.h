#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "codegen/core/assurance/document.h"
#include "codegen/core/boundary.h"
#include "codegen/core/generated_files.h"
#include "distribution/runtime_distribution.h"
#include "platform/json/writer.h"

// The one input of every generator. Built-in generators receive it in memory; a generator
// plug-in receives it as compact JSON on its standard input (protocol version 3).
namespace vorpa::codegen {

inline constexpr std::uint32_t kPluginProtocolVersion = 3;

struct ProgramInfo {
    std::string name;
    std::string lean_version;
    std::string lean_githash;  // the Lean commit
    std::uint32_t bir_version = 0;
    std::vector<std::string> root_modules;

    bool operator==(const ProgramInfo&) const = default;
};

// The package type that stands for a Lean type in an output's host language.
struct ExternType {
    std::string package;
    std::string name;

    bool operator==(const ExternType&) const = default;
};

// Texts by name, walked in ascending byte order of the name.
using TextMap = std::map<std::string, std::string, std::less<>>;
// Lean type name to its package type, in ascending byte order of the Lean name.
using ExternTypeMap = std::map<std::string, ExternType, std::less<>>;

// One output's request. The program's parts are shared by every output of a run and only
// lent here; the options and extern types are the output's own.
struct GenerateRequest {
    ProgramInfo program;
    const Boundary& boundary;
    const GeneratedFiles& program_files;  // the compiled C program's sources
    const distribution::RuntimeInfo& runtime;
    TextMap options;
    ExternTypeMap extern_types;
    const assurance::AssuranceDocument& assurance;

    // Appends the request's compact JSON: keys in the order above, after `protocol_version`.
    // Fails only for a text that is not UTF-8, which the request's sources never hold; what
    // was appended is then to be discarded.
    std::expected<void, platform::json::WriteError> write_json(std::string& out) const;
};

// The JSON objects of a runtime's description and of an extern-types map, as requests and
// generation keys carry them.
void write_runtime_json(platform::json::Writer& writer, const distribution::RuntimeInfo& runtime);
void write_extern_types_json(platform::json::Writer& writer, const ExternTypeMap& extern_types);

}  // namespace vorpa::codegen

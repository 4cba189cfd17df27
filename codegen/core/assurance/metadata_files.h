#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codegen/core/assurance/document.h"

// The metadata files of a generated Rust output: names.json, externs.json, sources.json and
// manifest.json. The Rust back end fills the records; each writer returns the whole file,
// pretty JSON like assurance.json with members in declaration order and a final line feed.
// Lists are written in the order given.

namespace vorpa::codegen::assurance {

// Which Rust item a Lean declaration became.
struct NameInfo {
    std::string lean_name;
    std::string kind;
    std::string rust_path;
    bool renamed = false;
};

// How a Lean extern is implemented.
struct ExternInfo {
    std::string declaration;
    std::string key;
    std::string resolution;
    std::string implementation;
    std::optional<std::string> lean_type;
    std::optional<std::string> source;  // the declaration's location as display text
};

// Where a declaration stands in the Lean sources.
struct SourceInfo {
    std::string lean_name;
    std::string file;
    std::optional<Position> start;
    std::optional<Position> end;
};

struct ExportInfo {
    std::string lean_name;
    std::string module;
    std::string rust_path;
    std::string lean_type;
    std::optional<std::string> source;
};

struct OutputManifest {
    std::string lean_version;
    std::string lean_githash;
    std::uint32_t bir_version = 0;
    std::string generator_version;
    std::uint32_t runtime_abi = 0;
    std::vector<std::string> modules;
    std::uint64_t declarations = 0;
    std::vector<ExportInfo> exports;
};

std::string metadata_json_names(std::span<const NameInfo> names);
std::string metadata_json_externs(std::span<const ExternInfo> externs);
std::string metadata_json_sources(std::span<const SourceInfo> sources);
std::string metadata_json_manifest(const OutputManifest& manifest);

}  // namespace vorpa::codegen::assurance

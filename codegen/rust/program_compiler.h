#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/generated_files.h"
#include "codegen/rust/meta_module.h"
#include "codegen/rust/shaping.h"
#include "driver/records/response.h"
#include "error/codegen_error.h"

// The Rust output of an analysis: one file per Lean module with its compiled declarations,
// the main file that includes them inside the module `__vrp` beside the runtime's export
// wrappers, the adapters of the application's externs and `__initialize`, followed by the
// typed facade of the exports, the opaque markers, the static metadata `__meta` and the entry
// functions; and the metadata files names.json, externs.json, sources.json, manifest.json and
// assurance.json. A Cargo build includes the main file; its only dependency is the runtime
// package `vorpa`. Nothing is written to disk; a compilation with errors gives every error
// and no files.
namespace vorpa::codegen::rust {

// The runtime ABI that generated Rust asserts with rt::assert_abi.
inline constexpr std::uint32_t kRuntimeAbiVersion = 2;

struct RustProgramInput {
    const driver::Success& success;
    const driver::WorkerToolchain& toolchain;
    std::string_view facade_namespace;  // the Lean namespace at the facade's root
    std::string_view program_name;      // names the main file "{}.rs"
    // Extern key to the Rust path of the application's implementation.
    const std::map<std::string, std::string>& rust_externs;
    std::string_view project_root;  // against which source paths are shown
    const ShapingOptions& shaping;
    // Lean module name to its source text, when the crate embeds its sources.
    const std::optional<ModuleSources>& embedded_sources;
    // Mode LeanOracle: the crate binds the native code that Lean compiled, and has no module
    // files.
    bool lean_oracle = false;
    // Where entries of `rust_externs` were written (extern key to a message's subject), for
    // those that vorpa.toml gave rather than the build script.
    std::map<std::string, std::string> rust_extern_origins = {};
};

// Recurses as deeply as the program's bodies nest: run it on the pipeline thread.
std::expected<GeneratedFiles, std::vector<error::CodegenError>> compile_rust_program(
    const RustProgramInput& input);

}  // namespace vorpa::codegen::rust

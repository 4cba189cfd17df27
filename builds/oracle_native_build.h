#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builds/rust_build_records.h"
#include "driver/analysis.h"
#include "driver/build_context.h"
#include "driver/project.h"
#include "error/error.h"
#include "platform/process.h"

// The native build of mode LeanOracle: Lake writes the C code of the project's modules, the
// toolchain's `leanc` compiles it with the shim, `llvm-ar` packs the objects into one static
// library below the work directory, `leanc --print-ldflags` gives the Cargo link lines, and
// the Rust program compiler writes the crate that binds it all.
namespace vorpa::builds {

// The inputs that the cached Rust build prepared for the Rust program compiler.
struct OracleCompilerInputs {
    std::string_view facade_namespace;
    const ShapingOptions& shaping;
    const std::optional<ModuleSources>& module_sources;
};

// Runs on the calling thread (a pipeline thread); child processes run one at a time. Leaves
// the objects directory (`oracle-objects` in the project's work directory) behind.
error::Result<RustOutputs> oracle_native_build(const Builder& builder,
                                               const driver::LeanProject& project,
                                               const driver::BuildContext& context,
                                               const driver::Analysis& analysis,
                                               const OracleCompilerInputs& inputs);

// The child's standard output; a child that cannot start is Io "cannot run {label}", one
// that fails is CommandFailed with its standard output followed by its standard error.
error::Result<std::string> run_labelled_command(const platform::Command& command,
                                                std::string_view label);

// The Cargo lines that link the archive and Lean's runtime.
error::Result<std::vector<std::string>> oracle_link_directives(
    const std::filesystem::path& leanc, const std::filesystem::path& toolchain_directory,
    const std::filesystem::path& native_directory, std::string_view library_name);

// The toolchain's executable of a tool name, in its bin directory. Whether it exists shows
// when it runs.
std::filesystem::path toolchain_tool_path(const std::filesystem::path& toolchain_directory,
                                          std::string_view name);

}  // namespace vorpa::builds

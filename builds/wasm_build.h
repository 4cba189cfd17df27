#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "codegen/core/boundary.h"
#include "codegen/core/generated_files.h"
#include "error/error.h"

// program.wasm of a TypeScript binding: the compiled C program linked with the runtime for
// wasm32-wasip1 by a wasi-sdk's clang, as a WebAssembly reactor that exports the program's
// entry points and the runtime functions the support package vorpa-ts calls.
namespace vorpa::builds {

// The module's exports, in order: the boundary's functions, its types, set_host_extern and
// initialize symbols, run_main when the program has one, then the runtime's.
std::vector<std::string> wasm_export_names(const codegen::Boundary& boundary);

// The arguments of the link after the compiler: target, system root, options, the sources
// (".c" files of the program, in path order) and the runtime library, the output and one
// "-Wl,--export=" per export.
std::vector<std::string> wasm_link_arguments(const std::filesystem::path& sdk,
                                             const std::filesystem::path& source_dir,
                                             const std::vector<std::filesystem::path>& sources,
                                             const std::filesystem::path& runtime_library,
                                             const std::filesystem::path& output,
                                             const codegen::Boundary& boundary);

// Writes the program's files into `work_dir`/wasm-src (cleared first), links them with
// `runtime_dir`/lib/libvorpa.a into `work_dir`/program.wasm with `sdk`'s clang, and returns
// the module's bytes with the program's identity (wasm_identity.h).
error::Result<std::string> build_wasm(const codegen::GeneratedFiles& program_files,
                                      const codegen::Boundary& boundary,
                                      const std::filesystem::path& runtime_dir,
                                      const std::filesystem::path& sdk,
                                      const std::filesystem::path& work_dir);

}  // namespace vorpa::builds

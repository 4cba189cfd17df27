#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/generated_files.h"
#include "error/codegen_error.h"

namespace vorpa::codegen {

// A built-in host-binding generator. Generators hold no state: each exists once, as a
// static instance that the registry lends out.
class Generator {
  public:
    // The registry name: the language name that outputs give.
    virtual std::string_view name() const = 0;
    // The output's files, or every problem found (never an empty list).
    virtual std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate(
        const GenerateRequest& request) const = 0;
    // The checks of an output's options that need no program: option names and values, and
    // the package names and versions they give, so that a mistake is named before the Lean
    // build. `generate` runs them again, with the checks of what it derives from the program.
    virtual std::expected<void, error::CodegenError> check_options(
        const TextMap& options) const = 0;
    // Whether the output runs the program as WebAssembly: compiled for wasm32-wasip1, with a
    // program.wasm that each machine links for itself (`vorpa generate --link`).
    virtual bool runs_as_wasm() const { return false; }

  protected:
    Generator() = default;
    ~Generator() = default;
};

}  // namespace vorpa::codegen

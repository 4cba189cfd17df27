#pragma once

#include <expected>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/generated_files.h"
#include "error/codegen_error.h"

namespace vorpa::codegen {

// A built-in host-binding generator: its registry name and the functions that make its
// outputs. Generators hold no state: each exists once, as a constant that the registry lends
// out.
class Generator {
  public:
    using Generate = std::expected<GeneratedFiles, std::vector<error::CodegenError>> (*)(
        const GenerateRequest& request);
    using CheckOptions = std::expected<void, error::CodegenError> (*)(const TextMap& options);

    constexpr Generator(std::string_view name, Generate generate, CheckOptions check_options,
                        bool runs_as_wasm = false)
        : name_(name),
          generate_(generate),
          check_options_(check_options),
          runs_as_wasm_(runs_as_wasm) {}

    // The registry name: the language name that outputs give.
    std::string_view name() const { return name_; }
    // The output's files, or every problem found (never an empty list).
    std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate(
        const GenerateRequest& request) const {
        return generate_(request);
    }
    // The checks of an output's options that need no program: option names and values, and
    // the package names and versions they give, so that a mistake is named before the Lean
    // build. `generate` runs them again, with the checks of what it derives from the program.
    std::expected<void, error::CodegenError> check_options(const TextMap& options) const {
        return check_options_(options);
    }
    // Whether the output runs the program as WebAssembly: compiled for wasm32-wasip1, with a
    // program.wasm that each machine links for itself (`vorpa generate --link`).
    bool runs_as_wasm() const { return runs_as_wasm_; }

  private:
    std::string_view name_;
    Generate generate_;
    CheckOptions check_options_;
    bool runs_as_wasm_;
};

// The options check of a generator whose reader of the options gives a value that the
// check does not need (whether `embed` is on, the accepted options).
template <auto read>
std::expected<void, error::CodegenError> options_check(const TextMap& options) {
    if (auto read_options = read(options); !read_options)
        return std::unexpected(std::move(read_options).error());
    return {};
}

}  // namespace vorpa::codegen

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codegen/core/generate_request.h"
#include "config/lean_options.h"
#include "config/project_file.h"
#include "distribution/runtime_distribution.h"

namespace vorpa::cli {

// Everything that decides the contents of one generated output besides the project itself.
struct GenerationKeyInputs {
    std::string_view language;
    std::string_view generator;  // the generator choice's label
    const codegen::TextMap& options;
    const codegen::ExternTypeMap& extern_types;
    const distribution::RuntimeInfo& runtime;
    const std::optional<std::string>& distribution_digest;  // none for the release
    const config::LeanOptions& lean;
    const config::AssurancePolicy& assurance;
    const std::optional<std::string>& wasi_sdk;  // only for "ts" when it is built
};

// The compact JSON key document whose build key is the output's generation key.
std::string generation_key_document(const GenerationKeyInputs& inputs);

// The labels of generator choices: "builtin {version}" and "plugin {path} {sha256}".
std::string builtin_generator_label();
std::string plugin_generator_label(const std::filesystem::path& plugin, std::string_view sha256);

// Whether the output directory holds a record of this very key and is still current: its
// recorded inputs and files are unchanged.
bool output_is_up_to_date(const std::filesystem::path& output_dir,
                          const std::filesystem::path& project_root, std::string_view key);

}  // namespace vorpa::cli

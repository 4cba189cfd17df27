#pragma once

#include <filesystem>
#include <string_view>

#include "codegen/core/generate_request.h"
#include "codegen/core/generated_files.h"
#include "driver/error.h"

// External generators: the program `vorpa-gen-<language>` reads one generate request as
// compact JSON on its standard input and answers with one response on its standard output.
// Every failure is a PluginFailed error; nothing is printed here.
namespace vorpa::cli {

// The first `vorpa-gen-<language>` on PATH that is not a directory, joined as found (an
// empty entry, the current directory, gives the bare file name). The language must follow
// the configuration's generator-name rule, as it becomes part of a program path.
driver::Result<std::filesystem::path> find_generator_plugin(std::string_view language);

// Runs the plug-in found by `find_generator_plugin` with the request and returns the files
// of its response. The plug-in's error output is shown only when it fails.
driver::Result<codegen::GeneratedFiles> run_generator_plugin(
    const std::filesystem::path& plugin, const codegen::GenerateRequest& request);

}  // namespace vorpa::cli

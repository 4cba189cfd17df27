#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "codegen/core/generate_request.h"
#include "codegen/core/generated_files.h"
#include "error/error.h"

// External generators: the program `vorpa-gen-<language>` reads one generate request as
// compact JSON on its standard input and answers with one response on its standard output.
// Every failure is a PluginFailed error; nothing is printed here.
namespace vorpa::cli {

// The first `vorpa-gen-<language>` on PATH that is not a directory, joined as found (an
// empty entry, the current directory, gives the bare file name). The language must follow
// the configuration's generator-name rule, as it becomes part of a program path.
error::Result<std::filesystem::path> find_generator_plugin(std::string_view language);

// What a plug-in may write on each of its standard output and error: far above any real
// response (a generated package of a large program is a few MiB), and low enough that a
// plug-in writing without end meets it long before the machine's memory runs out.
inline constexpr std::size_t kMaxPluginOutput = std::size_t{256} << 20;

// Runs the plug-in found by `find_generator_plugin` with the request and returns the files
// of its response, refusing two files that one file system would hold as one (their paths
// differ only in letter case or Unicode normalisation, or one is the other's directory). The
// plug-in's error output is shown only when it fails. There is no time
// limit, but once the plug-in has ended, its streams are read only while they deliver: a
// process it left in the background that holds them open is not waited for.
error::Result<codegen::GeneratedFiles> run_generator_plugin(
    const std::filesystem::path& plugin, const codegen::GenerateRequest& request);

namespace detail {
// `run_generator_plugin` with another output cap, for tests.
error::Result<codegen::GeneratedFiles> run_generator_plugin(const std::filesystem::path& plugin,
                                                            const codegen::GenerateRequest& request,
                                                            std::size_t max_output);
}  // namespace detail

}  // namespace vorpa::cli

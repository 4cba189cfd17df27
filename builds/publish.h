#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "codegen/core/generated_files.h"
#include "driver/build_record.h"
#include "error/error.h"

namespace vorpa::builds {

// A generated file's relative path with its "." components dropped, or nothing when the path
// could leave the output directory (empty, absolute, with an empty component or a "..") or
// would not name the file it says (a control character, NUL included).
std::optional<std::string> output_relative_path(std::string_view key);

// The refusal that publishing gives a map of generated files before writing any of them: a
// key that breaks the path rule above, a name longer than a file name may be, or empty
// contents.
error::Result<void> check_generated_files(const codegen::GeneratedFiles& files);

// Writes a whole output: the files and platform products go into a staging directory beside
// the output directory, the record (a copy of `record`, completed with their digests) last,
// and the staging directory then takes the output directory's place. An existing directory
// is replaced only as check_output_replaceable allows, for the record's language. A file whose
// path would be longer than a path may be is refused before anything is written; on any
// failure the staging directory is removed. SIGINT and SIGTERM wait until it is done.
error::Result<void> publish_outputs(const std::filesystem::path& output_dir,
                                    const codegen::GeneratedFiles& files,
                                    const codegen::GeneratedFiles& products,
                                    const driver::BuildInfo& record);

// Links platform products into a published output, each through a temporary file renamed
// over its target; the record is left as it is.
error::Result<void> publish_platform_products(const std::filesystem::path& output_dir,
                                              const codegen::GeneratedFiles& products);

namespace detail {
// `publish_outputs` with a step run after the previous output was moved aside and before the
// staging directory is renamed into place, so tests can fail that rename.
error::Result<void> publish_outputs(const std::filesystem::path& output_dir,
                                    const codegen::GeneratedFiles& files,
                                    const codegen::GeneratedFiles& products,
                                    const driver::BuildInfo& record,
                                    const std::function<void()>& between_renames);
}  // namespace detail

}  // namespace vorpa::builds

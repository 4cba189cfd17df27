#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "codegen/core/generated_files.h"
#include "driver/analysis.h"
#include "error/error.h"

// `vorpa rust NAME`: the generated Rust of a compiled declaration, and, for an exported
// function, its facade function.
namespace vorpa::cli {

error::Result<void> rust_report(const driver::Analysis& analysis,
                                const codegen::GeneratedFiles& files, std::string_view name,
                                std::string_view program_name, std::ostream& out);

// The text of the function `path` ("module::...::function") among the nested `pub mod`
// blocks of a generated Rust source, with its doc and attribute lines; nothing when absent.
std::optional<std::string> rust_function_source(std::string_view source, std::string_view path);

}  // namespace vorpa::cli

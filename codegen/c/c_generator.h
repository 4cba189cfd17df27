#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/generated_files.h"
#include "codegen/core/generator.h"
#include "codegen/core/source_writer.h"
#include "error/codegen_error.h"

// The built-in generator "c": the C program, the C host API over it and a CMakeLists.txt that
// builds them as one library linked to the runtime, inside the host's CMake build (`embed`)
// or as a project of its own that finds a local or a released runtime.
namespace vorpa::codegen::c {

std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate_c(
    const GenerateRequest& request);

// The text as one CMake quoted argument: "\", '"', "$" and ";" escaped with "\".
std::string cmake_quote(std::string_view text);

// Appends the library part of CMakeLists.txt: the program's sources and the host API's.
void write_c_api_cmake(SourceWriter& writer, const GenerateRequest& request);

// The registry's "c" generator.
extern const Generator kCGenerator;

}  // namespace vorpa::codegen::c

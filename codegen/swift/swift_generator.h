#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/generated_files.h"
#include "codegen/core/generator.h"
#include "error/codegen_error.h"

// The built-in generator "swift": a Swift package of two targets, a C target with the compiled
// program, vorpa.h, the C host API and the header of the entry points, and a Swift target whose
// one file wraps the entry points in typed Swift over the support package VorpaKit. With
// `embed` the targets go into the host's package, without a manifest.
namespace vorpa::codegen::swift {

std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate_swift(
    const GenerateRequest& request);

// Whether the text can name the Swift module: ASCII letters and digits, an uppercase first
// letter, and no reserved word.
bool is_swift_module_name(std::string_view text);

// The registry's "swift" generator.
extern const Generator kSwiftGenerator;

}  // namespace vorpa::codegen::swift

#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/generated_files.h"
#include "codegen/core/generator.h"
#include "error/codegen_error.h"

// The built-in generator "ts": an npm package, written as an ECMAScript module, through which
// JavaScript and TypeScript call the compiled program running in WebAssembly: index.js,
// index.d.ts and, unless the binding is part of the host's own package (`embed`),
// package.json. The command adds assurance.json and links program.wasm beside them.
namespace vorpa::codegen::ts {

std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate_ts(
    const GenerateRequest& request);

// What npm accepts as a package name: 1 to 214 bytes, one part or "@scope/part", each part of
// lowercase ASCII letters, digits and "-", ".", "_", "~", not starting with "_" or "."; not
// node_modules or favicon.ico.
bool is_npm_package_name(std::string_view name);

std::string ts_package_json(const GenerateRequest& request, std::string_view package,
                            std::string_view version);

// The registry's "ts" generator.
extern const Generator kTsGenerator;

}  // namespace vorpa::codegen::ts

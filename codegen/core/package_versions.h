#pragma once

#include <string>
#include <string_view>

#include "codegen/core/generate_request.h"
#include "codegen/core/generated_files.h"

// The version rules of the package tools that generated packages are handed to: a version
// that the tool would refuse is refused when the option is read, not after a build.
namespace vorpa::codegen {

// A version that Python's packaging accepts (PEP 440, in the spellings it normalises: any
// case, a leading "v", "-", "_" or "." between the parts), as pip and the build backends read
// `version` of pyproject.toml. Surrounding blanks are not taken.
bool is_pep440_version(std::string_view text);

// A version that npm accepts as the `version` of package.json: SemVer 2.0.0 ("1.2.3",
// "1.2.3-rc.1+build.5"), a leading "v" allowed, at most 256 bytes, each number of
// "major.minor.patch" at most 2^53 - 1. Surrounding blanks are not taken.
bool is_npm_version(std::string_view text);

// The default version of a package of its own: 0.1.0 with a local label (build metadata to
// npm) of 12 hexadecimal digits that changes whenever the package's contents, the compiled
// program, the runtime or the support package it depends on (`support`) do. pip and npm take a
// package of an unchanged version as installed already: a regenerated package must not be one.
std::string content_version(const GenerateRequest& request, std::string_view support,
                            const GeneratedFiles& sources);

}  // namespace vorpa::codegen

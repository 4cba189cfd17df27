#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "distribution/runtime_distribution.h"

// What stands between a generated Go package and a build of it: the support module, which Go
// cannot find by itself, and cgo, without which nothing of the package compiles.
namespace vorpa::codegen::go {

// The file name and text of the package's file for builds without cgo: the one file Go then
// compiles, which stops the build with an identifier that says what is missing.
inline constexpr std::string_view kCgoGuardSuffix = "_cgo_required.go";
std::string go_cgo_guard_file(std::string_view package);

// The command that points a Go module at the support module of release `version` in the
// directory `module_dir`, a word of a shell line: "go mod edit -require=vorpa@v1.108.38
// -replace=vorpa=DIST/go".
std::string go_mod_edit_command(std::string_view version, std::string_view module_dir);

// That command for the support module of a local distribution, by its absolute path; none for a
// release's archives, whose module lies where they are installed.
std::optional<std::string> go_module_setup_command(const distribution::RuntimeInfo& runtime);

}  // namespace vorpa::codegen::go

#pragma once

#include <string>
#include <string_view>

#include "codegen/core/generate_request.h"

// The files of a generated Swift package besides its Swift source: the package manifest and
// the header through which the Swift target sees the program's entry points.
namespace vorpa::codegen::swift {

// The public Git repository of the support package, which the manifest of a package generated
// with a released runtime depends on at the runtime's version.
inline constexpr std::string_view kSupportPackageUrl =
    "https://github.com/vorpa-lang/vorpa-swift.git";

// Package.swift: the Swift target `module` and the C target `c_target`, over VorpaKit from the
// request's runtime distribution.
std::string swift_package_manifest(const GenerateRequest& request, std::string_view module,
                                   std::string_view c_target);

// <id>_entries.h: the type table, the host-extern installer, every entry point and `main`.
std::string swift_entries_header(const GenerateRequest& request);

}  // namespace vorpa::codegen::swift

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "driver/toolchain.h"

namespace vorpa::driver::test {

// A manifest as Lake writes one, with members the tool skips around the ones it reads.
std::string lake_manifest(std::string_view name, std::string_view packages = "[]");

// Writes a Lake project into `directory` (created when missing): the stand-in pin in
// lean-toolchain, a lakefile.toml and the given lake-manifest.json. Returns the directory.
std::filesystem::path write_lake_project(const std::filesystem::path& directory,
                                         std::string_view manifest);

// The stand-in toolchain that StandinEnvironment::install_toolchain put in place.
Toolchain standin_toolchain();

// The same toolchain as a record made without running `lean`, with the commit and sysroot
// identity a test needs to fix.
Toolchain standin_toolchain_record(const std::filesystem::path& directory,
                                   std::string_view lean_githash,
                                   std::string_view sysroot_identity = "");

// The framed digest of the fields under the label, computed by python3 and b3sum rather than
// by the tool's own digest code. A field "u32:N" is N as four little-endian bytes; any other
// field is its bytes.
std::string framed_digest_oracle(std::string_view label, const std::vector<std::string>& fields);

// b3sum's digest of a file.
std::string b3sum_file(const std::filesystem::path& path);

}  // namespace vorpa::driver::test

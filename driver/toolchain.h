#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.h"

namespace vorpa::driver {

// The Lean toolchains this tool can build with; messages list all of them.
inline constexpr std::string_view kSupportedToolchains[] = {"leanprover/lean4:v4.34.1"};

// A resolved Lean toolchain.
struct Toolchain {
    std::string name;                 // the pin it was resolved for
    std::filesystem::path directory;  // canonical; the Lean sysroot
    std::filesystem::path lean;       // directory/bin/lean
    std::filesystem::path lake;       // directory/bin/lake
    std::string lean_version;         // as `lean --version` reports it, e.g. 4.34.1
    std::string lean_githash;         // the commit `lean --version` reports
    std::string sysroot_identity;     // 64 hex digits over the installed files' metadata

    bool operator==(const Toolchain&) const = default;
};

// The toolchain name pinned in the project's lean-toolchain file, white space around it
// ignored; it must be one of the supported toolchains.
error::Result<std::string> read_toolchain_pin(const std::filesystem::path& project_root);

// The same for the bytes of such a file, named `shown` in messages.
error::Result<std::string> parse_toolchain_pin(std::string_view bytes, const std::string& shown);

// Finds the toolchain for a pin that read_toolchain_pin or resolve_supported_toolchain
// accepted: in `directory` when given, else in elan's home (ELAN_HOME, else ~/.elan). When it
// is missing and `install` is set (and no directory was given), `elan toolchain install`
// adds it first; builds never install on their own. Checks the version that its `lean`
// reports against the pin.
error::Result<Toolchain> resolve_toolchain(std::string_view pin,
                                           const std::optional<std::filesystem::path>& directory,
                                           bool install);

// resolve_toolchain for a name that must be a supported toolchain, byte for byte.
error::Result<Toolchain> resolve_supported_toolchain(
    std::string_view name, const std::optional<std::filesystem::path>& directory, bool install);

// The directory elan installs a toolchain into, below its "toolchains" directory:
// leanprover/lean4:v4.34.1 gives leanprover--lean4---v4.34.1.
std::string toolchain_dir_name(std::string_view pin);

struct LeanVersion {
    std::string version;
    std::string commit;

    bool operator==(const LeanVersion&) const = default;
};

// Reads the first line of `lean --version`, "Lean (version 4.34.1, <platform>, commit <hash>,
// Release)"; nothing when the text does not have that form. Either part may be empty.
std::optional<LeanVersion> parse_lean_version(std::string_view text);

// A digest of the names, sizes and modification times of the files directly in the
// toolchain's bin, lib/lean and lib directories (contents are never read), so that
// reinstalling or patching the toolchain invalidates what was built with it.
std::string sysroot_identity(const std::filesystem::path& directory);

}  // namespace vorpa::driver

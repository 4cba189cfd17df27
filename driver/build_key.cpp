/*
 * Derives the build key by feeding a fixed sequence of fields into a framed digest and returning
 * its hex form. The fields are the toolchain pin, the toolchain and tool versions, the worker, the
 * target, the project, its configuration files, the caller's configuration and the executable's
 * own digest. That executable digest is computed once per process and cached, a failure included.
 */
#include "driver/build_key.h"

#include "driver/config_digests.h"
#include "driver/paths.h"
#include "driver/versions.h"
#include "error/try.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "vorpa/build_constants.h"

namespace vorpa::driver {
namespace {

// The bytes of the running executable, so that a rebuilt tool never reuses outputs.
error::Result<std::string> read_executable_digest() {
    std::error_code error;
    // The /proc/self/exe link exists only on Linux; its target is the path of the running image.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected(
            error::DriverError::io("cannot locate the running generator", error));
    const auto bytes = platform::read_file(executable);
    if (!bytes) {
        return std::unexpected(
            error::DriverError::io("cannot read " + display(executable), bytes.error()));
    }
    return platform::blake3_hex(*bytes);
}

// Read once a process: the image that runs does not change while it runs, and every output's
// key needs it.
const error::Result<std::string>& executable_digest() {
    // A function-local static is initialised once, even with concurrent callers. A failed read is
    // cached too, so every later build_key in the process returns the same error.
    static const error::Result<std::string> digest = read_executable_digest();
    return digest;
}

}  // namespace

error::Result<std::string> build_key(const LeanProject& project, const BuildContext& context,
                                     std::string_view configuration) {
    // The pin is read from disk on every call, so editing it between builds changes the key.
    VORPA_TRY_ASSIGN(pin, read_toolchain_pin(project.root));

    platform::FramedDigest digest("build-key");
    // The order of these fields is part of the key: reordering, adding or removing one changes
    // every key, and no stored output then matches.
    digest.field(pin)
        .field(project.toolchain.lean_version)
        .field(project.toolchain.lean_githash)
        .field(project.toolchain.sysroot_identity)
        .field_u32(kBirVersion)
        .field_u32(kAdapterVersion)
        .field(kVersion)
        .field_u32(kRuntimeAbiVersion)
        .field(project.worker_identity)
        .field(context.host)
        .field(context.target)
        .field_u32(context.pointer_width)
        .field(context.endian == Endian::Little ? "little" : "big")
        .field(project.project_path)
        .field(project.name);

    VORPA_TRY_ASSIGN(files, project_config_digests(project.root));
    // Each configuration file is entered as its root-relative path followed by its digest, in the
    // order project_config_digests returns them.
    for (const ConfigDigest& file : files) {
        digest.field(relative_path(project.root, file.path)).field(file.digest);
    }
    digest.field(configuration);

    const auto& executable = executable_digest();
    // The cached error is copied out, not moved, because the cache must keep it for later calls.
    if (!executable) return std::unexpected(executable.error());
    digest.field(*executable);
    return digest.finish_hex();
}

}  // namespace vorpa::driver

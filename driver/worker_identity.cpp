/*
 * Hashes the toolchain's Lean version, commit and sysroot identity, the host triple and this
 * tool's three version numbers into one framed digest named "worker", then every source's path and
 * text.
 */
#include "driver/worker_identity.h"

#include "driver/versions.h"
#include "platform/digest.h"

namespace vorpa::driver {

std::string worker_identity(const Toolchain& toolchain, std::string_view host_triple,
                            std::span<const WorkerSource> sources) {
    platform::FramedDigest digest("worker");
    digest.field(toolchain.lean_version)
        .field(toolchain.lean_githash)
        .field(toolchain.sysroot_identity)
        .field(host_triple)
        .field_u32(kAdapterVersion)
        .field_u32(kProtocolVersion)
        .field_u32(kBirVersion);
    // Sources are hashed in the order given, so reordering them yields a different identity.
    for (const WorkerSource& source : sources)
        digest.field(source.path).field(source.text);
    return digest.finish_hex();
}

}  // namespace vorpa::driver

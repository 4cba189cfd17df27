#pragma once

#include <span>
#include <string>
#include <string_view>

#include "driver/toolchain.h"

namespace vorpa::driver {

// One file of the Lean worker's project, as the tool carries it.
struct WorkerSource {
    std::string_view path;  // relative, "/"-separated
    std::string_view text;
};

// The worker's sources in their fixed order, embedded byte for byte from driver/worker-src
// when the tool is built.
std::span<const WorkerSource> worker_sources();

// The identity of a worker build, 64 lowercase hex digits: a digest of the toolchain's Lean
// version, commit and sysroot identity, the host triple, the adapter, protocol and Bridge IR
// versions, and every source's path and text, in order. Any change to one of them names a
// different build. Touches no file.
std::string worker_identity(const Toolchain& toolchain, std::string_view host_triple,
                            std::span<const WorkerSource> sources = worker_sources());

}  // namespace vorpa::driver

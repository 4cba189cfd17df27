#pragma once

#include "config/lean_options.h"
#include "config/project_file.h"
#include "config/rust_options.h"

namespace vorpa::config {

// The settings of the driver's cached Rust build: copies of `[lean]`, `[rust]` and
// `[assurance]`, in this order.
struct BuildSettings {
    LeanOptions lean;
    RustOptions rust;
    AssurancePolicy assurance;

    bool operator==(const BuildSettings&) const = default;
};

// The build settings of a loaded configuration: every field of the three tables copied.
inline BuildSettings make_build_settings(const ProjectFile& file) {
    return BuildSettings{file.lean, file.rust, file.assurance};
}

}  // namespace vorpa::config

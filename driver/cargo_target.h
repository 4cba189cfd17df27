#pragma once

#include <cstdint>
#include <string>

#include "driver/build_context.h"
#include "error/error.h"

// The target that Cargo builds a crate for, as its build script's environment tells it.
namespace vorpa::driver {

struct CargoTarget {
    std::string triple;               // TARGET
    std::uint32_t pointer_width = 0;  // CARGO_CFG_TARGET_POINTER_WIDTH
    Endian endian = Endian::Little;   // CARGO_CFG_TARGET_ENDIAN

    bool operator==(const CargoTarget&) const = default;
};

// Reads TARGET, CARGO_CFG_TARGET_POINTER_WIDTH and CARGO_CFG_TARGET_ENDIAN; a missing or
// malformed one is an Environment error naming it.
error::Result<CargoTarget> target_from_cargo_env();

}  // namespace vorpa::driver

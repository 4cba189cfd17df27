#pragma once

#include <string>
#include <utility>

#include "error/error.h"

namespace vorpa::cli {

// A command line or setting that names something unusable.
inline error::DriverError invalid(std::string message) {
    return error::DriverError::InvalidConfiguration{std::move(message)};
}

}  // namespace vorpa::cli

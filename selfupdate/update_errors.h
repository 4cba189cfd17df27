#pragma once

#include <string>
#include <utility>

#include "error/error.h"

namespace vorpa::selfupdate {

// The two ways an update fails: no update can be had, or what was found is not to be trusted.
inline error::DriverError unavailable(std::string message) {
    return error::DriverError::UpdateUnavailable{std::move(message)};
}

inline error::DriverError untrusted(std::string message) {
    return error::DriverError::UpdateUntrusted{std::move(message)};
}

}  // namespace vorpa::selfupdate

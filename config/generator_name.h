#pragma once

#include <string_view>

#include "error/error.h"

namespace vorpa::config {

// Every generator name, built in or plug-in, is lowercase ASCII letters, digits and `-`,
// starting with a letter: it becomes part of an option name and of `vorpa-gen-<name>`.
error::Result<void> check_generator_name(std::string_view name);

}  // namespace vorpa::config

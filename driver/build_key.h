#pragma once

#include <string>
#include <string_view>

#include "driver/build_context.h"
#include "driver/project.h"
#include "error/error.h"

namespace vorpa::driver {

// The digest of everything that decides a generated output, 64 lowercase hex digits: the
// toolchain pin (read afresh), the toolchain, the tool's versions, the worker, the target,
// the project's place and name, its configuration files, the caller's configuration text
// and the running executable's bytes. Nothing of it is cached between calls.
error::Result<std::string> build_key(const LeanProject& project, const BuildContext& context,
                                     std::string_view configuration);

}  // namespace vorpa::driver

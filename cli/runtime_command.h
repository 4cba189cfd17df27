#pragma once

#include <iosfwd>

#include "cli/command_line.h"
#include "distribution/https_client.h"
#include "error/error.h"

namespace vorpa::cli {

// `vorpa runtime fetch|path|verify [--target TRIPLE]`: prints the target's directory in the
// runtime cache. Needs no configuration; a development build has no runtime to fetch.
error::Result<void> run_runtime_command(const RuntimeCommand& command,
                                        const distribution::HttpsClient& client, std::ostream& out);

}  // namespace vorpa::cli

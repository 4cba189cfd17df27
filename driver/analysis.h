#pragma once

#include <vector>

#include "config/lean_options.h"
#include "driver/build_context.h"
#include "driver/project.h"
#include "driver/records/response.h"
#include "driver/worker_cache.h"
#include "error/diagnostic.h"
#include "error/error.h"

namespace vorpa::driver {

// What the worker learned of a project: made once per command and target, then only read,
// by every generator of the run. It holds a whole program and recurses as deeply: make,
// compare and drop it on the pipeline thread.
struct Analysis {
    Success success;
    WorkerToolchain toolchain;            // what the worker ran on
    std::vector<error::Diagnostic> diagnostics;  // the response's, in the worker's order

    bool operator==(const Analysis&) const = default;
};

// The worker for the project's toolchain, built or taken from the cache: what `prepare`
// and `setup` need without analysing anything.
error::Result<Worker> prepare_worker(const LeanProject& project, const BuildContext& context);

// Analyses the project: ensures the worker (first, so a worker that cannot be built is
// reported even for a project that Lake cannot build), builds the project with
// `lake build --no-cache`, then runs the worker with one request under the `[lean]`
// limits. A response whose outcome is a failure becomes WorkerFailed with its diagnostics;
// every other error is the failing step's own.
error::Result<Analysis> analyze_project(const config::LeanOptions& settings,
                                        const LeanProject& project, const BuildContext& context);

// The Codegen error of code generation for an analysed program: its Bridge IR version and
// "v" with its Lean version beside the generator's errors.
error::DriverError codegen_failure(const Analysis& analysis,
                                   std::vector<error::CodegenError> errors);

}  // namespace vorpa::driver

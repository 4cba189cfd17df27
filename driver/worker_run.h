#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "driver/records/response.h"
#include "driver/toolchain.h"
#include "driver/worker_cache.h"
#include "driver/worker_request.h"
#include "error/error.h"

namespace vorpa::driver {

// How one worker run is limited and placed. A limit that is not set is not imposed.
struct WorkerOptions {
    std::optional<std::uint64_t> memory_limit;  // bytes of address space, each process
    std::optional<std::uint64_t> cpu_limit;     // seconds of CPU time, each process
    std::optional<std::uint64_t> timeout;       // seconds of wall-clock time for the run
    std::filesystem::path project_root;         // where `lake env` and the worker run
    std::filesystem::path scratch_root;         // where the run's scratch directory is made
    bool hermetic = false;

    bool operator==(const WorkerOptions&) const = default;
};

// The configured CPU and memory limits as "CPU time {} s, memory {} bytes" (either part
// alone when only it is set); nothing without them. The timeout is not a resource limit.
std::optional<std::string> describe_worker_limits(const WorkerOptions& options);

// Runs the worker once in a scratch directory of its own: writes the request frame, reads
// the project's environment from `lake env`, starts the worker in that environment in a
// process group of its own under the limits, and reads and checks its response frame. The
// scratch directory and every process the worker started are gone when it returns. The
// response recurses as deeply as its program: run on the pipeline thread.
error::Result<Response> run_worker(const Worker& worker, const Toolchain& toolchain,
                                   const Request& request, const WorkerOptions& options);

}  // namespace vorpa::driver

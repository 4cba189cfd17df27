#include "driver/worker_run.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "driver/scratch_directory.h"
#include "driver/versions.h"
#include "driver/worker_environment.h"
#include "driver/worker_frame.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vorpa::driver {
namespace {

// Beyond this the steady clock cannot count: such a timeout never passes.
constexpr std::uint64_t kLongestTimeout = std::uint64_t{100} * 365 * 24 * 3600;

// Lake's view of the project's environment.
error::Result<std::vector<LakeEnvPair>> read_lake_env(const Toolchain& toolchain,
                                                      const WorkerOptions& options) {
    platform::Command lake(toolchain.lake);
    lake.arg("env").current_dir(options.project_root);
    worker_environment(lake, options.hermetic);
    const auto ran = platform::run(lake);
    if (!ran) return std::unexpected(error::DriverError::io("cannot run `lake env`", ran.error()));
    if (!ran->status.success()) {
        return std::unexpected(error::DriverError::CommandFailed{
            "lake env", ran->status.text(),
            platform::utf8_lossy(ran->out) + platform::utf8_lossy(ran->err)});
    }
    if (!platform::is_utf8(ran->out)) {
        return std::unexpected(
            error::DriverError::Environment{"`lake env` printed non-UTF-8 output"});
    }
    return collect_lake_env(ran->out);
}

// The worker ran out of CPU time: the kernel sends SIGXCPU at the limit and SIGKILL a second
// later to a process that survived it. Each process of the group has the limit to itself
// and counts user and system time, where a job-wide limit would count the user time of all
// of them together: a worker that spreads its work over processes can use more in all.
bool ended_by_cpu_limit(const platform::ProcessOutput& done, const WorkerOptions& options) {
    if (!options.cpu_limit) return false;
    const std::optional<int> signal = done.status.signal();
    return signal == SIGXCPU ||
           (signal == SIGKILL && done.cpu_time >= std::chrono::seconds(*options.cpu_limit));
}

// The response of a worker that ended with status 0 and left its frame, checked against
// what this tool speaks and the toolchain it resolved.
error::Result<Response> read_response(std::string_view frame, const Toolchain& toolchain) {
    auto response = decode_response_frame(frame);
    if (!response) return std::unexpected(to_driver_error(response.error()));
    const WorkerToolchain& reported = response->toolchain;
    if (reported.adapter_version != kAdapterVersion) {
        return std::unexpected(
            error::DriverError::Protocol{fmt::format("worker adapter version {} does not match {}",
                                                     reported.adapter_version, kAdapterVersion)});
    }
    if (reported.bir_version != kBirVersion) {
        return std::unexpected(error::DriverError::Protocol{
            fmt::format("worker produces Bridge IR {} but vorpa implements {}",
                        reported.bir_version, kBirVersion)});
    }
    if (reported.lean_githash != toolchain.lean_githash) {
        return std::unexpected(error::DriverError::Protocol{
            fmt::format("worker reports Lean commit {} but the resolved toolchain is {}",
                        reported.lean_githash, toolchain.lean_githash)});
    }
    return std::move(*response);
}

}  // namespace

std::optional<std::string> describe_worker_limits(const WorkerOptions& options) {
    std::string text;
    if (options.cpu_limit) text = fmt::format("CPU time {} s", *options.cpu_limit);
    if (options.memory_limit) {
        if (!text.empty()) text += ", ";
        text += fmt::format("memory {} bytes", *options.memory_limit);
    }
    if (text.empty()) return std::nullopt;
    return text;
}

error::Result<Response> run_worker(const Worker& worker, const Toolchain& toolchain,
                                   const Request& request, const WorkerOptions& options) {
    // Removed, with both frames, on every return from here on.
    VORPA_TRY_ASSIGN(scratch, ScratchDirectory::create(options.scratch_root));
    const std::filesystem::path request_path = scratch.path() / "request.vrpf";
    const std::filesystem::path response_path = scratch.path() / "response.vrpf";

    const auto frame = encode_request_frame(request);
    if (!frame) return std::unexpected(to_driver_error(frame.error()));
    if (const auto written = platform::write_file(request_path, *frame); !written) {
        return std::unexpected(
            error::DriverError::io("cannot write the worker request", written.error()));
    }

    VORPA_TRY_ASSIGN(lake_env, read_lake_env(toolchain, options));

    platform::Command command(worker.executable);
    command.arg(request_path.string()).arg(response_path.string());
    command.current_dir(options.project_root);
    worker_environment(command, options.hermetic);
    // The worker's LEAN_GITHASH comes from here alone: both environments drop the tool's.
    for (const LakeEnvPair& pair : lake_env) {
        if (pair.value) {
            command.env(pair.name, *pair.value);
        } else {
            command.env_remove(pair.name);
        }
    }
    command.contained(platform::GroupLimits{options.cpu_limit, options.memory_limit});

    auto child = platform::Child::spawn(command);
    if (!child)
        return std::unexpected(
            error::DriverError::io("cannot start the Lean worker", child.error()));
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.timeout && *options.timeout <= kLongestTimeout) {
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(*options.timeout);
    }
    const auto done = child->wait_with_output(deadline);
    if (!done) {
        return std::unexpected(
            error::DriverError::io("cannot wait for the Lean worker", done.error()));
    }
    if (done->timed_out) {
        return std::unexpected(
            error::DriverError::WorkerTimeout{*options.timeout, platform::utf8_lossy(done->err)});
    }

    if (done->status.success()) {
        const auto bytes = platform::read_file(response_path);
        if (bytes) return read_response(*bytes, toolchain);
        if (bytes.error() != std::errc::no_such_file_or_directory) {
            return std::unexpected(
                error::DriverError::io("cannot read the worker response", bytes.error()));
        }
    }
    std::string output = platform::utf8_lossy(done->out) + platform::utf8_lossy(done->err);
    if (ended_by_cpu_limit(*done, options)) {
        return std::unexpected(error::DriverError::WorkerResourceLimit{
            fmt::format("CPU time ({} s)", *options.cpu_limit), std::move(output)});
    }
    return std::unexpected(error::DriverError::WorkerCrashed{
        done->status.text(), describe_worker_limits(options), std::move(output)});
}

}  // namespace vorpa::driver

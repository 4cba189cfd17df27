#pragma once

// Small services of the IO and process layer: C runtime error numbers, the calling thread's
// id, and the native form of a process-spawn request.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// The Microsoft C runtime's errno of a Windows error code; 22 (EINVAL) for unknown codes.
int errno_from_windows_error(uint32_t windows_code);

// This platform's OS error code (a Windows code, or errno) as a Microsoft C runtime errno.
int crt_errno_from_os_error(int32_t os_code);

// IO.Process.Stdio: how a child's standard stream is connected.
enum class StdioMode : uint8_t { piped = 0, inherit = 1, null = 2 };

struct SpawnRequest {
    StdioMode stdin_mode = StdioMode::inherit;
    StdioMode stdout_mode = StdioMode::inherit;
    StdioMode stderr_mode = StdioMode::inherit;
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool first_flag = false;   // scalar byte 0: the child inherits the environment
    bool second_flag = false;  // scalar byte 1: read, not used by the spawn
};

// Reads spawn arguments (borrowed); a stdio byte of 3 or more is an internal panic.
SpawnRequest read_spawn_args(vorpa_obj spawn_args);

}  // namespace vorpa::runtime

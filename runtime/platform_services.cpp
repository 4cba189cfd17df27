/*
 * Platform glue for the IO layer. It copies a spawn-arguments object into a SpawnRequest of plain
 * strings and panics on a Stdio byte outside 0 to 2. It also maps Windows error codes to C runtime
 * errno values and reports the calling thread's id.
 */
#include "runtime/platform_services.h"

#include <string>

#include "runtime/array.h"
#include "runtime/panic.h"
#include "runtime/string.h"
#include "runtime/uv/error_numbers.h"

#ifdef _WIN32
#include <windows.h>
#elif __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace vorpa::runtime {
namespace {

// An Option String: none is a scalar, and some is a constructor whose field 0 is the string,
// copied out here.
std::optional<std::string> optional_text(vorpa_obj option) {
    if (vorpa_is_scalar(option)) return std::nullopt;
    return copy_string_bytes(vorpa_ctor_get(option, 0));
}

StdioMode stdio_mode(uint8_t byte) {
    // Only 0, 1 and 2 name a StdioMode; any other byte stops the program with a panic naming it.
    if (byte >= 3) {
        const std::string message = "invalid IO.Process.Stdio value " + std::to_string(byte);
        lean_internal_panic(message.c_str());
    }
    return static_cast<StdioMode>(byte);
}

}  // namespace

int errno_from_windows_error(uint32_t windows_code) {
    switch (windows_code) {
        case 2: case 3: case 15: case 18: case 53: case 67: case 161: case 206:
            return 2;  // ENOENT
        case 4:
            return 24;  // EMFILE
        case 5: case 16: case 65: case 82: case 83: case 108: case 132: case 158: case 167:
            return 13;  // EACCES
        case 6: case 114: case 130:
            return 9;  // EBADF
        case 7: case 8: case 9: case 1816:
            return 12;  // ENOMEM
        case 10:
            return 7;  // E2BIG
        case 11:
            return 8;  // ENOEXEC
        case 17:
            return 18;  // EXDEV
        case 80: case 183:
            return 17;  // EEXIST
        case 89: case 164: case 215:
            return 11;  // EAGAIN
        case 109:
            return 32;  // EPIPE
        case 112:
            return 28;  // ENOSPC
        case 128: case 129:
            return 10;  // ECHILD
        case 145:
            return 41;  // ENOTEMPTY
        default:
            break;
    }
    // Codes not listed above fall to these ranges, e.g. 25 lies in 19 to 36 and gives 13; a code
    // in neither gives 22.
    if (windows_code >= 19 && windows_code <= 36) return 13;    // EACCES
    if (windows_code >= 188 && windows_code <= 202) return 8;  // ENOEXEC
    return 22;  // EINVAL, also for 1, 12, 13, 87 and 131
}

int crt_errno_from_os_error(int32_t os_code) {
#ifdef _WIN32
    // On Windows the code is a Windows error; elsewhere it is an errno, passed through
    // crt_errno_from_errno.
    return errno_from_windows_error(static_cast<uint32_t>(os_code));
#else
    return crt_errno_from_errno(os_code);
#endif
}

SpawnRequest read_spawn_args(vorpa_obj spawn_args) {
    SpawnRequest request;
    // Field 0 holds the three Stdio modes as scalar bytes 0, 1 and 2.
    vorpa_obj stdio = vorpa_ctor_get(spawn_args, 0);
    request.stdin_mode = stdio_mode(vorpa_ctor_get_uint8(stdio, 0));
    request.stdout_mode = stdio_mode(vorpa_ctor_get_uint8(stdio, 1));
    request.stderr_mode = stdio_mode(vorpa_ctor_get_uint8(stdio, 2));
    for (vorpa_obj arg : array_elements(vorpa_ctor_get(spawn_args, 2))) {
        request.args.push_back(copy_string_bytes(arg));
    }
    request.cwd = optional_text(vorpa_ctor_get(spawn_args, 3));
    // Each environment entry pairs a name with an optional value.
    for (vorpa_obj pair : array_elements(vorpa_ctor_get(spawn_args, 4))) {
        request.env.emplace_back(copy_string_bytes(vorpa_ctor_get(pair, 0)),
                                 optional_text(vorpa_ctor_get(pair, 1)));
    }
    request.program = copy_string_bytes(vorpa_ctor_get(spawn_args, 1));
    // The two flag bytes sit after the five object fields, at byte offset 5 * sizeof(vorpa_obj)
    // and one past it.
    const size_t flags = 5 * sizeof(vorpa_obj);
    request.first_flag = vorpa_ctor_get_uint8(spawn_args, flags) != 0;
    request.second_flag = vorpa_ctor_get_uint8(spawn_args, flags + 1) != 0;
    return request;
}

}  // namespace vorpa::runtime

extern "C" uint64_t vorpa_lean_io_get_tid(void) {
#ifdef _WIN32
    return GetCurrentThreadId();
#elif defined(__linux__)
    return static_cast<uint64_t>(gettid());
#else
    // Platforms other than Windows and Linux have no thread id source here and answer 0.
    return 0;
#endif
}

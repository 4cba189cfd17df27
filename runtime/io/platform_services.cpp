/*
 * Turns Lean's own values into native forms for the IO and process layer: an IO.Process.SpawnArgs
 * object becomes a SpawnRequest, and Windows or POSIX error codes become C runtime errno values.
 * read_spawn_args copies every string out of the Lean object, so the request does not depend on
 * the borrowed argument once it returns. It also answers the calling thread's OS id.
 */
#include "runtime/io/platform_services.h"

#include <string>

#include "runtime/core/panic.h"
#include "runtime/io/error_numbers.h"
#include "runtime/values/array.h"
#include "runtime/values/string.h"

#ifdef _WIN32
#include <windows.h>
#elif __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace vorpa::runtime {
namespace {

// Option.none is a boxed scalar; Option.some is a constructor whose field 0 holds the string.
std::optional<std::string> optional_text(vorpa_obj option) {
    if (vorpa_is_scalar(option)) return std::nullopt;
    return copy_string_bytes(vorpa_ctor_get(option, 0));
}

// Bytes 0 to 2 map in order to piped, inherit and null by the enum's values.
StdioMode stdio_mode(uint8_t byte) {
    if (byte >= 3) {
        const std::string message = "invalid IO.Process.Stdio value " + std::to_string(byte);
        lean_internal_panic(message.c_str());
    }
    return static_cast<StdioMode>(byte);
}

}  // namespace

int errno_from_windows_error(uint32_t windows_code) {
    // The Microsoft C runtime's own mapping; every other code is EINVAL.
    struct Row {
        uint32_t first, last;  // a range of codes
        int crt_errno;
    };
    // Ranges are inclusive and scanned in order, and the first hit wins. For example, code 20
    // falls in {19, 36} and answers 13, while code 37 matches no row and reaches the fallback.
    static constexpr Row kRows[] = {
        {2, 3, 2},      {15, 15, 2},      {18, 18, 2},    {53, 53, 2},    {67, 67, 2},
        {161, 161, 2},  {206, 206, 2},    {4, 4, 24},     {5, 5, 13},     {16, 16, 13},
        {19, 36, 13},   {65, 65, 13},     {82, 83, 13},   {108, 108, 13}, {132, 132, 13},
        {158, 158, 13}, {167, 167, 13},   {6, 6, 9},      {114, 114, 9},  {130, 130, 9},
        {7, 9, 12},     {1816, 1816, 12}, {10, 10, 7},    {11, 11, 8},    {188, 202, 8},
        {17, 17, 18},   {80, 80, 17},     {183, 183, 17}, {89, 89, 11},   {164, 164, 11},
        {215, 215, 11}, {109, 109, 32},   {112, 112, 28}, {128, 129, 10}, {145, 145, 41},
    };
    for (const Row& row : kRows) {
        if (windows_code >= row.first && windows_code <= row.last) return row.crt_errno;
    }
    return 22;
}

int crt_errno_from_os_error(int32_t os_code) {
#ifdef _WIN32
    return errno_from_windows_error(static_cast<uint32_t>(os_code));
#else
    return crt_errno_from_errno(os_code);
#endif
}

SpawnRequest read_spawn_args(vorpa_obj spawn_args) {
    SpawnRequest request;
    // Field 0 is the stdio record, whose three streams are scalar bytes rather than object fields.
    vorpa_obj stdio = vorpa_ctor_get(spawn_args, 0);
    request.stdin_mode = stdio_mode(vorpa_ctor_get_uint8(stdio, 0));
    request.stdout_mode = stdio_mode(vorpa_ctor_get_uint8(stdio, 1));
    request.stderr_mode = stdio_mode(vorpa_ctor_get_uint8(stdio, 2));
    // Field 2 is the argument array. Its elements are copied in order, without the program name.
    for (vorpa_obj arg : array_elements(vorpa_ctor_get(spawn_args, 2))) {
        request.args.push_back(copy_string_bytes(arg));
    }
    request.cwd = optional_text(vorpa_ctor_get(spawn_args, 3));
    // Each environment entry is a (name, Option value) pair, and none means the variable is
    // removed.
    for (vorpa_obj pair : array_elements(vorpa_ctor_get(spawn_args, 4))) {
        request.env.emplace_back(copy_string_bytes(vorpa_ctor_get(pair, 0)),
                                 optional_text(vorpa_ctor_get(pair, 1)));
    }
    request.program = copy_string_bytes(vorpa_ctor_get(spawn_args, 1));
    // The scalar bytes start after the five object fields, so on a 64-bit target the flags sit at
    // offsets 40 and 41.
    const size_t flags = 5 * sizeof(vorpa_obj);
    request.first_flag = vorpa_ctor_get_uint8(spawn_args, flags) != 0;
    request.second_flag = vorpa_ctor_get_uint8(spawn_args, flags + 1) != 0;
    return request;
}

}  // namespace vorpa::runtime

// Answers 0 on platforms that are neither Windows nor Linux, so there every thread reports the
// same id.
extern "C" uint64_t vorpa_lean_io_get_tid(void) {
#ifdef _WIN32
    return GetCurrentThreadId();
#elif defined(__linux__)
    return static_cast<uint64_t>(gettid());
#else
    return 0;
#endif
}

// Process-wide state: the environment, the working directory, the process id, the
// initializing flag and the exit.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/io/environment_lock.h"
#include "runtime/io/init.h"
#include "runtime/io/io_result.h"
#include "runtime/values/string.h"

using namespace vorpa::runtime;

namespace {

vorpa_obj current_dir() {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return io_result_os_code_user_error(SysError::from_os(errno));
        buffer.resize(buffer.size() * 2);
    }
    return io_result_ok(mk_string_object_lossy(reinterpret_cast<const uint8_t*>(buffer.data()),
                                               std::strlen(buffer.data())));
}

}  // namespace

// none when the variable is unset; a name holding a NUL or '=' names no variable.
extern "C" vorpa_obj vorpa_lean_io_getenv(vorpa_obj name) {
    const char* bytes = string_data(name);
    const size_t size = as<StringObject>(name)->size - 1;
    if (std::memchr(bytes, 0, size) != nullptr || std::memchr(bytes, '=', size) != nullptr) {
        return io_result_ok(vorpa_box(0));
    }
    std::lock_guard<std::mutex> guard(environment_lock());
    const char* value = std::getenv(bytes);
    if (value == nullptr) return io_result_ok(vorpa_box(0));
    vorpa_obj some = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(
        some, 0,
        mk_string_object_lossy(reinterpret_cast<const uint8_t*>(value), std::strlen(value)));
    return io_result_ok(some);
}

extern "C" vorpa_obj vorpa_lean_io_process_get_current_dir(void) {
    return current_dir();
}

extern "C" vorpa_obj vorpa_lean_io_current_dir(void) {
    return current_dir();
}

// The path up to its first NUL becomes the working directory of every thread.
extern "C" vorpa_obj vorpa_lean_io_process_set_current_dir(vorpa_obj path) {
    if (::chdir(string_data(path)) != 0) {
        return io_result_os_code_user_error(SysError::from_os(errno));
    }
    return io_result_ok_unit();
}

extern "C" uint32_t vorpa_lean_io_process_get_pid(void) {
    return static_cast<uint32_t>(::getpid());
}

extern "C" uint8_t vorpa_lean_io_initializing(void) {
    return initializing() ? 1 : 0;
}

// Buffered output of every handle is flushed on the way out (the handles' exit hook).
extern "C" vorpa_obj vorpa_lean_io_exit(uint8_t code) {
    std::exit(code);
}

// No exit hooks run and nothing buffered is written.
extern "C" vorpa_obj vorpa_lean_io_force_exit(uint8_t code) {
    std::_Exit(code);
}

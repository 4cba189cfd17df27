/*
 * Passes the runtime's chmod and realpath wrappers straight to the POSIX calls, returning their
 * results unchanged.
 */
#include "runtime/io/file_system_os.h"

#include <sys/stat.h>

#include <cstdlib>

namespace vorpa::runtime {

int change_mode(const char* path, uint32_t mode) {
    return ::chmod(path, static_cast<mode_t>(mode));
}

char* resolve_real_path(const char* path) {
    return ::realpath(path, nullptr);
}

}  // namespace vorpa::runtime

/*
 * Changing file modes and resolving real paths always fail with ENOTSUP, answering -1 or null.
 */
#include "runtime/io/file_system_os.h"

#include <cerrno>

namespace vorpa::runtime {

int change_mode(const char*, uint32_t) {
    errno = ENOTSUP;
    return -1;
}

char* resolve_real_path(const char*) {
    errno = ENOTSUP;
    return nullptr;
}

}  // namespace vorpa::runtime

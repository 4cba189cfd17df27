#pragma once

// The file-system calls that WASI lacks, behind the runtime's own names: the POSIX calls on
// Linux (file_system_os.cpp), an ENOTSUP failure on wasm32-wasip1 (wasi/file_system_os.cpp),
// which has no permission bits and no realpath.

#include <cstdint>

namespace vorpa::runtime {

// chmod: 0, or -1 with errno set.
int change_mode(const char* path, uint32_t mode);

// realpath into a block the caller frees with std::free; null with errno set on failure.
char* resolve_real_path(const char* path);

}  // namespace vorpa::runtime

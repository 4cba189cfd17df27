// Random bytes from the system, and IO.getRandomBytes.

#include "runtime/io/random_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/io/io_result.h"
#include "runtime/values/scalar_array.h"

namespace vorpa::runtime {

// getentropy, which Linux and WASI both have, gives at most 256 bytes a call.
int fill_random(uint8_t* out, size_t count) {
    constexpr size_t kMostPerCall = 256;
    while (count > 0) {
        const size_t chunk = std::min(count, kMostPerCall);
        if (::getentropy(out, chunk) != 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        out += chunk;
        count -= chunk;
    }
    return 0;
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_lean_io_get_random_bytes(size_t count) {
    vorpa_obj bytes = alloc_scalar_array(1, count, count);
    if (const int error = fill_random(scalar_array_data(bytes), count); error != 0) {
        vorpa_dec(bytes);
        return os_error_result_by_errno(SysError::from_os(error), false, vorpa_box(0));
    }
    return io_result_ok(bytes);
}

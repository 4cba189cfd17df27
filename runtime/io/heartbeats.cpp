// IO.getNumHeartbeats and IO.setHeartbeats: the calling thread's count of allocations.

#include <cstdint>

#include "runtime/core/thread_state.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/io_result.h"
#include "runtime/values/nat_int.h"

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_lean_io_get_num_heartbeats(void) {
    return io_result_ok(nat_object_from_u64(thread_state().heartbeats));
}

// A count beyond 64 bits stays at the largest one.
extern "C" vorpa_obj vorpa_lean_io_set_heartbeats(vorpa_obj a0) {
    uint64_t count = UINT64_MAX;
    if (vorpa_is_scalar(a0)) {
        count = vorpa_unbox(a0);
    } else if (const BigInt& value = bignum_value(a0); value.size <= 1) {
        count = value.size == 0 ? 0 : bigint_digits(value)[0];
    }
    vorpa_dec(a0);
    thread_state().heartbeats = count;
    return io_result_ok(vorpa_box(0));
}

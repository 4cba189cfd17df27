/* The C interface of the vorpa runtime, for VorpaKit: the header that pkg-config's
 * vorpa-runtime names. */
#ifndef CVORPA_H
#define CVORPA_H
#include <vorpa.h>

/* A flag that one thread sets and any other reads, without a lock: Swift 5 has no atomics of
 * its own. */
static inline int vorpa_swift_flag_load(const int *flag) {
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE);
}

static inline void vorpa_swift_flag_set(int *flag) {
    __atomic_store_n(flag, 1, __ATOMIC_RELEASE);
}

/* Sets the flag; whether it was set before. */
static inline int vorpa_swift_flag_exchange(int *flag) {
    return __atomic_exchange_n(flag, 1, __ATOMIC_ACQ_REL);
}
#endif

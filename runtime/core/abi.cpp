/*
 * Returns the ABI version constant this runtime was compiled with.
 */
#include "runtime/core/vorpa_api.h"

extern "C" uint32_t vorpa_abi_v2(void) {
    return VORPA_ABI_VERSION;
}

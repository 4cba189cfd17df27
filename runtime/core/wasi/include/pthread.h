/* pthread.h on wasm32-wasip1, which has no threads: the thread types that the runtime's
 * headers name (sys/types.h holds them); no function. */
#pragma once

#include <sys/types.h>

// The library's out-of-line copies of the container fast paths of vorpa.h, for callers that
// reach the runtime without the header: the same bodies, with external linkage.
#define VORPA_CONTAINER_FAST_PATHS_OUT_OF_LINE
#include "runtime/core/vorpa_api.h"

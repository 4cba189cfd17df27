// The library's out-of-line copies of the inline fast paths of vorpa.h, for callers that do
// not inline them and for taking their addresses: the same bodies, with external linkage.
#define VORPA_FAST_PATH extern
#include "runtime/vorpa_api.h"

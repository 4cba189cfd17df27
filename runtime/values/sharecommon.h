#pragma once

// ShareCommon: rewriting an object graph so that structurally equal subgraphs become one
// object. Content equality and hashing compare an object's own bytes, so the children of
// equal objects must already be shared.

#include <cstdint>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// Both borrowed; a scalar is an internal panic.
bool sharecommon_object_eq(vorpa_obj a, vorpa_obj b);
uint64_t sharecommon_object_hash(vorpa_obj o);

// The graph of `o` (borrowed) with maximal sharing, with tables that live for this call.
vorpa_obj sharecommon_quick(vorpa_obj o);

}  // namespace vorpa::runtime

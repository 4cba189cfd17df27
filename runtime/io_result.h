#pragma once

// The result of an IO action: a constructor with one object field, tag 0 for success with
// the value, tag 1 for failure with the IO.Error.

#include <string_view>

#include "runtime/vorpa_api.h"

namespace vorpa::runtime {

// A success holding `value` (consumed).
inline vorpa_obj io_result_ok(vorpa_obj value) {
    vorpa_obj result = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(result, 0, value);
    return result;
}

// Prints `text` and a newline through the program's exported lean_io_eprintln.
void eprintln_via_export(std::string_view text);

}  // namespace vorpa::runtime

/*
 * Prints text by building a String with mk_string_object_lossy, passing it to the exported
 * eprintln and dropping the answer.
 */
#include "runtime/io_result.h"

#include "runtime/exports.h"
#include "runtime/string.h"

namespace vorpa::runtime {

void eprintln_via_export(std::string_view text) {
    vorpa_obj line =
        mk_string_object_lossy(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    vorpa_dec(call_export(ExportSlot::io_eprintln, line));
}

}  // namespace vorpa::runtime

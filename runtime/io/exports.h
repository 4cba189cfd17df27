#pragma once

// The Lean definitions that the runtime calls: the compiled program registers them by their
// export symbol (the rows of kRuntimeCalledExports, in slot order) and the runtime calls
// them through one code slot each. Calling an empty slot is an internal panic naming it.

#include <cstdint>
#include <string>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// The slots, in the order of kRuntimeCalledExports.
enum class ExportSlot : uint8_t {
    io_error_to_string,
    stream_of_handle,
    io_eprintln,
    mk_io_user_error,
    mk_io_error_eof,
    already_exists,
    already_exists_file,
    hardware_fault,
    illegal_operation,
    inappropriate_type,
    inappropriate_type_file,
    interrupted,
    invalid_argument,
    invalid_argument_file,
    no_file_or_directory,
    no_such_thing,
    no_such_thing_file,
    other_error,
    permission_denied,
    permission_denied_file,
    protocol_error,
    resource_busy,
    resource_exhausted,
    resource_exhausted_file,
    resource_vanished,
    time_expired,
    unsatisfied_constraints,
    unsupported_operation,
};

inline constexpr int kExportSlotCount = 28;

// The export symbol of a slot, for messages and tests.
const char* export_symbol(ExportSlot slot);

// The callers, one per parameter shape; every argument is consumed by the called code and
// the result is owned by the caller. Calling a slot of another shape is an internal panic.
vorpa_obj call_export(ExportSlot slot, vorpa_obj arg);
vorpa_obj call_export(ExportSlot slot, uint32_t error_number, vorpa_obj message);
vorpa_obj call_export(ExportSlot slot, vorpa_obj file_name, uint32_t error_number,
                      vorpa_obj message);

// The text of an IO.Error (borrowed), rendered by the program's lean_io_error_to_string.
std::string io_error_to_string(vorpa_obj error);

// Reports a failed IO result (borrowed): "uncaught exception: {text}" on standard error,
// after every open file handle is flushed.
void report_uncaught_exception(vorpa_obj result);

// Run before an uncaught exception is reported; the file handles set it to flush themselves.
// Null until then.
extern void (*flush_open_handles)();

}  // namespace vorpa::runtime

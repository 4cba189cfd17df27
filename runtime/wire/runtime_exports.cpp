/*
 * Holds the constant table of Lean definitions that the runtime calls back, each row giving the
 * export symbol and the representation of its parameters and result. Rows are built by row() from
 * three shared shapes that differ only in arity and kinds. find_runtime_called_export looks a
 * symbol up by a linear scan.
 */
#include "runtime/wire/runtime_exports.h"

namespace vorpa::wire {
namespace {

using K = PrimitiveKind;

// The IO error constructors take the OS error number and a message; the "_file" ones take
// the file name first.
constexpr RuntimeCalledExport kText = {{}, 1, {K::Owned}, K::Owned};
// A u32 OS error number, then an owned message, giving an owned error object.
constexpr RuntimeCalledExport kCode = {{}, 2, {K::UInt32, K::Owned}, K::Owned};
constexpr RuntimeCalledExport kFileCode = {{}, 3, {K::Owned, K::UInt32, K::Owned}, K::Owned};

// Copies the shape and fills in its symbol, which the shapes leave empty; the shared shapes stay
// unchanged for the next row.
constexpr RuntimeCalledExport row(std::string_view symbol, RuntimeCalledExport shape) {
    shape.symbol = symbol;
    return shape;
}

}  // namespace

// Row order is slot order, so moving a row moves its export slot; the 28 rows here match
// kRuntimeCalledExportCount.
const RuntimeCalledExport kRuntimeCalledExports[kRuntimeCalledExportCount] = {
    row("lean_io_error_to_string", kText),
    row("lean_stream_of_handle", kText),
    row("lean_io_eprintln", kText),
    row("lean_mk_io_user_error", kText),
    row("lean_mk_io_error_eof", kText),
    row("lean_mk_io_error_already_exists", kCode),
    row("lean_mk_io_error_already_exists_file", kFileCode),
    row("lean_mk_io_error_hardware_fault", kCode),
    row("lean_mk_io_error_illegal_operation", kCode),
    row("lean_mk_io_error_inappropriate_type", kCode),
    row("lean_mk_io_error_inappropriate_type_file", kFileCode),
    row("lean_mk_io_error_interrupted", kFileCode),
    row("lean_mk_io_error_invalid_argument", kCode),
    row("lean_mk_io_error_invalid_argument_file", kFileCode),
    row("lean_mk_io_error_no_file_or_directory", kFileCode),
    row("lean_mk_io_error_no_such_thing", kCode),
    row("lean_mk_io_error_no_such_thing_file", kFileCode),
    row("lean_mk_io_error_other_error", kCode),
    row("lean_mk_io_error_permission_denied", kCode),
    row("lean_mk_io_error_permission_denied_file", kFileCode),
    row("lean_mk_io_error_protocol_error", kCode),
    row("lean_mk_io_error_resource_busy", kCode),
    row("lean_mk_io_error_resource_exhausted", kCode),
    row("lean_mk_io_error_resource_exhausted_file", kFileCode),
    row("lean_mk_io_error_resource_vanished", kCode),
    row("lean_mk_io_error_time_expired", kCode),
    row("lean_mk_io_error_unsatisfied_constraints", kCode),
    row("lean_mk_io_error_unsupported_operation", kCode),
};

const RuntimeCalledExport* find_runtime_called_export(std::string_view symbol) {
    // The first row with an equal symbol wins; a symbol of no row gives null.
    for (const RuntimeCalledExport& entry : kRuntimeCalledExports) {
        if (entry.symbol == symbol) return &entry;
    }
    return nullptr;
}

}  // namespace vorpa::wire

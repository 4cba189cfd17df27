#pragma once

// The result of an IO action: a constructor with one object field, tag 0 for success with
// the value, tag 1 for failure with the IO.Error. The runtime never builds an IO.Error
// itself: it calls the constructors that the program exports, choosing one by the error
// number (libuv's Windows numbering, see error_numbers.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/vorpa_api.h"
#include "runtime/io/error_numbers.h"

namespace vorpa::runtime {

// A success holding `value` (consumed).
inline vorpa_obj io_result_ok(vorpa_obj value) {
    vorpa_obj result = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(result, 0, value);
    return result;
}

// A failure holding `error` (consumed).
inline vorpa_obj io_result_error(vorpa_obj error) {
    vorpa_obj result = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(result, 0, error);
    return result;
}

vorpa_obj io_result_ok_unit();

// The IO.Error of an error number `code` and the IO.Error's own `error_number` field. The
// file name (borrowed) is used only when `has_file_name` is set and the constructor takes
// one; the two constructors that must have one (-4058 and -4072) get an empty String when
// there is none.
vorpa_obj mk_io_error(int32_t code, uint32_t error_number, bool has_file_name, vorpa_obj file_name);

// mk_io_error with the error number -code.
vorpa_obj io_error_from_uv(int32_t code, bool has_file_name, vorpa_obj file_name);

// A Microsoft C runtime errno: its code by table, the errno itself as error number.
vorpa_obj io_error_from_errno(int crt_errno, bool has_file_name, vorpa_obj file_name);

// Failure results of a platform error that carries an OS error code; one without a code is
// an internal panic.
vorpa_obj os_error_result(const SysError& error, bool has_file_name, vorpa_obj file_name);
vorpa_obj os_error_result_by_errno(const SysError& error, bool has_file_name, vorpa_obj file_name);

// invalidArgument with error number 22 and `text` as message.
vorpa_obj io_result_invalid_argument(std::string_view text);

vorpa_obj io_result_user_error(std::string_view text);

// The OS error code as unsigned decimal digits, and the user error of that text.
std::string os_code_text(const SysError& error);
vorpa_obj io_result_os_code_user_error(const SysError& error);

// invalidArgument of `path` (borrowed) with 22 and "string contains NUL bytes".
vorpa_obj io_result_nul_path(vorpa_obj path);

// The description of an error number; the text lives as long as the process.
const char* uv_error_text(int32_t code);

// Prints `text` and a newline through the program's exported lean_io_eprintln.
void eprintln_via_export(std::string_view text);

}  // namespace vorpa::runtime

/*
 * Registers a stub for every runtime-called export slot and records error-constructor and eprintln
 * calls in one mutex-guarded list. The stub's shape follows the slot's parameter count: one
 * parameter gets text_stub, two get code_stub (number, message), more get file_code_stub (file,
 * number, message). Each error stub builds a two-field constructor of message and file.
 * register_stub_exports must run before the runtime calls an export, and stub_export_calls hands
 * out the list itself, not a copy.
 */
#include "tests/runtime/stub_exports.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "runtime/io/exports.h"
#include "runtime/io/io_result.h"
#include "runtime/values/string.h"
#include "runtime/wire/runtime_exports.h"

namespace vorpa::test {
namespace {

using runtime::copy_string_bytes;
using runtime::export_symbol;
using runtime::ExportSlot;

std::vector<ExportCall> calls;
// The runtime makes errors on any thread, as a program's own exports may be called.
std::mutex calls_lock;

void record(ExportCall call) {
    const std::lock_guard<std::mutex> hold(calls_lock);
    calls.push_back(std::move(call));
}

// Unit stands for no file and gives nullopt; otherwise the text is copied and `file` stays owned
// by the caller.
std::optional<std::string> file_text(vorpa_obj file) {
    if (vorpa_is_scalar(file)) return std::nullopt;
    return copy_string_bytes(file);
}

// The call is recorded first; message and file then move into the new error object.
vorpa_obj make_error(ExportCall call, vorpa_obj message, vorpa_obj file) {
    record(std::move(call));
    vorpa_obj error = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(error, 0, message);
    vorpa_ctor_set(error, 1, file);
    return error;
}

vorpa_obj string_of(const std::string& text) {
    return runtime::mk_string_object(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

template <ExportSlot slot>
vorpa_obj text_stub(vorpa_obj arg) {
    switch (slot) {
        case ExportSlot::io_error_to_string: {
            // The message is retained before the error is released, so it outlives the object it
            // came from.
            vorpa_obj message = vorpa_ctor_get(arg, 0);
            vorpa_inc(message);
            vorpa_dec(arg);
            return message;
        }
        case ExportSlot::stream_of_handle:
            // The handle is passed through unchanged, with its ownership.
            return arg;
        case ExportSlot::io_eprintln: {
            // The text is copied before the string is released.
            const std::string line = copy_string_bytes(arg);
            vorpa_dec(arg);
            record({export_symbol(slot), std::nullopt, line, std::nullopt});
            std::fprintf(stderr, "program: %s\n", line.c_str());
            return runtime::io_result_ok(vorpa_box(0));
        }
        case ExportSlot::mk_io_error_eof:
            // The recorded message is empty while the error itself carries the text "end of file";
            // the argument is not read.
            return make_error({export_symbol(slot), std::nullopt, "", std::nullopt},
                              string_of("end of file"), vorpa_box(0));
        default:
            // The text is copied before the argument's ownership moves into the error as its
            // message.
            return make_error(
                {export_symbol(slot), std::nullopt, copy_string_bytes(arg), std::nullopt}, arg,
                vorpa_box(0));
    }
}

template <ExportSlot slot>
vorpa_obj code_stub(uint32_t number, vorpa_obj message) {
    return make_error({export_symbol(slot), number, copy_string_bytes(message), std::nullopt},
                      message, vorpa_box(0));
}

template <ExportSlot slot>
vorpa_obj file_code_stub(vorpa_obj file, uint32_t number, vorpa_obj message) {
    return make_error({export_symbol(slot), number, copy_string_bytes(message), file_text(file)},
                      message, file);
}

// The stub of the slot's shape, by its number of parameters.
template <ExportSlot slot>
void register_stub() {
    void* code = nullptr;
    // The slot's number indexes the export table; a count of three or more falls to the
    // file-taking shape.
    switch (wire::kRuntimeCalledExports[static_cast<int>(slot)].param_count) {
        case 1:
            code = reinterpret_cast<void*>(&text_stub<slot>);
            break;
        case 2:
            code = reinterpret_cast<void*>(&code_stub<slot>);
            break;
        default:
            code = reinterpret_cast<void*>(&file_code_stub<slot>);
    }
    vorpa_register_export(export_symbol(slot), code);
}

// The fold expression instantiates and registers one stub for each slot number from 0 up to the
// count.
template <int... slots>
void register_stubs(std::integer_sequence<int, slots...>) {
    (register_stub<static_cast<ExportSlot>(slots)>(), ...);
}

}  // namespace

void register_stub_exports() {
    register_stubs(std::make_integer_sequence<int, runtime::kExportSlotCount>());
    // Clearing after registration means the list holds only calls made since this point.
    calls.clear();
}

// A reference lets tests clear the list between steps, as the time-zone tests do.
std::vector<ExportCall>& stub_export_calls() {
    return calls;
}
}  // namespace vorpa::test

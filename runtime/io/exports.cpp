/*
 * Lets runtime C++ call Lean definitions that the compiled program provides. At startup the
 * program hands each definition's code to vorpa_register_export, which stores it under the slot
 * whose row in kRuntimeCalledExports has the same symbol. Each call_export overload checks that
 * the slot's parameter count matches its own shape, loads the code and calls it.
 * io_error_to_string and report_uncaught_exception build on the one-argument form, and
 * flush_open_handles is a hook that the file handles set.
 */
#include "runtime/io/exports.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "runtime/core/panic.h"
#include "runtime/values/string.h"
#include "runtime/wire/runtime_exports.h"

namespace vorpa::runtime {
namespace {

using wire::kRuntimeCalledExports;

// Each ExportSlot value must index a row of the table, so the enum and the table have to agree in
// length.
static_assert(wire::kRuntimeCalledExportCount == kExportSlotCount);

// Filled while the program starts, before other threads exist; read without locking after.
std::atomic<void*> export_code[kExportSlotCount];

using TextShape = vorpa_obj (*)(vorpa_obj);
using CodeShape = vorpa_obj (*)(uint32_t, vorpa_obj);
using FileCodeShape = vorpa_obj (*)(vorpa_obj, uint32_t, vorpa_obj);

// The arity check runs before the load, so a caller with the wrong shape panics even when the slot
// is filled. The acquire load pairs with the release store in vorpa_register_export.
template <typename Code>
Code registered_code(ExportSlot slot, uint8_t param_count) {
    const auto index = static_cast<int>(slot);
    if (kRuntimeCalledExports[index].param_count != param_count) {
        lean_internal_panic_unreachable();
    }
    void* code = export_code[index].load(std::memory_order_acquire);
    if (code == nullptr) {
        std::string message = "the Lean definition exported as `";
        message += kRuntimeCalledExports[index].symbol;
        message += "` is not part of the compiled program";
        lean_internal_panic(message.c_str());
    }
    return reinterpret_cast<Code>(code);
}

}  // namespace

// Called only if set; report_uncaught_exception skips it while it is still null.
void (*flush_open_handles)() = nullptr;

const char* export_symbol(ExportSlot slot) {
    // The table's symbols are literals, so each view ends in a NUL.
    return kRuntimeCalledExports[static_cast<int>(slot)].symbol.data();
}

vorpa_obj call_export(ExportSlot slot, vorpa_obj arg) {
    return registered_code<TextShape>(slot, 1)(arg);
}

vorpa_obj call_export(ExportSlot slot, uint32_t error_number, vorpa_obj message) {
    return registered_code<CodeShape>(slot, 2)(error_number, message);
}

vorpa_obj call_export(ExportSlot slot, vorpa_obj file_name, uint32_t error_number,
                      vorpa_obj message) {
    return registered_code<FileCodeShape>(slot, 3)(file_name, error_number, message);
}

// error is borrowed but call_export consumes its argument, so the extra reference keeps the
// caller's reference alive. The returned Lean string is owned here, so it is copied and then
// released.
std::string io_error_to_string(vorpa_obj error) {
    vorpa_inc(error);
    vorpa_obj text = call_export(ExportSlot::io_error_to_string, error);
    std::string copy = copy_string_bytes(text);
    vorpa_dec(text);
    return copy;
}

// result must be an IO failure whose field 0 is the error. The text is rendered before the flush,
// and the line is written after it, so output still buffered in handles comes out ahead of the
// report.
void report_uncaught_exception(vorpa_obj result) {
    const std::string text = io_error_to_string(vorpa_ctor_get(result, 0));
    if (flush_open_handles != nullptr) flush_open_handles();
    const std::string line = "uncaught exception: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

// Registering a symbol again replaces its code. A symbol that matches no row is an internal panic,
// so a mismatch between the program and the runtime shows up at startup.
extern "C" void vorpa_register_export(const char* symbol, void* f) {
    const std::string_view name(symbol);
    for (int slot = 0; slot < kExportSlotCount; ++slot) {
        if (kRuntimeCalledExports[slot].symbol == name) {
            export_code[slot].store(f, std::memory_order_release);
            return;
        }
    }
    std::string message = "`";
    message += name;
    message += "` is not an export the vorpa runtime calls";
    lean_internal_panic(message.c_str());
}

// Borrows error like io_error_to_string, but hands the Lean string itself to the caller, who owns
// it.
extern "C" vorpa_obj vorpa_io_error_text(vorpa_obj error) {
    vorpa_inc(error);
    return call_export(ExportSlot::io_error_to_string, error);
}

extern "C" vorpa_obj vorpa_io_user_error(vorpa_obj message) {
    return call_export(ExportSlot::mk_io_user_error, message);
}

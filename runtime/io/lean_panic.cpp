/*
 * Reports Lean-level panics and decides whether the process survives them. raise_lean_panic prints
 * the message, and optionally a backtrace, through panic_eprintln. That function writes straight
 * to stderr when the process will end, and otherwise goes through the program's exported printer.
 * raise_lean_panic then aborts, exits, or returns. The exported entry points for panic!, array
 * accesses and String.get! call it and hand back a default value. The two switches are plain
 * globals, while the environment variables are read anew on every panic.
 */
#include "runtime/io/lean_panic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/panic.h"
#include "runtime/io/io_result.h"
#include "runtime/values/string.h"

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define VORPA_HAS_BACKTRACE 1
#else
#define VORPA_HAS_BACKTRACE 0
#endif

namespace vorpa::runtime {
namespace {

// Plain bytes: set at start-up, read by any thread.
bool panic_messages = true;
bool exit_on_panic = false;

constexpr std::string_view kIndexOutOfBounds = "Error: index out of bounds";

bool abort_on_panic() {
    // Read on every call; only the variable's presence counts, so even an empty value aborts.
    return std::getenv("LEAN_ABORT_ON_PANIC") != nullptr;
}

bool backtrace_wanted() {
    const char* setting = std::getenv("LEAN_BACKTRACE");
    // Backtraces are on when the variable is unset or holds any value but "0".
    return setting == nullptr || std::strcmp(setting, "0") != 0;
}

}  // namespace

std::string render_backtrace() {
    std::string text;
#if VORPA_HAS_BACKTRACE
    void* frames[128];
    const int count = backtrace(frames, 128);
    char** symbols = backtrace_symbols(frames, count);
    // Without symbol names, the backtrace comes back empty.
    if (symbols == nullptr) return text;
    for (int i = 0; i < count; ++i) {
        text += symbols[i];
        text += '\n';
    }
    std::free(symbols);
#endif
    return text;
}

namespace {

// The array panics' message passes through a String, as every Lean panic message does.
void raise_index_out_of_bounds() {
    vorpa_obj message = mk_string_object(reinterpret_cast<const uint8_t*>(kIndexOutOfBounds.data()),
                                         kIndexOutOfBounds.size());
    // The message is copied out of the String before the String is released.
    raise_lean_panic(copy_string_bytes(message));
    vorpa_dec(message);
}

}  // namespace

std::vector<std::string_view> report_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // For example, "a\r\nb\n" splits into "a" and "b".
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

void raise_lean_panic(std::string_view message) {
    if (panic_messages) {
        panic_eprintln(message);
        if (backtrace_wanted()) {
            panic_eprintln("backtrace:");
            const std::string trace = render_backtrace();
            for (std::string_view line : report_lines(trace))
                panic_eprintln(line);
        }
    }
    // Abort wins over exit when both apply.
    if (abort_on_panic()) std::abort();
    if (exit_on_panic) std::exit(1);
}

void panic_eprintln(std::string_view text) {
    // When the process ends right after the report, the line goes to stderr directly instead of
    // through Lean code.
    if (exit_on_panic || abort_on_panic()) {
        std::string line(text);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        return;
    }
    eprintln_via_export(text);
}

vorpa_obj array_get_panic(vorpa_obj default_value) {
    raise_index_out_of_bounds();
    // Ownership of default_value passes through unchanged.
    return default_value;
}

vorpa_obj array_set_panic(vorpa_obj array, vorpa_obj value) {
    vorpa_dec(value);
    raise_index_out_of_bounds();
    return array;
}

void set_panic_messages(bool enabled) {
    panic_messages = enabled;
}

void set_exit_on_panic(bool enabled) {
    exit_on_panic = enabled;
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

// The default value is borrowed but the result is owned, so it leaves with a reference of
// its own.
extern "C" vorpa_obj vorpa_lean_panic_fn_borrowed(vorpa_obj default_value, vorpa_obj message) {
    raise_lean_panic(copy_string_bytes(message));
    // The message is consumed here, while the caller keeps its reference to default_value.
    vorpa_dec(message);
    vorpa_inc(default_value);
    return default_value;
}

extern "C" vorpa_obj vorpa_array_get_panic(vorpa_obj def) {
    return array_get_panic(def);
}

extern "C" vorpa_obj vorpa_array_set_panic(vorpa_obj a, vorpa_obj v) {
    return array_set_panic(a, v);
}

extern "C" uint32_t vorpa_lean_string_utf8_get_bang(vorpa_obj a0, vorpa_obj a1) {
    uint32_t c;
    if (string_char_at(a0, a1, c)) return c;
    // On an invalid position, the result is kDefaultChar, returned after the panic report.
    raise_lean_panic("String.get!: invalid position");
    return kDefaultChar;
}

extern "C" vorpa_obj vorpa_lean_sorry(uint8_t) {
    // Never returns, so the function needs no return value.
    lean_internal_panic("executed 'sorry'");
}

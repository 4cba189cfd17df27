// IO.Process children on wasm32-wasip1, which cannot start processes: spawning one answers an
// IO error saying so, and no child object can exist for the other primitives to act on.

#include <string_view>

#include "runtime/core/vorpa_api.h"
#include "runtime/io/io_result.h"

using namespace vorpa::runtime;

namespace {

vorpa_obj no_processes() {
    return io_result_user_error("wasm32-wasip1 has no child processes");
}

}  // namespace

extern "C" vorpa_obj vorpa_lean_io_process_spawn(vorpa_obj spawn_args) {
    vorpa_dec(spawn_args);
    return no_processes();
}

extern "C" vorpa_obj vorpa_lean_io_process_child_wait(vorpa_obj, vorpa_obj) {
    return no_processes();
}

extern "C" vorpa_obj vorpa_lean_io_process_child_try_wait(vorpa_obj, vorpa_obj) {
    return no_processes();
}

extern "C" vorpa_obj vorpa_lean_io_process_child_kill(vorpa_obj, vorpa_obj) {
    return no_processes();
}

extern "C" uint32_t vorpa_lean_io_process_child_pid(vorpa_obj, vorpa_obj child) {
    vorpa_dec(child);
    return 0;
}

extern "C" vorpa_obj vorpa_lean_io_process_child_take_stdin(vorpa_obj, vorpa_obj child) {
    vorpa_dec(child);
    return no_processes();
}

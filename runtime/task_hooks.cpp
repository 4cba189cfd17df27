#include "runtime/task_hooks.h"

#include "runtime/init.h"
#include "runtime/panic.h"

namespace vorpa::runtime {

void resolve_task(vorpa_obj, vorpa_obj) {
    lean_internal_panic_unreachable();
}

void deactivate_task(vorpa_obj) {
    lean_internal_panic_unreachable();
}

vorpa_obj task_get(vorpa_obj) {
    lean_internal_panic_unreachable();
}

// No task manager to start yet.
void ensure_task_manager() {}

}  // namespace vorpa::runtime

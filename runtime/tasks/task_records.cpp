#include "runtime/tasks/task_records.h"

#include <cstring>
#include <new>

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/thread_state.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {
namespace {

constexpr uint64_t kSharedTaskHeader = 0xFC000000FFFFFFFFull;

}  // namespace

[[noreturn]] void panic_task_manager_not_running() {
    lean_internal_panic("the Lean task manager is not running");
}

TaskExecData* new_exec_data(vorpa_obj closure, uint32_t priority, bool keep_alive) {
    TaskExecData* exec = new (std::nothrow)
        TaskExecData{closure, nullptr, nullptr, priority, false, keep_alive, false};
    if (exec == nullptr) fatal_allocation_failure();
    return exec;
}

void free_task_record(TaskObject* task, TaskExecData* exec) {
    delete exec;
    free_object_block(reinterpret_cast<vorpa_obj>(task));
}

void free_dead_dependents(TaskObject* dependent) {
    while (dependent != nullptr) {
        TaskExecData* exec = dependent->exec;
        if (!exec->deactivated) {
            lean_internal_panic("a dependent of a deactivated task is still alive");
        }
        TaskObject* next = exec->next_dependent;
        free_task_record(dependent, exec);
        dependent = next;
    }
}

void publish_value(TaskObject* task, vorpa_obj value) {
    vorpa_mark_mt(value);
    __atomic_store_n(&task->value, value, __ATOMIC_RELEASE);
}

TaskExecData* take_exec(TaskObject* task) {
    return __atomic_exchange_n(&task->exec, nullptr, __ATOMIC_ACQ_REL);
}

TaskManager& require_task_manager() {
    TaskManager* manager = task_manager();
    if (manager == nullptr) panic_task_manager_not_running();
    return *manager;
}

ManagerLock lock_task_manager(TaskManager& manager) {
    return ManagerLock(manager.mutex);
}

vorpa_obj new_task(vorpa_obj closure, uint32_t priority, bool keep_alive) {
    vorpa_mark_mt(closure);
    ++thread_state().heartbeats;
    vorpa_obj o = alloc_object(sizeof(TaskObject));
    std::memcpy(o, &kSharedTaskHeader, sizeof(kSharedTaskHeader));
    TaskObject* task = as_task(o);
    task->value = nullptr;
    task->exec = new_exec_data(closure, priority, keep_alive);
    if (keep_alive) vorpa_inc_ref(o);
    return o;
}

vorpa_obj finished_task(vorpa_obj value) {
    vorpa_obj o = alloc_tagged_object(sizeof(TaskObject), ObjectTag::Task);
    as_task(o)->value = value;
    as_task(o)->exec = nullptr;
    return o;
}

vorpa_obj new_pending_task() {
    ++thread_state().heartbeats;
    vorpa_obj o = alloc_object(sizeof(TaskObject));
    std::memcpy(o, &kSharedTaskHeader, sizeof(kSharedTaskHeader));
    as_task(o)->value = nullptr;
    as_task(o)->exec = new_exec_data(nullptr, 0, false);
    return o;
}

TaskObject* running_task() {
    return as_task(current_task().task);
}

}  // namespace vorpa::runtime

// Marking object graphs shared between threads or persistent. Both walks use an explicit
// stack and do not descend into objects they leave as they are.

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/core/work_stack.h"

namespace vorpa::runtime {
namespace {

// Scalars are never marked, so they are not pushed; objects are checked when popped, since
// an object reached twice may have been marked in between.
void push(vorpa_obj value, WorkStack& todo) {
    if (!vorpa_is_scalar(value)) todo.push(value);
}

void push_value(void* stack, vorpa_obj value) {
    push(value, *static_cast<WorkStack*>(stack));
}

void push_values(vorpa_obj* values, size_t count, WorkStack& todo) {
    for (size_t i = 0; i < count; ++i)
        push(values[i], todo);
}

// Pushes the values that object `o` holds.
void push_children(vorpa_obj o, WorkStack& todo) {
    if (o->tag <= VORPA_MAX_CTOR_TAG) {
        push_values(vorpa_ctor_obj_cptr(o), o->other, todo);
        return;
    }
    switch (object_tag(o)) {
        case ObjectTag::Closure: {
            auto* closure = reinterpret_cast<vorpa_closure_object*>(o);
            push_values(closure->objs, closure->num_fixed, todo);
            return;
        }
        case ObjectTag::Array:
            push_values(array_data(o), as<ArrayObject>(o)->size, todo);
            return;
        case ObjectTag::Promise:
            push(as<PromiseObject>(o)->task, todo);
            return;
        case ObjectTag::Thunk: {
            auto* thunk = as<ThunkObject>(o);
            if (thunk->closure != nullptr) push(thunk->closure, todo);
            if (thunk->value != nullptr) push(thunk->value, todo);
            return;
        }
        case ObjectTag::Ref:
            if (as<RefObject>(o)->value != nullptr) push(as<RefObject>(o)->value, todo);
            return;
        case ObjectTag::Task:
            // Blocks until the task has finished.
            push(task_get(o), todo);
            return;
        case ObjectTag::External: {
            auto* external = as<ExternalObject>(o);
            const auto visit_values = external->cls->foreach;
            visit_values(external->data, push_value, &todo);
            return;
        }
        case ObjectTag::ScalarArray:
        case ObjectTag::String:
        case ObjectTag::Bignum:
            return;
        case ObjectTag::StructArray:
        case ObjectTag::Unused:
            lean_internal_panic_unreachable();
    }
}

}  // namespace
}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" void vorpa_mark_mt(vorpa_obj o) {
    // Only single-threaded counts are marked; shared, persistent and sticky objects are left
    // as they are, together with everything below them.
    if (vorpa_is_scalar(o)) return;
    WorkStack todo;
    for (vorpa_obj v = o;; v = todo.pop()) {
        const int32_t rc = vorpa_get_rc(v);
        if (is_single_threaded_count(rc)) {
            store_rc(v, static_cast<uint32_t>(rc) < kRcMarkSticky
                            ? -rc
                            : static_cast<int32_t>(kRcSticky));
            push_children(v, todo);
        }
        if (todo.empty()) return;
    }
}

extern "C" void vorpa_mark_persistent(vorpa_obj o) {
    if (vorpa_is_scalar(o)) return;
    WorkStack todo;
    for (vorpa_obj v = o;; v = todo.pop()) {
        if (vorpa_get_rc(v) != 0) {
            store_rc(v, 0);
            push_children(v, todo);
        }
        if (todo.empty()) return;
    }
}

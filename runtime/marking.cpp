// Marking object graphs shared between threads or persistent. Both walks use an explicit
// stack and do not descend into objects they leave as they are.

#include "runtime/alloc.h"
#include "runtime/object.h"
#include "runtime/object_primitives.h"
#include "runtime/panic.h"
#include "runtime/task_hooks.h"
#include "runtime/vorpa_api.h"
#include "runtime/work_stack.h"

namespace vorpa::runtime {
namespace {

void push_value(void* stack, vorpa_obj value) {
    static_cast<WorkStack*>(stack)->push(value);
}

void push_values(vorpa_obj* values, size_t count, WorkStack& todo) {
    for (size_t i = 0; i < count; ++i) todo.push(values[i]);
}

// Pushes the values that object `o` holds; the walk filters them when it pops them.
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
            todo.push(as<PromiseObject>(o)->task);
            return;
        case ObjectTag::Thunk: {
            auto* thunk = as<ThunkObject>(o);
            if (thunk->closure != nullptr) todo.push(thunk->closure);
            if (thunk->value != nullptr) todo.push(thunk->value);
            return;
        }
        case ObjectTag::Ref:
            if (as<RefObject>(o)->value != nullptr) todo.push(as<RefObject>(o)->value);
            return;
        case ObjectTag::Task:
            // Blocks until the task has finished.
            todo.push(task_get(o));
            return;
        case ObjectTag::External: {
            auto* external = as<ExternalObject>(o);
            external->cls->foreach(external->data, push_value, &todo);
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
    if (vorpa_is_scalar(o) || !is_single_threaded_count(vorpa_get_rc(o))) return;
    WorkStack todo(1);
    todo.push(o);
    while (!todo.empty()) {
        vorpa_obj v = todo.pop();
        if (vorpa_is_scalar(v)) continue;
        const int32_t rc = vorpa_get_rc(v);
        if (!is_single_threaded_count(rc)) continue;
        store_rc(v, static_cast<uint32_t>(rc) < kRcMarkSticky ? -rc
                                                              : static_cast<int32_t>(kRcSticky));
        push_children(v, todo);
    }
}

extern "C" void vorpa_mark_persistent(vorpa_obj o) {
    WorkStack todo(1);
    todo.push(o);
    while (!todo.empty()) {
        vorpa_obj v = todo.pop();
        if (vorpa_is_scalar(v) || vorpa_get_rc(v) == 0) continue;
        store_rc(v, 0);
        push_children(v, todo);
    }
}

extern "C" vorpa_obj vorpa_lean_runtime_mark_multi_threaded(vorpa_obj o) {
    vorpa_mark_mt(o);
    return o;
}

extern "C" vorpa_obj vorpa_lean_runtime_mark_persistent(vorpa_obj o) {
    vorpa_mark_persistent(o);
    return o;
}

// The cold paths of reference counting and the release of dead object graphs.

#include <algorithm>

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/core/work_stack.h"

namespace vorpa::runtime {
namespace {

// Drops the reference that a dying object held on `child`: true when the child dies with it.
// Only single-threaded children of the releasing thread's own graph are counted with plain
// arithmetic: a shared object never references a single-threaded one.
inline bool drop_child(vorpa_obj child) {
    if (vorpa_is_scalar(child)) return false;
    const int32_t rc = vorpa_get_rc(child);
    if (rc > 1) {
        store_rc(child, rc - 1);
        return false;
    }
    return rc == 1 || (is_releasable_shared_count(rc) && shared_release(child) == 0);
}

// A child that dies goes on the stack.
inline void release_child(vorpa_obj child, WorkStack& dying) {
    if (drop_child(child)) dying.push(child);
}

inline void release_children(vorpa_obj* children, size_t count, WorkStack& dying) {
    for (size_t i = 0; i < count; ++i)
        release_child(children[i], dying);
}

// Releases the children of one dead object and frees it.
void free_dead_object(vorpa_obj o, WorkStack& dying) {
    if (o->tag <= VORPA_MAX_CTOR_TAG) {
        release_children(vorpa_ctor_obj_cptr(o), o->other, dying);
        free_object_block(o);
        return;
    }
    switch (object_tag(o)) {
        case ObjectTag::Closure: {
            auto* closure = reinterpret_cast<vorpa_closure_object*>(o);
            release_children(closure->objs, closure->num_fixed, dying);
            break;
        }
        case ObjectTag::Array:
            release_children(array_data(o), as<ArrayObject>(o)->size, dying);
            break;
        case ObjectTag::ScalarArray:
        case ObjectTag::String:
        case ObjectTag::Bignum:  // its digits live in its own block
            break;
        case ObjectTag::Thunk: {
            auto* thunk = as<ThunkObject>(o);
            if (thunk->closure != nullptr) release_child(thunk->closure, dying);
            if (thunk->value != nullptr) release_child(thunk->value, dying);
            break;
        }
        case ObjectTag::Ref: {
            auto* ref = as<RefObject>(o);
            if (ref->value != nullptr) release_child(ref->value, dying);
            break;
        }
        case ObjectTag::Promise: {
            // An abandoned promise resolves its task with `none`, so nobody waits forever.
            vorpa_obj task = as<PromiseObject>(o)->task;
            resolve_task(task, vorpa_box(0));
            vorpa_dec_ref(task);
            break;
        }
        case ObjectTag::Task:
            deactivate_task(o);  // the task manager frees it
            return;
        case ObjectTag::External: {
            auto* external = as<ExternalObject>(o);
            external->cls->finalize(external->data);
            break;
        }
        case ObjectTag::StructArray:
        case ObjectTag::Unused:
            lean_internal_panic_unreachable();
    }
    free_object_block(o);
}

void free_dead_objects(vorpa_obj o, WorkStack& dying) {
    for (;;) {
        free_dead_object(o, dying);
        if (dying.empty()) return;
        o = dying.pop();
    }
}

// Out of line, so that the paths that need no work stack do not set one up.
__attribute__((noinline)) void free_dead_graph_with_stack(vorpa_obj root) {
    WorkStack dying;
    free_dead_objects(root, dying);
}

// A dead object whose child `children[dead]` died with it: the children after it are still
// to be released.
__attribute__((noinline)) void free_dead_graph_from(vorpa_obj root, vorpa_obj* children,
                                                    size_t count, size_t dead) {
    WorkStack dying;
    dying.push(children[dead]);
    release_children(children + dead + 1, count - dead - 1, dying);
    free_object_block(root);
    free_dead_objects(dying.pop(), dying);
}

// Frees a dead object and everything that dies with it, without recursion. Inlined into the
// release that found it dead, so that an object whose fields die with nothing costs no
// second call.
inline void free_dead_graph(vorpa_obj root) {
    // Most dead constructors, closures and arrays hold no object that dies with them, and
    // numbers, strings and scalar arrays hold none at all: no work stack for those.
    vorpa_obj* children;
    size_t count;
    if (root->tag <= VORPA_MAX_CTOR_TAG) {
        children = vorpa_ctor_obj_cptr(root);
        count = root->other;
    } else {
        switch (object_tag(root)) {
            case ObjectTag::Closure:
                children = reinterpret_cast<vorpa_closure_object*>(root)->objs;
                count = reinterpret_cast<vorpa_closure_object*>(root)->num_fixed;
                break;
            case ObjectTag::Array:
                children = array_data(root);
                count = as<ArrayObject>(root)->size;
                break;
            case ObjectTag::Bignum:
            case ObjectTag::String:
            case ObjectTag::ScalarArray:
                free_object_block(root);
                return;
            default:
                free_dead_graph_with_stack(root);
                return;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (drop_child(children[i])) {
            free_dead_graph_from(root, children, count, i);
            return;
        }
    }
    free_object_block(root);
}

}  // namespace
}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" void vorpa_inc_ref_n_cold(vorpa_obj o, size_t n) {
    const int32_t rc = vorpa_get_rc(o);
    if (rc > 0) {
        // A count that would pass the largest positive count becomes sticky.
        if (n <= static_cast<size_t>(INT32_MAX - rc)) {
            store_rc(o, static_cast<int32_t>(rc + static_cast<int32_t>(n)));
        } else {
            store_rc(o, static_cast<int32_t>(kRcOverflowSticky));
        }
        return;
    }
    while (n > 0) {
        if (static_cast<uint32_t>(vorpa_get_rc(o)) <= kRcSticky) return;  // persistent or sticky
        const size_t chunk = std::min(n, VORPA_RC_INC_MAX);
        VORPA_FETCH_SUB_I32(&o->rc, static_cast<int32_t>(chunk));
        n -= chunk;
    }
}

extern "C" void vorpa_dec_ref_cold(vorpa_obj o) {
    const int32_t rc = vorpa_get_rc(o);
    if (rc == 1 || (is_releasable_shared_count(rc) && shared_release(o) == 0)) {
        free_dead_graph(o);
    }
}

extern "C" void vorpa_free_object(vorpa_obj o) {
    free_object_block(o);
}

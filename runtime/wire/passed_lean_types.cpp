#include "runtime/wire/passed_lean_types.h"

#include <string>
#include <utility>
#include <vector>

#include "runtime/wire/handle_table.h"

namespace vorpa::wire {
namespace {

// Calls `visit` on each opaque value in `value`, a level at a time: a value may be deep.
template <class V, class Visit>
void visit_opaque_values(V& value, Visit&& visit) {
    std::vector<V*> pending{&value};
    while (!pending.empty()) {
        V* next = pending.back();
        pending.pop_back();
        if (next->kind == ValueKind::Opaque) visit(*next);
        for (auto& part : next->parts)
            pending.push_back(&part);
    }
}

// The handle's object, for its identity only: the handle keeps it alive.
vorpa_obj object_of(uint64_t handle) {
    Result<vorpa_obj> object = handle_object(handle);
    if (!object) return nullptr;
    vorpa_dec(*object);
    return *object;
}

}  // namespace

void keep_passed_lean_types(Value& result, const Value* const* args, size_t n_args) {
    std::vector<Value*> unknown;
    visit_opaque_values(result, [&](Value& v) {
        if (v.lean_types.empty()) unknown.push_back(&v);
    });
    if (unknown.empty()) return;
    std::vector<std::pair<vorpa_obj, const std::string*>> passed;
    for (size_t i = 0; i < n_args; ++i) {
        visit_opaque_values(*args[i], [&](const Value& v) {
            if (v.lean_types.size() == 1 && !v.lean_types[0].empty())
                passed.emplace_back(object_of(v.bits), &v.lean_types[0]);
        });
    }
    if (passed.empty()) return;
    for (Value* v : unknown) {
        const vorpa_obj object = object_of(v->bits);
        for (const auto& [argument, lean_type] : passed) {
            if (argument != nullptr && argument == object) {
                v->lean_types = {*lean_type};
                break;
            }
        }
    }
}

}  // namespace vorpa::wire

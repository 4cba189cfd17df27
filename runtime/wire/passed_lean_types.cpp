#include "runtime/wire/passed_lean_types.h"

#include <string>
#include <unordered_map>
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
    // By object, so a result of many handles costs one look-up each.
    std::unordered_map<vorpa_obj, const std::string*> passed;
    for (size_t i = 0; i < n_args; ++i) {
        visit_opaque_values(*args[i], [&](const Value& v) {
            if (v.lean_types.size() != 1 || v.lean_types[0].empty()) return;
            const vorpa_obj object = object_of(v.bits);
            if (object != nullptr) passed.emplace(object, &v.lean_types[0]);
        });
    }
    if (passed.empty()) return;
    for (Value* v : unknown) {
        const auto found = passed.find(object_of(v->bits));
        if (found != passed.end()) v->lean_types = {*found->second};
    }
}

}  // namespace vorpa::wire

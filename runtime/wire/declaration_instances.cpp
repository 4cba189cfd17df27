/*
 * Caches the instantiated field types of Inductive type expressions and weighs how few bytes a
 * type's values can take. get looks first at the node asked for last, then at addresses seen
 * before, then at a key built from the expression's encoding plus its handle places' Lean types.
 * It builds a new instance only when all three miss. min_wire_size walks Unit, pair and
 * trivial-structure nodes through get, so it shares that cache.
 */
#include "runtime/wire/declaration_instances.h"

#include <string>
#include <utility>
#include <vector>

#include "runtime/wire/handle_places.h"

namespace vorpa::wire {

Result<const DeclarationInstance*> DeclarationInstances::get(const Type& inductive,
                                                             bool check_arity) {
    // last_node_ is set only on a by_node_ hit, so a node reaches this map-free path on its third
    // ask at the earliest.
    if (&inductive == last_node_) return last_instance_;
    auto known = by_node_.find(&inductive);
    if (known != by_node_.end()) {
        last_node_ = &inductive;
        last_instance_ = known->second;
        return known->second;
    }

    Result<const TypeDecl*> decl = lookup_declaration(types_, inductive.index);
    if (!decl) return decl.take_error();
    if (check_arity && inductive.parts.size() != (*decl)->params) {
        return WireError{(*decl)->name + " applied to " + std::to_string(inductive.parts.size()) +
                         " arguments"};
    }

    Bytes key_bytes;
    inductive.encode(key_bytes);
    // The key is the expression's own wire encoding, so equal expressions at different addresses
    // share one instance.
    std::string key(key_bytes.begin(), key_bytes.end());
    // Box (IO Nat) and Box (IO String) are one expression, but their fields' handles differ.
    visit_handle_places(inductive, [&](const Type& place) {
        // Each handle place adds a NUL separator and its Lean type, which the encoding alone does
        // not tell apart.
        key += '\0';
        key += place.lean_type;
    });
    auto existing = by_args_.find(key);
    if (existing != by_args_.end()) {
        // The new address is remembered, so its next ask skips re-encoding.
        by_node_.emplace(&inductive, existing->second.get());
        return existing->second.get();
    }

    auto instance = std::make_unique<DeclarationInstance>();
    instance->decl = *decl;
    const std::vector<Type>& args = inductive.parts;
    // An opaque declaration keeps no field types, a trivial one keeps only its representing
    // field's type instantiated with args, and any other keeps every constructor's fields in
    // order.
    if ((*decl)->opaque) {
        // Travels as a handle: no fields are read.
    } else if ((*decl)->trivial) {
        const TrivialField& trivial = *(*decl)->trivial;
        Result<Type> type = (*decl)->ctors[trivial.ctor].fields[trivial.field].ty.instantiate(args);
        if (!type) return type.take_error();
        instance->trivial_type = std::move(*type);
    } else {
        instance->field_types.reserve((*decl)->ctors.size());
        for (const Ctor& ctor : (*decl)->ctors) {
            std::vector<Type> fields;
            fields.reserve(ctor.fields.size());
            for (const Field& field : ctor.fields) {
                Result<Type> type = field.ty.instantiate(args);
                // A failed instantiation returns before anything is stored, so the key stays
                // absent and a later ask tries again.
                if (!type) return type.take_error();
                fields.push_back(std::move(*type));
            }
            instance->field_types.push_back(std::move(fields));
        }
    }
    // The pointer is taken before the unique_ptr moves into by_args_, which owns the instance for
    // the cache's lifetime, so pointers handed out stay valid.
    const DeclarationInstance* stored = instance.get();
    by_args_.emplace(std::move(key), std::move(instance));
    by_node_.emplace(&inductive, stored);
    return stored;
}

size_t DeclarationInstances::min_wire_size(const Type& type) {
    // Every node of an empty form is a Unit, a pair or a trivial structure: a walk over them
    // alone, bounded so that a structure nested without end stops it (and counts as 1).
    constexpr size_t kMaxNodes = 256;
    // Depth-first with an explicit stack: a Prod pushes both halves and a trivial Inductive pushes
    // its field type; Unit × Unit visits three nodes and answers 0, while Unit × Bool meets Bool
    // in the default case and answers 1.
    std::vector<const Type*> pending{&type};
    for (size_t visited = 0; !pending.empty(); ++visited) {
        if (visited == kMaxNodes) return 1;
        const Type* node = pending.back();
        pending.pop_back();
        switch (node->tag) {
            case TypeTag::Unit:
                break;
            case TypeTag::Prod:
                pending.push_back(&node->first());
                pending.push_back(&node->second());
                break;
            case TypeTag::Inductive: {
                Result<const DeclarationInstance*> instance = get(*node, true);
                // A lookup failure, an opaque declaration or a non-trivial one all count as 1, so
                // errors here never surface.
                if (!instance || !(*instance)->decl->trivial || (*instance)->decl->opaque)
                    return 1;
                pending.push_back(&(*instance)->trivial_type);
                break;
            }
            default:
                return 1;
        }
    }
    return 0;
}

}  // namespace vorpa::wire

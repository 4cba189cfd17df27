#pragma once

// The handle places of wire types: every Opaque and Inductive node, in pre-order. The Lean type
// of a place travels beside the wire bytes, as one text per place in the order of these walks,
// kept by the generated program (for each signature, and for the fields of its type table).

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/wire/result.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"

namespace vorpa::wire {

// Calls `visit` on each handle place of `type` (a Type or a const Type).
template <class T, class Visit>
void visit_handle_places(T& type, Visit&& visit) {
    std::vector<T*> pending{&type};
    while (!pending.empty()) {
        T* node = pending.back();
        pending.pop_back();
        if (node->tag == TypeTag::Opaque || node->tag == TypeTag::Inductive) visit(*node);
        for (auto it = node->parts.rbegin(); it != node->parts.rend(); ++it)
            pending.push_back(&*it);
    }
}

// The handle places of a type table's fields: declaration by declaration, constructor by
// constructor, field by field.
template <class Table, class Visit>
void visit_field_handle_places(Table& table, Visit&& visit) {
    for (auto& declaration : table.types) {
        for (auto& constructor : declaration.ctors) {
            for (auto& field : constructor.fields)
                visit_handle_places(field.ty, visit);
        }
    }
}

// Hands a list of Lean type texts to consecutive handle places; NULL and "" give none.
class LeanTypeTexts {
  public:
    LeanTypeTexts(const char* const* texts, size_t count) : texts_(texts), count_(count) {}

    void hold(Type& place) {
        if (next_ < count_ && texts_[next_] != nullptr) place.lean_type = texts_[next_];
        ++next_;
    }
    // A list of another length than the places is "{} handle types for {} of {} handle places".
    Result<void> finish(const std::string& holder) const {
        if (next_ == count_) return {};
        return WireError{std::to_string(count_) + " handle types for " + holder + " of " +
                         std::to_string(next_) + " handle places"};
    }

  private:
    const char* const* texts_;
    size_t count_;
    size_t next_ = 0;
};

// Gives the handle places of the table's fields their Lean types.
Result<void> hold_field_lean_types(TypeTable& table, const char* const* lean_types, size_t count);
// Gives the handle places of one type their Lean types.
Result<void> hold_type_lean_types(Type& type, const char* const* lean_types, size_t count);

// The Lean types of the handle places of `type`, one text each ("" for none); empty when none
// is known.
std::vector<std::string> handle_lean_types(const Type& type);
// Gives the handle places of `type` the texts of handle_lean_types, where a text is not empty.
void hold_handle_lean_types(Type& type, const std::vector<std::string>& lean_types);

}  // namespace vorpa::wire

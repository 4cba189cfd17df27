#pragma once

// The field types of a declaration applied to type arguments, made once per (declaration,
// arguments) for one encoding or decoding and then shared by every value of that type in it,
// so a list of a million cells instantiates its cell's fields once.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/wire/result.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"

namespace vorpa::wire {

struct DeclarationInstance {
    const TypeDecl* decl = nullptr;
    // Per constructor, its fields' types in field-list order (empty for an opaque
    // declaration and a trivial structure).
    std::vector<std::vector<Type>> field_types;
    // A trivial structure: the type of the field that represents it.
    Type trivial_type;
};

class DeclarationInstances {
  public:
    explicit DeclarationInstances(const TypeTable& types) : types_(types) {}
    DeclarationInstances(const DeclarationInstances&) = delete;
    DeclarationInstances& operator=(const DeclarationInstances&) = delete;

    // The instance of an Inductive type expression. With `check_arity`, a number of type
    // arguments other than the declaration's parameters is "{} applied to {} arguments".
    // The expression must outlive this cache: it is remembered by address.
    Result<const DeclarationInstance*> get(const Type& inductive, bool check_arity);

    // The least number of bytes a value of `type` takes on the wire: 0 for a type whose
    // values take none (Unit, a pair of such, a trivial structure over such), else 1. A count
    // of such elements cannot be weighed against the bytes left.
    size_t min_wire_size(const Type& type);

  private:
    const TypeTable& types_;
    // The last expression asked for: a recursive type asks for its own field again and again.
    const Type* last_node_ = nullptr;
    const DeclarationInstance* last_instance_ = nullptr;
    // Expressions met before; equal expressions at other addresses meet in by_args_.
    std::unordered_map<const Type*, const DeclarationInstance*> by_node_;
    std::map<std::string, std::unique_ptr<DeclarationInstance>> by_args_;
};

}  // namespace vorpa::wire

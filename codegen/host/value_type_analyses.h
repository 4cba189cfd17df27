#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"

// What the bindings that store records by value (Swift, Go) must know of a program's type
// declarations before they write a type: which declarations can compare with `==` or cross
// threads, and which hold themselves inline, so that a field on such a cycle needs an
// indirection. Declarations are indexed by their position in the type table, as Inductive types
// name them.
namespace vorpa::codegen::host {

// What a generated value type may declare when its fields allow it: `==` (Swift's Equatable)
// or Sendable.
enum class ValueTrait { Equatable, Sendable };

// Whether a value of the type has the trait under the declarations' current flags. A function
// never has either; a pair and an opaque value are not equatable but are sendable; a type
// parameter always has the trait (the generator constrains it). A declaration index outside
// the flags is an internal fault.
bool has_value_trait(const wire::Type& type, const std::vector<bool>& flags, ValueTrait trait);

// One step of the fixed point: a declaration has the trait when every field of every
// constructor has a type with it under `flags`, and, for Equatable, it is not opaque.
std::vector<bool> value_trait_step(std::span<const wire::TypeDecl> declarations,
                                   const std::vector<bool>& flags, ValueTrait trait);

// The greatest fixed point from all true: declarations that refer to each other keep the trait
// when nothing else excludes them.
std::vector<bool> value_trait_flags(std::span<const wire::TypeDecl> declarations, ValueTrait trait);

// Appends the declarations that the type holds inline: through options, both sides of pairs
// and Excepts, and single-constructor declarations with their type arguments. Lists, arrays,
// functions and declarations of other constructor counts hold their values elsewhere.
void inline_type_walk(const wire::Type& type, std::span<const wire::TypeDecl> declarations,
                      std::vector<std::uint32_t>& out);

// Per declaration, the inline references of the fields of its only constructor, in the order
// of the walk (repeats kept); empty for a declaration without exactly one constructor.
std::vector<std::vector<std::uint32_t>> inline_references(
    std::span<const wire::TypeDecl> declarations);

// Per declaration, whether it reaches itself through inline references.
std::vector<bool> collect_inline_type_ids(std::span<const wire::TypeDecl> declarations);

// Per declaration, whether a value of it may hold another value of it at any depth: through any
// field, whatever holds it there (options, lists, arrays, pairs, Excepts, type arguments). A
// function's parameters and result hold no value. Such values nest without a bound that their
// type sets.
std::vector<bool> unbounded_nesting_flags(std::span<const wire::TypeDecl> declarations);

}  // namespace vorpa::codegen::host

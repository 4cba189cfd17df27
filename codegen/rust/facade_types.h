#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/core/source_writer.h"
#include "codegen/rust/facade_placement.h"
#include "driver/records/interface.h"
#include "error/codegen_error.h"

// The Rust types of the Lean inductive types that the facade shows as plain data: an enum,
// or a struct for a single constructor, with derives, the user's attributes, the `LeanLayout`
// fingerprint and the `LeanType` conversion; and the names.json entries of their
// constructors and fields.
namespace vorpa::codegen::rust {

// What the writers of one facade type share.
struct FacadeTypeShape {
    const driver::TypeDecl& type;
    std::string rust_name;
    std::vector<std::string> params;  // Rust names of the type parameters
    std::string generics;             // "" or "<A, B>"
    std::string bounded_generics;     // "" or "<A: ::vorpa::LeanType<...>, ...>"
    std::string backend;
    std::vector<std::string> variants;  // one per constructor
    bool enum_like = false;
    std::size_t depth = 0;
    // The type parameters that no field uses, which Rust refuses unless a marker uses them:
    // a structure gets a hidden PhantomData field, an enumeration an uninhabited variant.
    std::vector<std::string> unused_params;
    // A field holds a value of the type's own recursion group, so values nest without bound:
    // the conversions count their levels and leave deep work for later (the runtime crate's
    // `Nesting`), and with `own_drop` the type drops its nested parts the same way.
    bool nested = false;
    bool own_drop = false;
};

// The marker of the unused parameters: "::core::marker::PhantomData<(A, B,)>".
std::string phantom_type(const FacadeTypeShape& shape);

// Writes every type into the facade tree at its placement, in byte order of the Lean names;
// the first error ends the step.
std::expected<void, error::CodegenError> write_facade_types(
    FacadePlacement& placement, FacadeTree& tree, std::span<const driver::TypeDecl* const> types);

// The Rust type of each field, boxed where the declaring type recurses through it.
std::expected<std::vector<std::string>, error::CodegenError> facade_field_types(
    FacadePlacement& placement, std::span<const driver::FieldDecl> fields, std::size_t depth,
    std::span<const std::string> type_params, std::span<const std::string> lean_params,
    std::string_view declaring_type);

// The Rust names of a constructor's fields, or nothing when they must be positional.
std::optional<std::vector<std::string>> usable_field_names(
    std::span<const driver::FieldDecl> fields, bool structure);

// "Type.field", "Ctor.field" or "Ctor#index": how shaping and names.json name a field.
std::string field_selector(const driver::TypeDecl& type, const driver::CtorDecl& ctor,
                           std::size_t index);

// The variant names of a type's constructors.
std::vector<std::string> variant_names(std::span<const driver::CtorDecl> ctors);

// The traits that values of a type can derive.
struct DerivableTraits {
    bool debug = true;  // no held type is one that `skip-debug` keeps from deriving Debug
    bool partial_eq = true;
    bool eq_hash = true;  // Eq with Hash
};
DerivableTraits derivable_traits(FacadePlacement& placement, const driver::FacadeType& type,
                                 std::set<std::string>& visited);

}  // namespace vorpa::codegen::rust

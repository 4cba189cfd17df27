#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "codegen/rust/facade_placement.h"
#include "driver/records/facade.h"
#include "error/codegen_error.h"

// The Rust type of a Lean facade type, written for a place `depth` modules below the facade
// root (paths to other facade items and to `__opaque` are relative), and the helpers of facade
// names: type parameters, opaque markers, placements and the boxing of recursive fields.
namespace vorpa::codegen::rust {

using Expected = std::expected<std::string, error::CodegenError>;

// The Rust type of a value of the type, in an item whose type parameters have the Rust names
// `type_params` and the Lean names `lean_params` (which tell the texts of opaque types that
// name them from those that do not; none: any text may). An IO action held as a value is a
// handle.
Expected facade_rust_type(FacadePlacement& placement, const driver::FacadeType& type,
                          std::size_t depth, std::span<const std::string> type_params,
                          std::span<const std::string> lean_params = {});

// The Rust type of what a function of the result type gives back: for IO, EIO and BaseIO the
// outcome of running the action.
Expected returned_rust_type(FacadePlacement& placement, const driver::FacadeType& type,
                            std::size_t depth, std::span<const std::string> type_params,
                            std::span<const std::string> lean_params = {});

// "::vorpa::RustBackend", or the oracle module's `Backend` seen from `depth`.
std::string backend_type(const FacadePlacement& placement, std::size_t depth);

// The Rust name of a type parameter, not among `taken` (which the caller then extends).
std::string type_param_name(std::string_view lean_name, std::size_t index,
                            const std::set<std::string>& taken);

// The Rust names of a list of type parameters, made one after the other, none among the
// facade's type names.
std::vector<std::string> type_param_names(std::span<const std::string> lean_names,
                                          const std::set<std::string>& type_names);

std::expected<const ItemPlacement*, error::CodegenError> lookup_placement(
    const FacadePlacement& placement, std::string_view lean_name);

// The marker type of opaque values of the type, registered on first use: one per Lean type
// text, named after it (Thunk Nat -> ThunkNat), so that a handle of one type is no handle of
// another; one per head constant for the types with arguments whose text is `generic`, naming
// a type parameter of the item.
std::string opaque_marker_name(FacadePlacement& placement, const driver::FacadeType::Opaque& type,
                               bool generic);

// Whether a field of the declaring type must be boxed: it holds a value of the declaring
// type's own recursion group other than through a List, an Array or a function, or inside
// the arguments of a type of another group (whose conversion cannot leave parts for later).
bool needs_box(const FacadePlacement& placement, std::string_view declaring_type,
               const driver::FacadeType& field_type);

// Whether a field of the declaring type holds a value of the type's own recursion group, boxed
// or inside a List or Array: the fields through which its values nest without bound.
bool reaches_own_group(const FacadePlacement& placement, std::string_view declaring_type,
                       const driver::FacadeType& field_type);

}  // namespace vorpa::codegen::rust

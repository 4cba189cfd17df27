#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records/extern_requirement.h"
#include "driver/records/facade.h"
#include "driver/records/interface.h"

// Which type declarations of the interface a binding must describe: those that the exported
// functions and the host's operations reach through their facade types.
namespace vorpa::codegen {

// Appends every declaration name the type refers to, in the order met, duplicates included:
// inductive types and their arguments, opaque heads, async operation types.
void collect_type_references(const driver::FacadeType& type, std::vector<std::string>& names);

// Names that the caller describes otherwise: they are neither included nor walked.
using SkipDeclaration = std::function<bool(std::string_view name)>;

// The names of the type declarations reached from the exports' and the requirements' facade
// types, following the fields of every reached declaration that is not opaque.
std::set<std::string> reachable_declarations(
    const std::vector<driver::TypeDecl>& types, const std::vector<driver::Export>& exports,
    const std::vector<driver::ExternRequirement>& requirements, const SkipDeclaration& skip);

}  // namespace vorpa::codegen

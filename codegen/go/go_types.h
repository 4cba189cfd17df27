#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/generator_options.h"
#include "codegen/go/go_names.h"
#include "runtime/wire/type.h"

// The two Go texts of a wire type expression: the Go type that holds its values and the
// expression of the descriptor that encodes and decodes them.
namespace vorpa::codegen::go {

// What the writers of the Go file read; everything is borrowed from `generate_go`.
struct GoContext {
    // Per table declaration: whether Go holds it by pointer (it contains itself inline).
    const std::vector<bool>& inline_flags;
    const GenerateRequest& request;
    const GoNames& names;
    const ExternTypeBindings& extern_types;
    const GoImportAliases& import_aliases;
};

// "[A, B any]" and "[A, B]" for `count` type parameters; empty for none.
std::string go_type_param_decl(const GoNames& names, std::uint32_t count);
std::string go_type_param_args(const GoNames& names, std::uint32_t count);

// "*big.Int", "[]string", "vorpa.Option[uint32]", "func(int64) (bool, error)", "*Tree", ...
std::string go_type(const GoContext& context, const wire::Type& type);

// "vorpa.NatType", "vorpa.OptionType(vorpa.StringType)", "BoxType(typeA)", ... A type
// parameter is the descriptor parameter "typeA" when `plain`, else the descriptor struct's
// field "t.typeA" (inside the struct's methods).
std::string go_descriptor(const GoContext& context, const wire::Type& type, bool plain);

}  // namespace vorpa::codegen::go

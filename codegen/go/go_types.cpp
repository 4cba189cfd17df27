/*
 * Renders a wire type expression as two Go texts: `go_type` gives the Go type that holds its
 * values, and `go_descriptor` gives the expression that builds its descriptor. Both recurse
 * through the type's parts and share `joined` for lists of parts. Both look up table declarations
 * in the context's names by an Inductive's index. Type parameters take their names from the
 * context's `type_params`, so one index yields matching names in a type, a declaration and a
 * descriptor.
 */
#include "codegen/go/go_types.h"

#include <fmt/format.h>

#include "codegen/c/lean_type_text.h"
#include "codegen/core/text_forms.h"
#include "codegen/go/go_text.h"
#include "codegen/host/type_param_names.h"
#include "platform/panic.h"

namespace vorpa::codegen::go {
namespace {

using wire::TypeTag;

// Comma-separated texts of the first `count` parts, either as descriptors or as Go types; `plain`
// reaches only the descriptor branch. `go_type` passes a Function's arity() here, while
// `go_descriptor` passes every part.
std::string joined(const GoContext& context, const std::vector<wire::Type>& types,
                   std::size_t count, bool descriptors, bool plain) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) out += ", ";
        out += descriptors ? go_descriptor(context, types[k], plain) : go_type(context, types[k]);
    }
    return out;
}

// The names table has one entry per table declaration; an index beyond it panics instead of
// reading past the vector.
const GoTypeNames& declaration_names(const GoContext& context, std::uint32_t index) {
    if (index >= context.names.types.size())
        panic("an Inductive type names a declaration of the type table");
    return context.names.types[index];
}

}  // namespace

// For two parameters named A and B this gives `[A, B any]`; for zero it gives nothing, so a plain
// `type Point struct` stays valid Go.
std::string go_type_param_decl(const GoNames& names, std::uint32_t count) {
    if (count == 0) return "";
    return fmt::format("[{} any]",
                       comma_list(names.type_params.items(host::TypeParamItem::Name, count)));
}

// The matching argument list, `[A, B]`, written where the declared generic type is used.
std::string go_type_param_args(const GoNames& names, std::uint32_t count) {
    if (count == 0) return "";
    return fmt::format("[{}]",
                       comma_list(names.type_params.items(host::TypeParamItem::Name, count)));
}

std::string go_type(const GoContext& context, const wire::Type& type) {
    switch (type.tag) {
        case TypeTag::Nat:
        // Lean's Nat and Int are unbounded, so both become a pointer to Go's arbitrary-precision
        // integer.
        case TypeTag::Int:
            return "*big.Int";
        case TypeTag::Bool:
            return "bool";
        case TypeTag::UInt8:
            return "uint8";
        case TypeTag::UInt16:
            return "uint16";
        case TypeTag::UInt32:
            return "uint32";
        case TypeTag::UInt64:
        // USize and ISize are given fixed 64-bit Go types whatever the platform's word size.
        case TypeTag::USize:
            return "uint64";
        case TypeTag::Int8:
            return "int8";
        case TypeTag::Int16:
            return "int16";
        case TypeTag::Int32:
            return "int32";
        case TypeTag::Int64:
        case TypeTag::ISize:
            return "int64";
        case TypeTag::Float:
            return "float64";
        case TypeTag::Float32:
            return "float32";
        case TypeTag::Char:
            return "rune";
        case TypeTag::String:
            return "string";
        case TypeTag::Unit:
            return "vorpa.Unit";
        case TypeTag::ByteArray:
            return "[]byte";
        case TypeTag::FloatArray:
            return "[]float64";
        case TypeTag::Option:
            return fmt::format("vorpa.Option[{}]", go_type(context, type.element()));
        case TypeTag::List:
        // List and Array are both held as Go slices.
        case TypeTag::Array:
            return "[]" + go_type(context, type.element());
        case TypeTag::Prod:
            return fmt::format("vorpa.Pair[{}, {}]", go_type(context, type.first()),
                               go_type(context, type.second()));
        case TypeTag::Except:
            return fmt::format("vorpa.Except[{}, {}]", go_type(context, type.first()),
                               go_type(context, type.second()));
        case TypeTag::Function:
            // A Lean function becomes a Go func that can fail: one from Nat to Bool is written
            // `func(*big.Int) (bool, error)`.
            return fmt::format("func({}) ({}, error)",
                               joined(context, type.parts, type.arity(), false, true),
                               go_type(context, type.result()));
        case TypeTag::Param:
            return context.names.type_params.name(type.index);
        case TypeTag::Inductive: {
            const GoTypeNames& names = declaration_names(context, type.index);
            // A declaration flagged inline contains itself, so Go holds it by pointer: a recursive
            // Tree gives `*Tree`, and type arguments follow, as in `*Box[int64]`.
            std::string out = context.inline_flags[type.index] ? "*" : "";
            out += names.go_type;
            if (!type.parts.empty())
                out += fmt::format("[{}]",
                                   joined(context, type.parts, type.parts.size(), false, true));
            return out;
        }
        case TypeTag::Opaque:
            return "vorpa.Opaque";
    }
    panic("go_type: a type tag outside the enumeration");
}

std::string go_descriptor(const GoContext& context, const wire::Type& type, bool plain) {
    switch (type.tag) {
        case TypeTag::Option:
            return fmt::format("vorpa.OptionType({})",
                               go_descriptor(context, type.element(), plain));
        case TypeTag::List:
            return fmt::format("vorpa.ListType({})", go_descriptor(context, type.element(), plain));
        case TypeTag::Array:
            return fmt::format("vorpa.ArrayType({})",
                               go_descriptor(context, type.element(), plain));
        case TypeTag::Prod:
            return fmt::format("vorpa.PairType({}, {})",
                               go_descriptor(context, type.first(), plain),
                               go_descriptor(context, type.second(), plain));
        case TypeTag::Except:
            return fmt::format("vorpa.ExceptType({}, {})",
                               go_descriptor(context, type.first(), plain),
                               go_descriptor(context, type.second(), plain));
        case TypeTag::Function:
            return fmt::format("vorpa.Func{}Type({})", type.arity(),
                               joined(context, type.parts, type.parts.size(), true, plain));
        case TypeTag::Param:
            // With `plain` set, the name is the descriptor parameter itself (`typeA`); otherwise
            // it is the descriptor struct's field (`t.typeA`), which is how it is reached inside
            // that struct's methods.
            return context.names.type_params.item(plain ? host::TypeParamItem::DescriptorName
                                                        : host::TypeParamItem::GoReceiverDescriptor,
                                                  type.index);
        case TypeTag::Inductive: {
            const GoTypeNames& names = declaration_names(context, type.index);
            // An instance of an opaque type of this package: the Lean type its handles hold.
            if (!type.lean_type.empty() && names.fingerprint) {
                return fmt::format("vorpa.Type[{}]({}{{\"{}\"}})", names.go_type,
                                   names.descriptor_struct, go_string_content(type.lean_type));
            }
            // Otherwise the declaration's descriptor function is called with the descriptor of
            // each type argument, for example `BoxType(vorpa.StringType)`.
            return fmt::format("{}({})", names.descriptor_function,
                               joined(context, type.parts, type.parts.size(), true, plain));
        }
        case TypeTag::Opaque:
            // An opaque value that carries a Lean type name gets a descriptor naming that type;
            // without a name, it gets the generic opaque descriptor.
            if (!type.lean_type.empty()) {
                return fmt::format("vorpa.HeldOpaqueType(\"{}\")",
                                   go_string_content(type.lean_type));
            }
            return "vorpa.OpaqueType";
        default:
            // Every remaining tag has a fixed descriptor named after the tag, such as
            // `vorpa.NatType`.
            return fmt::format("vorpa.{}Type", c::simple_type_name(type.tag));
    }
}

}  // namespace vorpa::codegen::go

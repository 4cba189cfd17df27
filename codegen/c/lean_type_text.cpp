/*
 * Renders wire types as Lean-style text. lean_type_text switches on the tag and hands type
 * constructors to applied, which appends each argument through bracketed; bracketed recurses into
 * lean_type_text and parenthesizes multi-word results. Tags without payload fall through to
 * simple_type_name, and held_lean_types separately gathers the Lean type strings stored on handle
 * places.
 */
#include "codegen/c/lean_type_text.h"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "codegen/core/facade_type_text.h"

namespace vorpa::codegen::c {
namespace {

// Any result containing a space, such as List Nat or Nat × Bool, is parenthesized so it reads as
// one argument, while a single word like Nat or α0 stays bare.
std::string bracketed(std::span<const NamedType> types, const wire::Type& type) {
    std::string text = lean_type_text(types, type);
    if (text.find(' ') == std::string::npos) return text;
    return "(" + text + ")";
}

// Option with part List Nat gives Option (List Nat); with no parts the head is returned unchanged.
std::string applied(std::string head, std::span<const NamedType> types,
                    std::span<const wire::Type> args) {
    for (const wire::Type& arg : args) {
        head += ' ';
        head += bracketed(types, arg);
    }
    return head;
}

}  // namespace

std::string_view simple_type_name(wire::TypeTag tag) {
    // The cast keeps the tag's number, so tags up to FloatArray must share their numbering with
    // the facade builtins.
    if (tag > wire::TypeTag::FloatArray) return "(opaque)";
    return builtin_type_name(static_cast<driver::FacadeType::Builtin>(tag));
}

std::string lean_type_text(std::span<const NamedType> types, const wire::Type& type) {
    using wire::TypeTag;
    switch (type.tag) {
        case TypeTag::Option:
            return applied("Option", types, type.parts);
        case TypeTag::List:
            return applied("List", types, type.parts);
        case TypeTag::Array:
            return applied("Array", types, type.parts);
        case TypeTag::Except:
            return applied("Except", types, type.parts);
        case TypeTag::Prod: {
            // Parts Nat and List Nat give Nat × (List Nat); the joined text itself is left
            // unbracketed for the caller to wrap.
            std::string text;
            for (const wire::Type& part : type.parts)
                text += (text.empty() ? "" : " × ") + bracketed(types, part);
            return text;
        }
        case TypeTag::Function: {
            std::string text;
            for (const wire::Type& part : type.parts)
                text += (text.empty() ? "" : " → ") + bracketed(types, part);
            return text;
        }
        case TypeTag::Param:
            return fmt::format("α{}", type.index);
        case TypeTag::Inductive:
            return applied(type.index < types.size() ? types[type.index].lean_name : "?", types,
                           type.parts);
        default:
            return std::string(simple_type_name(type.tag));
    }
}

// Each place keeps its slot, so {"", "Nat"} stays as it is, while all-empty input, or no places at
// all, gives an empty list.
std::vector<std::string> held_lean_types(const std::vector<const wire::Type*>& places) {
    std::vector<std::string> held;
    bool known = false;
    for (const wire::Type* place : places) {
        held.push_back(place->lean_type);
        known = known || !place->lean_type.empty();
    }
    if (!known) return {};
    return held;
}

}  // namespace vorpa::codegen::c

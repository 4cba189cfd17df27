#include "codegen/c/lean_type_text.h"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/overloaded.h"

namespace vorpa::codegen::c {
namespace {

std::string bracketed(std::span<const NamedType> types, const wire::Type& type) {
    std::string text = lean_type_text(types, type);
    if (text.find(' ') == std::string::npos) return text;
    return "(" + text + ")";
}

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
    using wire::TypeTag;
    switch (tag) {
        case TypeTag::Nat:
            return "Nat";
        case TypeTag::Int:
            return "Int";
        case TypeTag::Bool:
            return "Bool";
        case TypeTag::UInt8:
            return "UInt8";
        case TypeTag::UInt16:
            return "UInt16";
        case TypeTag::UInt32:
            return "UInt32";
        case TypeTag::UInt64:
            return "UInt64";
        case TypeTag::USize:
            return "USize";
        case TypeTag::Int8:
            return "Int8";
        case TypeTag::Int16:
            return "Int16";
        case TypeTag::Int32:
            return "Int32";
        case TypeTag::Int64:
            return "Int64";
        case TypeTag::ISize:
            return "ISize";
        case TypeTag::Float:
            return "Float";
        case TypeTag::Float32:
            return "Float32";
        case TypeTag::Char:
            return "Char";
        case TypeTag::String:
            return "String";
        case TypeTag::Unit:
            return "Unit";
        case TypeTag::ByteArray:
            return "ByteArray";
        case TypeTag::FloatArray:
            return "FloatArray";
        default:
            return "(opaque)";
    }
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

namespace {

using driver::FacadeType;
using Text = std::optional<std::string>;

Text bracketed_facade(const FacadeType& type) {
    Text text = facade_type_text(type);
    if (!text || text->find(' ') == std::string::npos) return text;
    return "(" + *text + ")";
}

Text applied_facade(std::string head, const std::vector<const FacadeType*>& args) {
    for (const FacadeType* arg : args) {
        Text text = bracketed_facade(*arg);
        if (!text) return std::nullopt;
        head += ' ' + *text;
    }
    return head;
}

}  // namespace

std::optional<std::string> facade_type_text(const FacadeType& type) {
    return std::visit(
        Overloaded{
            [](FacadeType::Builtin builtin) -> Text {
                return std::string(simple_type_name(static_cast<wire::TypeTag>(builtin)));
            },
            [](const FacadeType::Option& t) { return applied_facade("Option", {&*t.element}); },
            [](const FacadeType::List& t) { return applied_facade("List", {&*t.element}); },
            [](const FacadeType::Array& t) { return applied_facade("Array", {&*t.element}); },
            [](const FacadeType::Prod& t) -> Text {
                Text first = bracketed_facade(*t.first);
                Text second = bracketed_facade(*t.second);
                if (!first || !second) return std::nullopt;
                return *first + " × " + *second;
            },
            [](const FacadeType::Except& t) {
                return applied_facade("Except", {&*t.error, &*t.value});
            },
            [](const FacadeType::Io& t) { return applied_facade("IO", {&*t.value}); },
            [](const FacadeType::Eio& t) { return applied_facade("EIO", {&*t.error, &*t.value}); },
            [](const FacadeType::BaseIo& t) { return applied_facade("BaseIO", {&*t.value}); },
            [](const FacadeType::Function& t) -> Text {
                std::string text;
                for (const FacadeType& param : t.params) {
                    Text part = bracketed_facade(param);
                    if (!part) return std::nullopt;
                    text += *part + " → ";
                }
                Text result = facade_type_text(*t.result);
                if (!result) return std::nullopt;
                return text + *result;
            },
            [](const FacadeType::Param&) -> Text { return std::nullopt; },
            [](const FacadeType::Inductive& t) {
                std::vector<const FacadeType*> args;
                for (const FacadeType& arg : t.args)
                    args.push_back(&arg);
                return applied_facade(t.name, args);
            },
            [](const FacadeType::Opaque& t) -> Text {
                if (t.lean_type.empty()) return std::nullopt;
                return t.lean_type;
            },
            [](const FacadeType::Async&) -> Text { return std::nullopt; },
        },
        type.kind);
}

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

/*
 * Renders a facade type as Lean writes it by visiting its kind: builtins map to fixed names, while
 * Option, List, Array, Except, IO, EIO, BaseIO and inductives become a head followed by their
 * arguments. Products join their two sides with " × ", and functions chain their parameters with "
 * → ". Any argument whose text holds a space is wrapped in parentheses. A missing text from any
 * part spreads up, so the whole type then has none.
 */
#include "codegen/core/facade_type_text.h"

#include <array>
#include <cstddef>
#include <vector>

#include "platform/overloaded.h"

namespace vorpa::codegen {
namespace {

using driver::FacadeType;
using Text = std::optional<std::string>;

// Any text with a space gets parentheses, so "Nat" stays as it is while "Option Nat" and "Nat ×
// Int" become "(Option Nat)" and "(Nat × Int)". This keeps an argument or operand grouped as it
// was built.
Text bracketed_facade(const FacadeType& type) {
    Text text = facade_type_text(type);
    if (!text || text->find(' ') == std::string::npos) return text;
    return "(" + *text + ")";
}

// Takes the head by value and appends each bracketed argument after a space, so "List" with Option
// Nat gives "List (Option Nat)". The first argument without a text makes the whole result nullopt.
Text applied_facade(std::string head, const std::vector<const FacadeType*>& args) {
    for (const FacadeType* arg : args) {
        Text text = bracketed_facade(*arg);
        if (!text) return std::nullopt;
        head += ' ' + *text;
    }
    return head;
}

}  // namespace

std::string_view builtin_type_name(driver::FacadeType::Builtin builtin) {
    static constexpr std::array<std::string_view, 20> kNames = {
        "Nat",   "Int",   "Bool",  "UInt8",   "UInt16", "UInt32", "UInt64",    "USize",
        "Int8",  "Int16", "Int32", "Int64",   "ISize",  "Float",  "Float32",   "Char",
        "String", "Unit", "ByteArray", "FloatArray",
    };
    // The enumerator's value indexes the table directly, so the names must follow Builtin's
    // enumerators in order, with each value below 20.
    return kNames[static_cast<std::size_t>(builtin)];
}

std::optional<std::string> facade_type_text(const FacadeType& type) {
    return std::visit(
        Overloaded{
            [](FacadeType::Builtin builtin) -> Text {
                return std::string(builtin_type_name(builtin));
            },
            [](const FacadeType::Option& t) { return applied_facade("Option", {&*t.element}); },
            [](const FacadeType::List& t) { return applied_facade("List", {&*t.element}); },
            [](const FacadeType::Array& t) { return applied_facade("Array", {&*t.element}); },
            [](const FacadeType::Prod& t) -> Text {
                // Both sides are bracketed, so a product nested on the left keeps its grouping:
                // (Nat × Int) and Bool give "(Nat × Int) × Bool".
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
                // Parameters are bracketed but the result is not, so params [Nat] with result Nat
                // → Int give "Nat → Nat → Int", while a function parameter gives "(Nat → Nat) →
                // Nat". With no parameters the text is just the result.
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
                // Collects pointers into t.args because applied_facade takes pointers. They are
                // only used within this call.
                std::vector<const FacadeType*> args;
                for (const FacadeType& arg : t.args)
                    args.push_back(&arg);
                return applied_facade(t.name, args);
            },
            [](const FacadeType::Opaque& t) -> Text {
                // An empty lean_type means the opaque type has no Lean spelling.
                if (t.lean_type.empty()) return std::nullopt;
                return t.lean_type;
            },
            [](const FacadeType::Async&) -> Text { return std::nullopt; },
        },
        type.kind);
}

}  // namespace vorpa::codegen

#include "codegen/host/value_type_analyses.h"

#include <fmt/format.h>

#include "codegen/core/recursion.h"
#include "platform/panic.h"

namespace vorpa::codegen::host {

// Recursion follows the type's nesting, which the type table's validation bounds (256 levels).
bool is_equatable_type(const wire::Type& type, const std::vector<bool>& flags) {
    using wire::TypeTag;
    switch (type.tag) {
        case TypeTag::Option:
        case TypeTag::List:
        case TypeTag::Array:
            return is_equatable_type(type.element(), flags);
        case TypeTag::Except:
            return is_equatable_type(type.first(), flags) &&
                   is_equatable_type(type.second(), flags);
        case TypeTag::Prod:
        case TypeTag::Function:
        case TypeTag::Opaque:
            return false;
        case TypeTag::Inductive:
            if (type.index >= flags.size()) {
                panic(fmt::format("is_equatable_type: declaration {} of a table of {}", type.index,
                                  flags.size()));
            }
            if (!flags[type.index]) return false;
            for (const wire::Type& argument : type.parts) {
                if (!is_equatable_type(argument, flags)) return false;
            }
            return true;
        default:  // the scalar and text kinds, Unit and Param
            return true;
    }
}

std::vector<bool> equatable_step(std::span<const wire::TypeDecl> declarations,
                                 const std::vector<bool>& flags) {
    std::vector<bool> next;
    next.reserve(declarations.size());
    for (const wire::TypeDecl& declaration : declarations) {
        bool equatable = !declaration.opaque;
        for (const wire::Ctor& ctor : declaration.ctors) {
            for (const wire::Field& field : ctor.fields)
                equatable = equatable && is_equatable_type(field.ty, flags);
        }
        next.push_back(equatable);
    }
    return next;
}

std::vector<bool> equatable_flags(std::span<const wire::TypeDecl> declarations) {
    std::vector<bool> flags(declarations.size(), true);
    // Flags only turn false, so this ends after at most one step per declaration.
    for (;;) {
        std::vector<bool> next = equatable_step(declarations, flags);
        if (next == flags) return flags;
        flags = std::move(next);
    }
}

void inline_type_walk(const wire::Type& type, std::span<const wire::TypeDecl> declarations,
                      std::vector<std::uint32_t>& out) {
    using wire::TypeTag;
    const wire::Type* current = &type;
    for (;;) {
        if (current->tag == TypeTag::Prod || current->tag == TypeTag::Except) {
            inline_type_walk(current->first(), declarations, out);
            current = &current->second();
        } else if (current->tag == TypeTag::Option) {
            current = &current->element();
        } else {
            break;
        }
    }
    if (current->tag != TypeTag::Inductive || current->index >= declarations.size() ||
        declarations[current->index].ctors.size() != 1) {
        return;
    }
    out.push_back(current->index);
    for (const wire::Type& argument : current->parts)
        inline_type_walk(argument, declarations, out);
}

std::vector<std::vector<std::uint32_t>> inline_references(
    std::span<const wire::TypeDecl> declarations) {
    std::vector<std::vector<std::uint32_t>> references(declarations.size());
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        if (declarations[i].ctors.size() != 1) continue;
        for (const wire::Field& field : declarations[i].ctors.front().fields)
            inline_type_walk(field.ty, declarations, references[i]);
    }
    return references;
}

std::vector<bool> collect_inline_type_ids(std::span<const wire::TypeDecl> declarations) {
    return is_recursive(DependencyGraph{inline_references(declarations)}, 0, declarations.size());
}

}  // namespace vorpa::codegen::host

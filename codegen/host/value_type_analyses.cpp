/*
 * Derives three per-declaration flag lists from a type table whose Inductive types name
 * declarations by position. value_trait_flags repeats value_trait_step, which asks has_value_trait
 * of every field type under the previous flags, until the flags stop changing.
 * collect_inline_type_ids builds inline edges with inline_type_walk through inline_references, and
 * unbounded_nesting_flags builds edges to every declaration a field holds outside function types;
 * both hand their edges as a DependencyGraph to is_recursive over the whole index range.
 */
#include "codegen/host/value_type_analyses.h"

#include <fmt/format.h>

#include "codegen/core/recursion.h"
#include "platform/panic.h"

namespace vorpa::codegen::host {

// Recursion follows the type's nesting, which the type table's validation bounds (256 levels).
bool has_value_trait(const wire::Type& type, const std::vector<bool>& flags, ValueTrait trait) {
    using wire::TypeTag;
    switch (type.tag) {
        case TypeTag::Option:
        case TypeTag::List:
        case TypeTag::Array:
            // A container has the trait exactly when its element type has it.
            return has_value_trait(type.element(), flags, trait);
        case TypeTag::Except:
            // An Except needs both of its sides for either trait.
            return has_value_trait(type.first(), flags, trait) &&
                   has_value_trait(type.second(), flags, trait);
        case TypeTag::Prod:
            // A pair is never Equatable, whatever its sides; for Sendable both sides must have it.
            return trait == ValueTrait::Sendable && has_value_trait(type.first(), flags, trait) &&
                   has_value_trait(type.second(), flags, trait);
        case TypeTag::Opaque:
            return trait == ValueTrait::Sendable;
        case TypeTag::Function:
            return false;
        case TypeTag::Inductive:
            // An index beyond the flags means the type and the table disagree; panicking avoids
            // reading past the end of the vector.
            if (type.index >= flags.size()) {
                panic(fmt::format("has_value_trait: declaration {} of a table of {}", type.index,
                                  flags.size()));
            }
            // A declaration without the trait decides at once; otherwise every type argument must
            // also have it, so a generic declaration applied to a function type loses it.
            if (!flags[type.index]) return false;
            for (const wire::Type& argument : type.parts) {
                if (!has_value_trait(argument, flags, trait)) return false;
            }
            return true;
        default:  // the scalar and text kinds, Unit and Param
            return true;
    }
}

std::vector<bool> value_trait_step(std::span<const wire::TypeDecl> declarations,
                                   const std::vector<bool>& flags, ValueTrait trait) {
    std::vector<bool> next;
    next.reserve(declarations.size());
    for (const wire::TypeDecl& declaration : declarations) {
        // A handle is shared by reference: it compares by nothing, and crosses threads.
        bool has = !declaration.opaque || trait == ValueTrait::Sendable;
        // Every field of every constructor must keep the trait; a declaration with no constructors
        // keeps whatever its opaqueness allows.
        for (const wire::Ctor& ctor : declaration.ctors) {
            for (const wire::Field& field : ctor.fields)
                has = has && has_value_trait(field.ty, flags, trait);
        }
        // Each entry reads only the previous flags, so the order of the declarations does not
        // change the result of a step.
        next.push_back(has);
    }
    return next;
}

std::vector<bool> value_trait_flags(std::span<const wire::TypeDecl> declarations,
                                    ValueTrait trait) {
    // Starting from all true is what gives the greatest fixed point. Example: 0 has a field of 1,
    // 1 has a field of 0 and a function field; step one clears 1, step two clears 0, step three
    // changes nothing and returns. Without the function field both stay true.
    std::vector<bool> flags(declarations.size(), true);
    // Flags only turn false, so this ends after at most one step per declaration.
    for (;;) {
        std::vector<bool> next = value_trait_step(declarations, flags, trait);
        // An unchanged step means every flag is consistent with the others, which is the fixed
        // point.
        if (next == flags) return flags;
        flags = std::move(next);
    }
}

void inline_type_walk(const wire::Type& type, std::span<const wire::TypeDecl> declarations,
                      std::vector<std::uint32_t>& out) {
    using wire::TypeTag;
    const wire::Type* current = &type;
    // The second side and an option's element are followed in the loop and only the first side is
    // walked recursively, so a long chain of nested pairs adds a recursion level only for its
    // first sides.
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
    // The walk stops at anything other than a single-constructor declaration; an index outside the
    // table is skipped here, not treated as a fault.
    if (current->tag != TypeTag::Inductive || current->index >= declarations.size() ||
        declarations[current->index].ctors.size() != 1) {
        return;
    }
    // Only the index is recorded, not the declaration's own fields: those come from its own entry
    // in inline_references, so the dependency graph carries the chain. Its type arguments are
    // walked because they are held inline with it.
    out.push_back(current->index);
    for (const wire::Type& argument : current->parts)
        inline_type_walk(argument, declarations, out);
}

std::vector<std::vector<std::uint32_t>> inline_references(
    std::span<const wire::TypeDecl> declarations) {
    std::vector<std::vector<std::uint32_t>> references(declarations.size());
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        // A declaration with other than one constructor gets no edges, so no inline cycle passes
        // through it.
        if (declarations[i].ctors.size() != 1) continue;
        for (const wire::Field& field : declarations[i].ctors.front().fields)
            inline_type_walk(field.ty, declarations, references[i]);
    }
    return references;
}

std::vector<bool> collect_inline_type_ids(std::span<const wire::TypeDecl> declarations) {
    // is_recursive is given every index from 0 to the table size.
    return is_recursive(DependencyGraph{inline_references(declarations)}, 0, declarations.size());
}

namespace {

// Appends every declaration the type names, but inside a function's type.
void held_declarations(const wire::Type& type, std::vector<std::uint32_t>& out) {
    // Nothing under a function type is walked: its parameters and result hold no value.
    if (type.tag == wire::TypeTag::Function) return;
    // Every declaration counts here, whatever its constructor count and whatever contains it.
    if (type.tag == wire::TypeTag::Inductive) out.push_back(type.index);
    for (const wire::Type& part : type.parts)
        held_declarations(part, out);
}

}  // namespace

std::vector<bool> unbounded_nesting_flags(std::span<const wire::TypeDecl> declarations) {
    std::vector<std::vector<std::uint32_t>> references(declarations.size());
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        // Unlike the inline edges, every constructor of every declaration contributes.
        for (const wire::Ctor& ctor : declarations[i].ctors) {
            for (const wire::Field& field : ctor.fields)
                held_declarations(field.ty, references[i]);
        }
    }
    return is_recursive(DependencyGraph{std::move(references)}, 0, declarations.size());
}

}  // namespace vorpa::codegen::host

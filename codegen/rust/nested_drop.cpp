#include "codegen/rust/nested_drop.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/rust/facade_type_expr.h"
#include "codegen/rust/rust_syntax.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::rust {
namespace {

using T = driver::FacadeType;

// The variant of a type of the facade that has no fields, when the type is an enum.
std::optional<std::string> empty_variant(const FacadePlacement& placement, const T& type) {
    const auto* inductive = std::get_if<T::Inductive>(&type.kind);
    if (!inductive) return std::nullopt;
    const auto found = placement.types.find(inductive->name);
    if (found == placement.types.end() || found->second->ctors.size() < 2) return std::nullopt;
    const std::vector<std::string> variants = variant_names(found->second->ctors);
    for (std::size_t c = 0; c < variants.size(); ++c) {
        if (found->second->ctors[c].fields.empty()) return variants[c];
    }
    return std::nullopt;
}

// The expression that moves the nested part out of the field bound to `binding` (a `&mut` of
// the field), leaving an empty value in its place; none for a field that cannot be emptied.
std::expected<std::optional<std::string>, CodegenError> taken_part(
    FacadePlacement& placement, const FacadeTypeShape& shape, const driver::FieldDecl& field,
    const std::string& binding) {
    if (!reaches_own_group(placement, shape.type.name, field.ty))
        return std::optional<std::string>();
    const std::string place =
        needs_box(placement, shape.type.name, field.ty) ? "&mut **" + binding : binding;
    if (std::holds_alternative<T::Option>(field.ty.kind) ||
        std::holds_alternative<T::Array>(field.ty.kind))
        return fmt::format("::core::mem::take({})", place);
    if (std::holds_alternative<T::List>(field.ty.kind))
        return fmt::format("::core::mem::take(&mut {}.0)", binding);
    const auto variant = empty_variant(placement, field.ty);
    if (!variant) return std::optional<std::string>();
    auto type = facade_rust_type(placement, field.ty, shape.depth, shape.params);
    if (!type) return std::unexpected(type.error());
    return fmt::format("::core::mem::replace({}, <{}>::{})", place, *type, *variant);
}

struct CtorTakes {
    std::string pattern;
    std::vector<std::string> parts;
};

std::expected<std::vector<CtorTakes>, CodegenError> ctor_takes(FacadePlacement& placement,
                                                              const FacadeTypeShape& shape) {
    std::vector<CtorTakes> takes;
    for (std::size_t c = 0; c < shape.type.ctors.size(); ++c) {
        const driver::CtorDecl& ctor = shape.type.ctors[c];
        const auto names = usable_field_names(ctor.fields, shape.type.structure);
        CtorTakes ctor_take;
        std::vector<std::string> items;
        for (std::size_t f = 0; f < ctor.fields.size(); ++f) {
            const std::string binding = fmt::format("f{}", f);
            auto part = taken_part(placement, shape, ctor.fields[f], binding);
            if (!part) return std::unexpected(part.error());
            if (*part) {
                ctor_take.parts.push_back(**part);
                items.push_back(names ? fmt::format("{}: {}", (*names)[f], binding) : binding);
            } else if (!names) {
                items.emplace_back("_");
            }
        }
        if (ctor_take.parts.empty()) continue;
        items.emplace_back("..");
        const std::string head = shape.type.ctors.size() == 1
                                     ? shape.rust_name
                                     : fmt::format("{}::{}", shape.rust_name, shape.variants[c]);
        ctor_take.pattern = names ? fmt::format("{} {{ {} }}", head, fmt::join(items, ", "))
                                  : fmt::format("{}({})", head, fmt::join(items, ", "));
        takes.push_back(std::move(ctor_take));
    }
    return takes;
}

}  // namespace

bool has_nested_drop(FacadePlacement& placement, const FacadeTypeShape& shape) {
    const auto takes = ctor_takes(placement, shape);
    return takes && !takes->empty();
}

std::expected<void, CodegenError> write_nested_drop(FacadePlacement& placement,
                                                    SourceWriter& writer,
                                                    const FacadeTypeShape& shape) {
    auto takes = ctor_takes(placement, shape);
    if (!takes) return std::unexpected(takes.error());
    if (takes->empty()) return {};
    writer.line("#[allow(unreachable_patterns, clippy::single_match)]");
    writer.open(fmt::format("impl{} ::core::ops::Drop for {}{} {{", shape.generics,
                            shape.rust_name, shape.generics));
    writer.open("fn drop(&mut self) {");
    writer.line(fmt::format("let _nesting = ::vorpa::__facade::Nesting::enter({});",
                            rust_string_literal(shape.type.name)));
    const auto write_parts = [&](const CtorTakes& take) {
        for (const std::string& part : take.parts)
            writer.line(fmt::format("::vorpa::__facade::drop_nested({});", part));
    };
    if (shape.type.ctors.size() == 1) {
        writer.line(fmt::format("let {} = self;", takes->front().pattern));
        write_parts(takes->front());
    } else {
        writer.open("match self {");
        for (const CtorTakes& take : *takes) {
            writer.open(fmt::format("{} => {{", take.pattern));
            write_parts(take);
            writer.close("}");
        }
        writer.line("_ => {}");
        writer.close("}");
    }
    writer.close("}");
    writer.close("}");
    writer.line("");
    return {};
}

}  // namespace vorpa::codegen::rust

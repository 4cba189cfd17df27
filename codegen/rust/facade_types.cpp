/*
 * Writes the Rust declaration of each facade type, and the impls that follow it, into the facade
 * tree at the type's placed module. For each type, write_facade_type first fills a
 * FacadeTypeShape: parameter names, generics with and without LeanType bounds, variant names, the
 * parameters no field mentions, and whether values nest through their own recursion group. It then
 * writes the doc line, derives and shaping attributes, records the name mappings of constructors
 * and fields, and writes the struct or enum. The LeanLayout impl with the type's fingerprint, the
 * LeanType impl and the nested drop follow it. Field types come from facade_field_types, which
 * boxes what needs_box selects; derives come from derivable_traits, which walks field types into
 * other facade types.
 */
#include "codegen/rust/facade_types.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/core/names.h"
#include "codegen/rust/facade_type_expr.h"
#include "codegen/rust/lean_type_impl.h"
#include "codegen/rust/nested_drop.h"
#include "codegen/rust/rust_syntax.h"
#include "error/try.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::rust {
namespace {

using T = driver::FacadeType;

// Each attribute is followed by a space so the text can prefix the field's own text on the same
// line; with no attributes the prefix is empty.
std::string inline_field_attributes(FacadePlacement& placement, const driver::TypeDecl& type,
                                    const driver::CtorDecl& ctor, std::size_t index) {
    std::string text;
    for (const std::string& attribute :
         placement.shaping.field_attributes(field_selector(type, ctor, index)))
        text += attribute + " ";
    return text;
}

// Whether the Rust type text names the identifier as one of its tokens.
bool mentions(std::string_view type_text, std::string_view identifier) {
    // Splits the text into runs of letters, digits and underscores and compares whole runs. So A
    // is found in `::std::boxed::Box<A>` but not in `AB` or `::vorpa::ByteArray`.
    const auto is_ident = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    for (std::size_t start = 0; start < type_text.size();) {
        std::size_t end = start;
        while (end < type_text.size() && is_ident(type_text[end]))
            ++end;
        if (end > start && type_text.substr(start, end - start) == identifier) return true;
        // Skips the character that ended the run, which cannot belong to an identifier; after an
        // empty run this moves one character on, so the loop always advances.
        start = end + 1;
    }
    return false;
}

void add_name_mappings(FacadePlacement& placement, const FacadeTypeShape& shape,
                       const ItemPlacement& item) {
    const driver::TypeDecl& type = shape.type;
    // A single constructor becomes the struct itself, so its mapping points at the type path; with
    // several, it points at the variant, Type::Variant.
    const bool single = type.ctors.size() == 1;
    for (std::size_t c = 0; c < type.ctors.size(); ++c) {
        const driver::CtorDecl& ctor = type.ctors[c];
        const std::string type_path = item_path(item.module_path, item.name);
        const std::string rust_path =
            single ? type_path : fmt::format("{}::{}", type_path, shape.variants[c]);
        const std::string rust_name = single ? item.name : shape.variants[c];
        // The last entry is true when the Rust name, without any r# prefix, differs from the last
        // component of the Lean name.
        placement.further_mappings.push_back(
            {ctor.name, "constructor", rust_path,
             without_raw_prefix(rust_name) != lean_name_components(ctor.name).back()});
        const auto names = usable_field_names(ctor.fields, type.structure);
        for (std::size_t f = 0; f < ctor.fields.size(); ++f) {
            // Without usable names, fields map by position, as `Path.0`, and are always marked as
            // renamed.
            const std::string field_name = names ? (*names)[f] : std::to_string(f);
            placement.further_mappings.push_back(
                {field_selector(type, ctor, f), "field",
                 fmt::format("{}.{}", rust_path, field_name),
                 !names || without_raw_prefix(field_name) != ctor.fields[f].name});
        }
    }
}

std::expected<void, error::CodegenError> write_declaration(FacadePlacement& placement,
                                                           SourceWriter& writer,
                                                           const FacadeTypeShape& shape) {
    const driver::TypeDecl& type = shape.type;
    if (type.ctors.size() == 1) {
        const driver::CtorDecl& ctor = type.ctors.front();
        // Fields that reach the type's own recursion group come back already wrapped in Box.
        VORPA_TRY_ASSIGN(field_types, facade_field_types(placement, ctor.fields, shape.depth,
                                                         shape.params, type.params, type.name));
        // The phantom field for unused parameters is hidden from docs; in a tuple struct it is the
        // last positional field.
        const std::string marker = shape.unused_params.empty()
                                       ? std::string()
                                       : "#[doc(hidden)] pub " + phantom_type(shape);
        const auto names = usable_field_names(ctor.fields, type.structure);
        // No fields or no usable names give a tuple struct, or `pub struct Name;` when there is
        // nothing at all. A fieldless generic type has all its parameters unused, so it becomes
        // `pub struct Name<A>(#[doc(hidden)] pub ::core::marker::PhantomData<(A,)>);`.
        if (ctor.fields.empty() || !names) {
            std::vector<std::string> texts;
            for (std::size_t f = 0; f < ctor.fields.size(); ++f)
                texts.push_back(fmt::format("{}pub {}",
                                            inline_field_attributes(placement, type, ctor, f),
                                            (field_types)[f]));
            if (!marker.empty()) texts.push_back(marker);
            writer.line(texts.empty() ? fmt::format("pub struct {}{};", shape.rust_name,
                                                    shape.generics)
                                      : fmt::format("pub struct {}{}({});", shape.rust_name,
                                                    shape.generics, fmt::join(texts, ", ")));
            return {};
        }
        // Named fields: each field's shaping attributes go on their own lines above it.
        writer.open(fmt::format("pub struct {}{} {{", shape.rust_name, shape.generics));
        for (std::size_t f = 0; f < ctor.fields.size(); ++f) {
            for (const std::string& attribute :
                 placement.shaping.field_attributes(field_selector(type, ctor, f)))
                writer.line(attribute);
            writer.line(fmt::format("pub {}: {},", (*names)[f], (field_types)[f]));
        }
        // `__unused` carries the phantom when some parameter appears in no field.
        if (!shape.unused_params.empty()) {
            writer.line("#[doc(hidden)]");
            writer.line(fmt::format("pub __unused: {},", phantom_type(shape)));
        }
        writer.close("}");
        return {};
    }
    // Several constructors give an enum. Each variant is a unit, braced or tuple variant, chosen
    // from that constructor's own fields.
    writer.open(fmt::format("pub enum {}{} {{", shape.rust_name, shape.generics));
    for (std::size_t c = 0; c < type.ctors.size(); ++c) {
        const driver::CtorDecl& ctor = type.ctors[c];
        VORPA_TRY_ASSIGN(field_types, facade_field_types(placement, ctor.fields, shape.depth,
                                                         shape.params, type.params, type.name));
        if (ctor.fields.empty()) {
            writer.line(fmt::format("{},", shape.variants[c]));
            continue;
        }
        // Names are judged per constructor, so one variant may be braced and another positional.
        const auto names = usable_field_names(ctor.fields, type.structure);
        std::vector<std::string> texts;
        for (std::size_t f = 0; f < ctor.fields.size(); ++f) {
            const std::string attributes = inline_field_attributes(placement, type, ctor, f);
            texts.push_back(names
                                ? fmt::format("{}{}: {}", attributes, (*names)[f], (field_types)[f])
                                : fmt::format("{}{}", attributes, (field_types)[f]));
        }
        writer.line(names ? fmt::format("{} {{ {} }},", shape.variants[c], fmt::join(texts, ", "))
                          : fmt::format("{}({}),", shape.variants[c], fmt::join(texts, ", ")));
    }
    if (!shape.unused_params.empty()) {
        // Uninhabited, so matches may omit it.
        writer.line("#[doc(hidden)]");
        writer.line(
            fmt::format("__Unused(::core::convert::Infallible, {}),", phantom_type(shape)));
    }
    writer.close("}");
    return {};
}

std::expected<void, error::CodegenError> write_facade_type(FacadePlacement& placement,
                                                           SourceWriter& writer,
                                                           const driver::TypeDecl& type,
                                                           const ItemPlacement& item,
                                                           std::size_t depth) {
    FacadeTypeShape shape{type,
                          item.name,
                          type_param_names(type.params, placement.type_names),
                          "",
                          "",
                          backend_type(placement, depth),
                          variant_names(type.ctors),
                          false,
                          depth,
                          {}};
    if (!shape.params.empty()) {
        // Example: parameters A and B without an oracle module give `<A, B>` and `<A:
        // ::vorpa::LeanType<::vorpa::RustBackend>, B: ::vorpa::LeanType<::vorpa::RustBackend>>`.
        shape.generics = fmt::format("<{}>", fmt::join(shape.params, ", "));
        std::vector<std::string> bounded;
        for (const std::string& param : shape.params)
            bounded.push_back(fmt::format("{}: ::vorpa::LeanType<{}>", param, shape.backend));
        shape.bounded_generics = fmt::format("<{}>", fmt::join(bounded, ", "));
    }
    // Seeding visited with the type itself keeps derivable_traits from walking back into this
    // type's fields through a recursive field. The set is shared by all fields, so each other
    // facade type is walked at most once.
    std::set<std::string> visited{type.name};
    // A trait is derived only if every field of every constructor allows it; a type without fields
    // keeps all three, Debug subject to skip-debug.
    bool debug = !placement.shaping.skip_debug(type.name), partial_eq = true, eq_hash = true;
    for (const driver::CtorDecl& ctor : type.ctors) {
        for (const driver::FieldDecl& field : ctor.fields) {
            const DerivableTraits traits = derivable_traits(placement, field.ty, visited);
            debug = debug && traits.debug;
            partial_eq = partial_eq && traits.partial_eq;
            eq_hash = eq_hash && traits.eq_hash;
        }
    }
    // Clone is always derived.
    std::vector<std::string> derives{"Clone"};
    if (debug) derives.push_back("Debug");
    if (partial_eq) derives.push_back("PartialEq");
    // Eq and Hash share one flag while PartialEq has its own, so a type with a Float field derives
    // PartialEq but neither Eq nor Hash.
    if (eq_hash) {
        derives.push_back("Eq");
        derives.push_back("Hash");
    }
    if (!placement.shaping.disable_comments(type.name))
        writer.line(fmt::format("/// Lean: `{}`", rust_comment_text(type.name)));
    writer.line(fmt::format("#[derive({})]", fmt::join(derives, ", ")));
    // Two or more constructors, none with fields, make the type enum_like; a single fieldless
    // constructor is a unit struct and does not count.
    shape.enum_like = type.ctors.size() >= 2 &&
                      std::all_of(type.ctors.begin(), type.ctors.end(),
                                  [](const driver::CtorDecl& c) { return c.fields.empty(); });
    for (const std::string& attribute :
         placement.shaping.type_attributes(type.name, type.ctors.size() == 1))
        writer.line(attribute);
    add_name_mappings(placement, shape, item);
    // Rust refuses a type parameter that no field uses, which Lean allows (an enumeration over
    // α): a marker uses it.
    shape.unused_params = shape.params;
    // A parameter is unused when no field type names it as a whole identifier; e.g. A is used by
    // `::vorpa::List<A>`.
    for (const driver::CtorDecl& ctor : type.ctors) {
        VORPA_TRY_ASSIGN(field_types, facade_field_types(placement, ctor.fields, shape.depth,
                                                         shape.params, type.params, type.name));
        for (const std::string& field_type : field_types)
            std::erase_if(shape.unused_params,
                          [&](const std::string& p) { return mentions(field_type, p); });
    }
    // nested is true when any field reaches the type's own group, whether boxed or through a List
    // or Array; only then is has_nested_drop consulted.
    for (const driver::CtorDecl& ctor : type.ctors) {
        for (const driver::FieldDecl& field : ctor.fields)
            shape.nested = shape.nested || reaches_own_group(placement, type.name, field.ty);
    }
    shape.own_drop = shape.nested && has_nested_drop(placement, shape);
    VORPA_TRY(write_declaration(placement, writer, shape));
    writer.line("");

    // A missing fingerprint fails the type after its declaration is written to the local writer;
    // write_facade_types then adds none of that text to the tree.
    const auto fingerprint = placement.fingerprints.find(type.name);
    if (fingerprint == placement.fingerprints.end())
        return std::unexpected(
            error::internal_error(fmt::format("type {} has no layout fingerprint", type.name)));
    writer.open(fmt::format("impl{} ::vorpa::LeanLayout for {}{} {{", shape.generics,
                            shape.rust_name, shape.generics));
    writer.line(fmt::format("const FINGERPRINT: &'static str = \"{}\";", fingerprint->second));
    writer.close("}");
    writer.line("");
    // The LeanType impl and the nested drop go into the same writer, so the type's text is
    // complete before it joins the tree.
    VORPA_TRY(write_lean_type_impl(placement, writer, shape));
    return write_nested_drop(placement, writer, shape);
}

}  // namespace

std::string phantom_type(const FacadeTypeShape& shape) {
    // The trailing comma makes a tuple even for one parameter, `PhantomData<(A,)>`; two give `(A,
    // B,)`.
    return fmt::format("::core::marker::PhantomData<({},)>", fmt::join(shape.unused_params, ", "));
}

std::expected<void, error::CodegenError> write_facade_types(
    FacadePlacement& placement, FacadeTree& tree, std::span<const driver::TypeDecl* const> types) {
    std::vector<const driver::TypeDecl*> ordered(types.begin(), types.end());
    // std::string comparison is byte order, so the output order follows the Lean names and not the
    // input order; equal names keep their input order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->name < b->name; });
    for (const driver::TypeDecl* type : ordered) {
        VORPA_TRY_ASSIGN(item, lookup_placement(placement, type->name));
        SourceWriter writer;
        // The depth is the length of the item's module path, so relative paths in its text climb
        // exactly to the facade root.
        VORPA_TRY(write_facade_type(placement, writer, *type, *item, (item)->module_path.size()));
        add_to_facade_tree(tree, (item)->module_path, std::move(writer.out));
    }
    return {};
}

std::expected<std::vector<std::string>, error::CodegenError> facade_field_types(
    FacadePlacement& placement, std::span<const driver::FieldDecl> fields, std::size_t depth,
    std::span<const std::string> type_params, std::span<const std::string> lean_params,
    std::string_view declaring_type) {
    std::vector<std::string> types;
    for (const driver::FieldDecl& field : fields) {
        VORPA_TRY_ASSIGN(text,
                         facade_rust_type(placement, field.ty, depth, type_params, lean_params));
        // needs_box judges the Lean field type, not the Rust text; a selected field has
        // `::std::boxed::Box<...>` wrapped around its text.
        types.push_back(needs_box(placement, declaring_type, field.ty)
                            ? fmt::format("::std::boxed::Box<{}>", text)
                            : std::move(text));
    }
    return types;
}

std::optional<std::vector<std::string>> usable_field_names(
    std::span<const driver::FieldDecl> fields, bool structure) {
    std::vector<std::string> names = rust_field_names(fields);
    std::set<std::string> distinct(names.begin(), names.end());
    // Fields whose Rust names collide after conversion are left positional.
    if (distinct.size() != names.size()) return std::nullopt;
    if (!structure) {
        for (const driver::FieldDecl& field : fields) {
            // Outside structures, an unnamed field or one named `a` also makes the whole
            // constructor positional.
            if (field.name.empty() || field.name == "a") return std::nullopt;
        }
    }
    return names;
}

std::string field_selector(const driver::TypeDecl& type, const driver::CtorDecl& ctor,
                           std::size_t index) {
    const driver::FieldDecl& field = ctor.fields[index];
    // Examples: a structure field gives `Point.x`, a named constructor field `Expr.app.fn`, and a
    // positional field `Expr.app#1`.
    if (type.structure) return fmt::format("{}.{}", type.name, field.name);
    if (usable_field_names(ctor.fields, false)) return fmt::format("{}.{}", ctor.name, field.name);
    return fmt::format("{}#{}", ctor.name, index);
}

std::vector<std::string> variant_names(std::span<const driver::CtorDecl> ctors) {
    std::vector<std::string> names;
    for (const driver::CtorDecl& ctor : ctors) {
        // Each variant is the last component of the constructor name as a type identifier,
        // numbered when an earlier variant of the same type already has it.
        names.push_back(numbered_name(rust_type_identifier(lean_name_components(ctor.name).back()),
                                      "", [&](const std::string& n) {
                                          return std::find(names.begin(), names.end(), n) !=
                                                 names.end();
                                      }));
    }
    return names;
}

DerivableTraits derivable_traits(FacadePlacement& placement, const driver::FacadeType& type,
                                 std::set<std::string>& visited) {
    using Flags = DerivableTraits;
    const auto both = [](Flags a, Flags b) {
        return Flags{a.debug && b.debug, a.partial_eq && b.partial_eq, a.eq_hash && b.eq_hash};
    };
    return std::visit(
        Overloaded{
            [](const T::Builtin& b) -> Flags {
                const bool floats = b == T::Builtin::Float || b == T::Builtin::Float32 ||
                                    b == T::Builtin::FloatArray;
                // Rust's f64 and f32 implement neither Eq nor Hash, so floats allow only Debug and
                // PartialEq. The actions, closures and opaque handles below allow Debug only.
                return {true, true, !floats};
            },
            [&](const T::Option& o) { return derivable_traits(placement, *o.element, visited); },
            [&](const T::List& l) { return derivable_traits(placement, *l.element, visited); },
            [&](const T::Array& a) { return derivable_traits(placement, *a.element, visited); },
            [&](const T::Prod& p) {
                return both(derivable_traits(placement, *p.first, visited),
                            derivable_traits(placement, *p.second, visited));
            },
            [&](const T::Except& e) {
                return both(derivable_traits(placement, *e.error, visited),
                            derivable_traits(placement, *e.value, visited));
            },
            [](const T::Eio&) { return Flags{true, false, false}; },
            [](const T::Io&) { return Flags{true, false, false}; },
            [](const T::BaseIo&) { return Flags{true, false, false}; },
            [](const T::Function&) { return Flags{true, false, false}; },
            [](const T::Opaque&) { return Flags{true, false, false}; },
            [](const T::Param&) { return Flags{}; },
            [](const T::Async&) { return Flags{}; },
            [&](const T::Inductive& i) -> Flags {
                // An extern type allows Debug only.
                if (placement.shaping.extern_type(i.name)) return {true, false, false};
                // A type that skip-debug keeps from deriving Debug leaves its holders without.
                Flags flags{!placement.shaping.skip_debug(i.name), true, true};
                // Arguments count first, so a facade type applied to Float withdraws Eq and Hash
                // even when the type itself is not walked again.
                for (const T& arg : i.args)
                    flags = both(flags, derivable_traits(placement, arg, visited));
                // An already visited type contributes only its skip-debug flag and its arguments.
                // This cuts cycles, and its fields have been or are being folded into the same
                // result.
                if (!visited.insert(i.name).second) return flags;
                const auto found = placement.types.find(i.name);
                // A name with no facade declaration is judged only by its skip-debug flag and its
                // arguments.
                if (found == placement.types.end()) return flags;
                for (const driver::CtorDecl& ctor : found->second->ctors) {
                    for (const driver::FieldDecl& field : ctor.fields)
                        flags = both(flags, derivable_traits(placement, field.ty, visited));
                }
                return flags;
            },
        },
        type.kind);
}

}  // namespace vorpa::codegen::rust

/*
 * Generates the Rust `unsafe impl LeanType<backend>` for one facade type: `into_lean` builds a
 * Lean constructor object from a Rust value, `from_lean` rebuilds the value from an object by
 * matching its tag, and `placed` passes on to boxes and to values held inline. The shape picks the
 * form of each body: a trivial structure converts through its one held field, an enum-like type
 * maps variants to boxed tags, and other types allocate a constructor and set its object, usize
 * and scalar fields by slot. Fields that reach the type's own recursion group, or that hold type
 * parameters, go through the runtime crate's nesting helpers, and `Nesting::enter` counts levels
 * when the shape is nested. The impl is built in a separate writer and copied out only after both
 * bodies have succeeded.
 */
#include "codegen/rust/lean_type_impl.h"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bir/ir_type.h"
#include "codegen/rust/facade_type_expr.h"
#include "codegen/rust/rust_syntax.h"
#include "error/try.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::rust {
namespace {

using FT = driver::FacadeType;

// The Rust texts for one unboxed scalar kind: the runtime setter and getter, the conversion into
// the raw value (a format string taking the backend and the value), the facade helper that
// converts back, and a suffix appended to the getter call.
struct ScalarForm {
    std::string_view setter, into, getter, from, suffix;
};

// Only Float, Float32, UInt8, UInt16, UInt32 and UInt64 have a form; any other IR type yields
// nothing. UInt8 and UInt16 share `to_small`/`from_small`: the value is narrowed with `as u8` or
// `as u16` on the way in, and the getter's result is widened with `as usize` on the way out.
std::optional<ScalarForm> scalar_form(bir::IrType type) {
    switch (type) {
        case bir::IrType::Float:
            return ScalarForm{"lean_ctor_set_float", "::vorpa::__facade::to_f64::<{}, _>({})",
                              "lean_ctor_get_float", "from_f64", ""};
        case bir::IrType::Float32:
            return ScalarForm{"lean_ctor_set_float32", "::vorpa::__facade::to_f32::<{}, _>({})",
                              "lean_ctor_get_float32", "from_f32", ""};
        case bir::IrType::UInt8:
            return ScalarForm{"lean_ctor_set_uint8",
                              "::vorpa::__facade::to_small::<{}, _>({}) as u8",
                              "lean_ctor_get_uint8", "from_small", " as usize"};
        case bir::IrType::UInt16:
            return ScalarForm{"lean_ctor_set_uint16",
                              "::vorpa::__facade::to_small::<{}, _>({}) as u16",
                              "lean_ctor_get_uint16", "from_small", " as usize"};
        case bir::IrType::UInt32:
            return ScalarForm{"lean_ctor_set_uint32", "::vorpa::__facade::to_u32::<{}, _>({})",
                              "lean_ctor_get_uint32", "from_u32", ""};
        case bir::IrType::UInt64:
            return ScalarForm{"lean_ctor_set_uint64", "::vorpa::__facade::to_u64::<{}, _>({})",
                              "lean_ctor_get_uint64", "from_u64", ""};
        default:
            return std::nullopt;
    }
}

// A scalar field of any type without a form stops generation with an internal error that names the
// IR type.
std::expected<ScalarForm, error::CodegenError> scalar_field(bir::IrType type) {
    if (auto form = scalar_form(type)) return *form;
    return std::unexpected(
        error::internal_error(fmt::format("scalar field of type {}", bir::printed_name(type))));
}

// Returned by both conversions for a field whose kind is neither object, usize nor scalar.
error::CodegenError no_representation(const driver::TypeDecl& type) {
    return error::internal_error(
        fmt::format("type {} has a field without a runtime representation", type.name));
}

// Scalars lie after the constructor's object fields and usize slots, so the offset passes the slot
// count ctor.size + ctor.usize to rust_size_expr together with the scalar's own offset.
std::string scalar_offset(const driver::CtorDecl& ctor, std::uint32_t offset) {
    return rust_size_expr(ctor.size + ctor.usize, offset);
}

// A single-constructor type is a Rust struct and is named bare; any other type is an enum whose
// constructor is written `Name::Variant`.
std::string head(const FacadeTypeShape& shape, std::size_t ctor) {
    if (shape.type.ctors.size() == 1) return shape.rust_name;
    return fmt::format("{}::{}", shape.rust_name, shape.variants[ctor]);
}

// The pattern or expression of a constructor with one text per field.
std::string constructor_text(const FacadeTypeShape& shape, std::size_t ctor,
                             const std::vector<std::string>& values) {
    // The same text serves as a pattern over bindings and as an expression over field values.
    const driver::CtorDecl& decl = shape.type.ctors[ctor];
    const std::string name = head(shape, ctor);
    // A structure's marker of unused type parameters: the same text as pattern and value.
    const bool marked = shape.type.ctors.size() == 1 && !shape.unused_params.empty();
    constexpr std::string_view kMarker = "::core::marker::PhantomData";
    // When usable_field_names gives nothing, the constructor is written as a tuple `Name(a, b)`;
    // otherwise it is braced as `Name { x: a, y: b }`.
    const auto names = usable_field_names(decl.fields, shape.type.structure);
    if (decl.fields.empty() || !names) {
        std::vector<std::string> items = values;
        if (marked) items.emplace_back(kMarker);
        // With no fields and no marker, the bare name serves as a unit pattern and a unit value
        // alike.
        if (items.empty()) return name;
        return fmt::format("{}({})", name, fmt::join(items, ", "));
    }
    std::vector<std::string> entries;
    // Names and values are paired up to the shorter of the two lists.
    for (std::size_t f = 0; f < std::min(names->size(), values.size()); ++f)
        entries.push_back(fmt::format("{}: {}", (*names)[f], values[f]));
    // In the braced form the marker is the field `__unused`.
    if (marked) entries.push_back(fmt::format("__unused: {}", kMarker));
    return fmt::format("{} {{ {} }}", name, fmt::join(entries, ", "));
}

// One binding per field, f0, f1 and so on; the setter lines and the `placed` calls refer to fields
// by these same names.
std::vector<std::string> bindings(const driver::CtorDecl& ctor) {
    std::vector<std::string> names;
    for (std::size_t f = 0; f < ctor.fields.size(); ++f)
        names.push_back(fmt::format("f{}", f));
    return names;
}

// A type with its own Drop cannot be taken apart by a move: its fields are read out bitwise and
// the value forgotten.
std::string taken_self(const FacadeTypeShape& shape) {
    // ManuallyDrop keeps self's Drop from running, and matching on `&*` the wrapper binds
    // references to the fields, which write_field_reads then copies out.
    return shape.own_drop ? "&*::core::mem::ManuallyDrop::new(self)" : "self";
}

// Used only with own_drop: each binding that the pattern made a reference is replaced by a bitwise
// copy through ptr::read. The copy takes over the field, and since the wrapper is never dropped,
// no field is dropped twice.
void write_field_reads(SourceWriter& writer, const FacadeTypeShape& shape,
                       const driver::CtorDecl& ctor) {
    if (!shape.own_drop) return;
    for (const std::string& binding : bindings(ctor))
        writer.line(fmt::format("let {0} = ::core::ptr::read({0});", binding));
}

// Takes self apart into f0..fN for one constructor. With own_drop, self is first wrapped in
// ManuallyDrop, bound by reference and its fields read out; otherwise an irrefutable `let` moves
// the fields out.
void write_let_self(SourceWriter& writer, const FacadeTypeShape& shape, std::size_t ctor) {
    const std::string pattern = constructor_text(shape, ctor, bindings(shape.type.ctors[ctor]));
    if (shape.own_drop) {
        writer.line("let this = ::core::mem::ManuallyDrop::new(self);");
        writer.line(fmt::format("let {} = &*this;", pattern));
        write_field_reads(writer, shape, shape.type.ctors[ctor]);
    } else {
        writer.line(fmt::format("let {} = self;", pattern));
    }
}

// Counts the levels of a type whose values nest without bound.
void write_nesting(SourceWriter& writer, const FacadeTypeShape& shape) {
    // The named guard `_nesting`, unlike `let _`, stays alive to the end of the enclosing unsafe
    // block, so the level stays counted while the body converts the fields.
    if (shape.nested) writer.line("let _nesting = ::vorpa::__facade::Nesting::enter();");
}

// Whether a field's values hold values of a type parameter: an instance may nest a recursive
// type that holds this one (`Tagged (Array S)` in a structure `S`), so they convert when the
// stack has room, as a recursive type's own fields do.
bool holds_a_param(const FT& type) {
    // Recurses through Option, List, Array, Prod, Except and the arguments of an inductive; every
    // other kind returns false. For example, `Option (List α)` gives true and `Array Nat` gives
    // false.
    return std::visit(
        Overloaded{
            [](const FT::Param&) { return true; },
            [](const FT::Option& o) { return holds_a_param(*o.element); },
            [](const FT::List& l) { return holds_a_param(*l.element); },
            [](const FT::Array& a) { return holds_a_param(*a.element); },
            [](const FT::Prod& p) { return holds_a_param(*p.first) || holds_a_param(*p.second); },
            [](const FT::Except& e) { return holds_a_param(*e.error) || holds_a_param(*e.value); },
            [](const FT::Inductive& i) { return std::ranges::any_of(i.args, holds_a_param); },
            [](const auto&) { return false; },
        },
        type.kind);
}

// Emits the statements that build the object for one constructor whose fields are bound as f0..fN.
// A constructor with no object, usize or scalar storage is just `lean_box(tag)`, with no
// allocation. Otherwise alloc_ctor gets the tag, the object field count and the scalar area (usize
// slots plus ssize bytes), then one set line follows per field, and the block ends in the
// expression `o`.
std::expected<void, error::CodegenError> write_into_lean_body(FacadePlacement& placement,
                                                              SourceWriter& writer,
                                                              const FacadeTypeShape& shape,
                                                              const driver::CtorDecl& ctor) {
    if (ctor.size == 0 && ctor.usize == 0 && ctor.ssize == 0) {
        writer.line(fmt::format("rt::lean_box({})", ctor.tag));
        return {};
    }
    // Lines are gathered first and written only after every field has succeeded.
    std::vector<std::string> lines;
    lines.push_back(fmt::format("let o = ::vorpa::__facade::alloc_ctor::<{}>({}, {}, {});",
                                shape.backend, ctor.tag, ctor.size,
                                rust_size_expr(ctor.usize, ctor.ssize)));
    for (std::size_t f = 0; f < ctor.fields.size(); ++f) {
        const driver::FieldDecl& field = ctor.fields[f];
        // A boxed field binds a Box, so it is dereferenced to move the value out, for example
        // `*f2`.
        const std::string value = needs_box(placement, shape.type.name, field.ty)
                                      ? fmt::format("*f{}", f)
                                      : fmt::format("f{}", f);
        using K = driver::FieldKind;
        std::expected<std::string, error::CodegenError> line = std::visit(
            Overloaded{
                [&](const K::Object& o) -> std::expected<std::string, error::CodegenError> {
                    // Object fields that can reach the type's own group, or that hold a parameter,
                    // go through set_nested so that deep values can wait. Other object fields
                    // convert at once with into_lean and are stored at slot o.index.
                    if (reaches_own_group(placement, shape.type.name, field.ty) ||
                        holds_a_param(field.ty))
                        return fmt::format("::vorpa::__facade::set_nested::<{}, _>(o, {}, {});",
                                           shape.backend, o.index, value);
                    return fmt::format(
                        "rt::lean_ctor_set(o, {}, ::vorpa::LeanType::<{}>::into_lean({}));",
                        o.index, shape.backend, value);
                },
                [&](const K::Usize& u) -> std::expected<std::string, error::CodegenError> {
                    // A usize field is stored at its own slot index after to_usize converts it for
                    // the backend.
                    return fmt::format(
                        "rt::lean_ctor_set_usize(o, {}, ::vorpa::__facade::to_usize::<{}, "
                        "_>({}));",
                        u.index, shape.backend, value);
                },
                [&](const K::Scalar& s) -> std::expected<std::string, error::CodegenError> {
                    // form.into is filled at run time with the backend and the value; for a UInt8
                    // in f1 it gives `::vorpa::__facade::to_small::<B, _>(f1) as u8`.
                    VORPA_TRY_ASSIGN(form, scalar_field(s.ty));
                    return fmt::format("rt::{}(o, {}, {});", form.setter,
                                       scalar_offset(ctor, s.offset),
                                       fmt::format(fmt::runtime(form.into), shape.backend, value));
                },
                [&](const auto&) -> std::expected<std::string, error::CodegenError> {
                    return std::unexpected(no_representation(shape.type));
                },
            },
            field.kind.kind);
        // The first failing field returns its error at once, before anything is written.
        if (!line) return std::unexpected(line.error());
        lines.push_back(*std::move(line));
    }
    for (const std::string& line : lines)
        writer.line(line);
    writer.line("o");
    return {};
}

// How `from_lean` reads `object`, a field or a part of one, where values of the declaring type's
// group may nest in it unboxed: the elements of an Array or a List are filled in later, an
// Option, an Except or a pair is read part by part down to those, anything else whole.
std::expected<std::string, error::CodegenError> nested_read(FacadePlacement& placement,
                                                            const FacadeTypeShape& shape,
                                                            const FT& type,
                                                            const std::string& object) {
    // `part` reads a sub-part as a closure `|o| ...` over a fresh `o`, recursing so that options
    // and pairs are read down to the arrays, lists or plain values they hold.
    const auto part = [&](const FT& inner) -> std::expected<std::string, error::CodegenError> {
        VORPA_TRY_ASSIGN(read, nested_read(placement, shape, inner, "o"));
        return "|o| " + read;
    };
    // Arrays and lists call get_array or get_list with the element's Rust type, which the runtime
    // uses to fill the elements later.
    const auto elements =
        [&](std::string_view helper,
            const FT& element) -> std::expected<std::string, error::CodegenError> {
        VORPA_TRY_ASSIGN(rust_type, facade_rust_type(placement, element, shape.depth, shape.params,
                                                     shape.type.params));
        return fmt::format("::vorpa::__facade::{}::<{}, {}>({})", helper, shape.backend, rust_type,
                           object);
    };
    // For an Except that reaches the group this gives `except_from_lean(object, |o| <error read>,
    // |o| <value read>)`.
    const auto parts = [&](std::string_view helper, const FT& first,
                           const FT& second) -> std::expected<std::string, error::CodegenError> {
        VORPA_TRY_ASSIGN(a, part(first));
        VORPA_TRY_ASSIGN(b, part(second));
        return fmt::format("::vorpa::__facade::{}({}, {}, {})", helper, object, a, b);
    };
    // Only a type that can reach the declaring type's group is taken apart here. Any other type,
    // and any reaching kind not listed below (such as an inductive), is read whole through its own
    // from_lean.
    if (reaches_own_group(placement, shape.type.name, type)) {
        if (const auto* array = std::get_if<FT::Array>(&type.kind))
            return elements("get_array", *array->element);
        if (const auto* list = std::get_if<FT::List>(&type.kind))
            return elements("get_list", *list->element);
        if (const auto* option = std::get_if<FT::Option>(&type.kind)) {
            VORPA_TRY_ASSIGN(some, part(*option->element));
            return fmt::format("::vorpa::__facade::option_from_lean({}, {})", object, some);
        }
        if (const auto* except = std::get_if<FT::Except>(&type.kind))
            return parts("except_from_lean", *except->error, *except->value);
        if (const auto* pair = std::get_if<FT::Prod>(&type.kind))
            return parts("pair_from_lean", *pair->first, *pair->second);
    }
    VORPA_TRY_ASSIGN(
        rust_type, facade_rust_type(placement, type, shape.depth, shape.params, shape.type.params));
    return fmt::format("<{} as ::vorpa::LeanType<{}>>::from_lean({})", rust_type, shape.backend,
                       object);
}

// How `from_lean` reads the object `object` of a field: into a box that deep values fill later,
// or as `nested_read` reads it.
std::expected<std::string, error::CodegenError> object_field_read(FacadePlacement& placement,
                                                                  const FacadeTypeShape& shape,
                                                                  const driver::FieldDecl& field,
                                                                  const std::string& object) {
    // A field that needs a box is read with get_boxed and the field's Rust type; any other field
    // is read as nested_read reads it.
    if (!needs_box(placement, shape.type.name, field.ty))
        return nested_read(placement, shape, field.ty, object);
    VORPA_TRY_ASSIGN(
        type, facade_rust_type(placement, field.ty, shape.depth, shape.params, shape.type.params));
    return fmt::format("::vorpa::__facade::get_boxed::<{}, {}>({})", shape.backend, type, object);
}

// The Rust expression for one field of `ctor`, read from the object `o`. Object fields go through
// object_field_read at slot o.index, usize fields through from_usize, and scalars through
// form.from over the getter at the scalar offset with the suffix appended, for example
// `from_small::<B, T>(rt::lean_ctor_get_uint8(o, off) as usize)`.
std::expected<std::string, error::CodegenError> field_value(FacadePlacement& placement,
                                                            const FacadeTypeShape& shape,
                                                            const driver::CtorDecl& ctor,
                                                            const driver::FieldDecl& field) {
    VORPA_TRY_ASSIGN(
        type, facade_rust_type(placement, field.ty, shape.depth, shape.params, shape.type.params));
    using K = driver::FieldKind;
    std::expected<std::string, error::CodegenError> value = std::visit(
        Overloaded{
            [&](const K::Object& o) -> std::expected<std::string, error::CodegenError> {
                return object_field_read(placement, shape, field,
                                         fmt::format("rt::lean_ctor_get(o, {})", o.index));
            },
            [&](const K::Usize& u) -> std::expected<std::string, error::CodegenError> {
                return fmt::format(
                    "::vorpa::__facade::from_usize::<{}, {}>(rt::lean_ctor_get_usize(o, {}))",
                    shape.backend, type, u.index);
            },
            [&](const K::Scalar& s) -> std::expected<std::string, error::CodegenError> {
                VORPA_TRY_ASSIGN(form, scalar_field(s.ty));
                return fmt::format("::vorpa::__facade::{}::<{}, {}>(rt::{}(o, {}){})", form.from,
                                   shape.backend, type, form.getter, scalar_offset(ctor, s.offset),
                                   form.suffix);
            },
            [&](const auto&) -> std::expected<std::string, error::CodegenError> {
                return std::unexpected(no_representation(shape.type));
            },
        },
        field.kind.kind);
    // An error passes through unchanged.
    if (!value) return value;
    // An object field already got its box from get_boxed; a boxed usize or scalar field is wrapped
    // here with Box::new so that it matches the field's Rust type.
    if (needs_box(placement, shape.type.name, field.ty) &&
        !std::holds_alternative<K::Object>(field.kind.kind))
        return fmt::format("::std::boxed::Box::new({})", *value);
    return value;
}

// Builds the match arm for any tag that belongs to no constructor; it panics through the runtime,
// naming the tag and the type's Lean name. The fmt text `{{tag}}` prints as `{tag}`, which is an
// inline capture in Rust's format!. Because the name sits inside that format string, it is quoted
// by rust_string_literal and then has its surrounding quotes cut off.
std::string fallback_arm(const driver::TypeDecl& type) {
    // The name stands inside a format string: its braces doubled, then escaped as a literal.
    std::string braces_doubled;
    for (const char c : type.name) {
        braces_doubled += c;
        // Doubling makes a `{` or `}` in the name literal for format!, so `A{x}` becomes `A{{x}}`.
        if (c == '{' || c == '}') braces_doubled += c;
    }
    const std::string literal = rust_string_literal(braces_doubled);
    return fmt::format(
        "tag => rt::lean_internal_panic(&::std::format!(\"invalid constructor tag {{tag}} for "
        "{}\")),",
        std::string_view(literal).substr(1, literal.size() - 2));
}

// Finds the index of the constructor that type.trivial names, and must be called only when trivial
// is set. If no constructor has that name, an internal error results.
std::expected<std::size_t, error::CodegenError> trivial_ctor(const driver::TypeDecl& type) {
    for (std::size_t c = 0; c < type.ctors.size(); ++c) {
        if (type.ctors[c].name == type.trivial->ctor) return c;
    }
    return std::unexpected(
        error::internal_error(fmt::format("trivial structure ctor of {} missing", type.name)));
}

// The runtime crate's conversion of a structure that is its one field, where that field is an
// array, a list, an option, an Except or a pair that holds the structure's own kind: the parts
// wait while the field's object is made.
std::optional<std::string_view> held_into_lean(const FT& type) {
    // Each string is a format string with one `{}` for the backend; the Except and Prod helpers
    // also take two inferred type parameters. Any other kind returns nothing, and the caller keeps
    // plain into_lean.
    if (std::holds_alternative<FT::Array>(type.kind))
        return "::vorpa::__facade::array_into_lean::<{}, _>";
    if (std::holds_alternative<FT::List>(type.kind))
        return "::vorpa::__facade::list_into_lean::<{}, _>";
    if (std::holds_alternative<FT::Option>(type.kind))
        return "::vorpa::__facade::option_into_lean::<{}, _>";
    if (std::holds_alternative<FT::Except>(type.kind))
        return "::vorpa::__facade::except_into_lean::<{}, _, _>";
    if (std::holds_alternative<FT::Prod>(type.kind))
        return "::vorpa::__facade::pair_into_lean::<{}, _, _>";
    return std::nullopt;
}

// Writes the into_lean body in one of four forms. A trivial structure converts its one held field
// alone, an enum-like type maps each variant to `lean_box(tag)`, and a single constructor takes
// self apart and builds the object. Several constructors match on self, through ManuallyDrop when
// own_drop is set, with one build per arm.
std::expected<void, error::CodegenError> write_into_lean(FacadePlacement& placement,
                                                         SourceWriter& writer,
                                                         const FacadeTypeShape& shape) {
    const driver::TypeDecl& type = shape.type;
    if (type.trivial) {
        VORPA_TRY_ASSIGN(c, trivial_ctor(type));
        const driver::CtorDecl& ctor = type.ctors[c];
        const std::uint32_t field = type.trivial->field;
        write_let_self(writer, shape, c);
        // When the field index is out of range, `held` stays null, and the field is then treated
        // as unboxed and converted with plain into_lean.
        const driver::FieldDecl* held = field < ctor.fields.size() ? &ctor.fields[field] : nullptr;
        const bool boxed = held && needs_box(placement, type.name, held->ty);
        std::string_view convert = "::vorpa::LeanType::<{}>::into_lean";
        // A held array, list, option, Except or pair that reaches the type's own group uses the
        // runtime's matching helper in place of into_lean.
        if (held && reaches_own_group(placement, type.name, held->ty))
            convert = held_into_lean(held->ty).value_or(convert);
        // For example, a boxed field 0 that holds an array gives
        // `::vorpa::__facade::array_into_lean::<B, _>(*f0)`.
        writer.line(fmt::format("{}({}f{})", fmt::format(fmt::runtime(convert), shape.backend),
                                boxed ? "*" : "", field));
        return {};
    }
    if (shape.enum_like) {
        writer.open("match self {");
        for (std::size_t c = 0; c < type.ctors.size(); ++c)
            writer.line(fmt::format("{}::{} => rt::lean_box({}),", shape.rust_name,
                                    shape.variants[c], type.ctors[c].tag));
        writer.close("}");
        return {};
    }
    if (type.ctors.size() == 1) {
        write_let_self(writer, shape, 0);
        return write_into_lean_body(placement, writer, shape, type.ctors.front());
    }
    // With own_drop, taken_self yields `&*ManuallyDrop::new(self)`, so each arm binds references,
    // which write_field_reads copies out.
    writer.open(fmt::format("match {} {{", taken_self(shape)));
    for (std::size_t c = 0; c < type.ctors.size(); ++c) {
        writer.open(fmt::format("{} => {{", constructor_text(shape, c, bindings(type.ctors[c]))));
        write_field_reads(writer, shape, type.ctors[c]);
        VORPA_TRY(write_into_lean_body(placement, writer, shape, type.ctors[c]));
        writer.close("}");
    }
    writer.close("}");
    return {};
}

// Writes the from_lean body for the object `o`. In a trivial structure, `o` is the held field's
// own object and is read directly. Every other type matches on lean_obj_tag(o): an enum-like arm
// gives the variant, any other arm reads each field and builds the constructor, and fallback_arm
// catches every other tag.
std::expected<void, error::CodegenError> write_from_lean(FacadePlacement& placement,
                                                         SourceWriter& writer,
                                                         const FacadeTypeShape& shape) {
    const driver::TypeDecl& type = shape.type;
    if (type.trivial) {
        VORPA_TRY_ASSIGN(c, trivial_ctor(type));
        // `.at` throws std::out_of_range when the trivial field index lies past the constructor's
        // fields.
        const driver::FieldDecl& field = type.ctors[c].fields.at(type.trivial->field);
        VORPA_TRY_ASSIGN(value, object_field_read(placement, shape, field, "o"));
        // Only the one read value is passed; constructor_text adds the marker when there is one.
        writer.line(constructor_text(shape, c, {value}));
        return {};
    }
    writer.open("match rt::lean_obj_tag(o) {");
    for (std::size_t c = 0; c < type.ctors.size(); ++c) {
        const driver::CtorDecl& ctor = type.ctors[c];
        if (shape.enum_like) {
            writer.line(fmt::format("{} => {}::{},", ctor.tag, shape.rust_name, shape.variants[c]));
            continue;
        }
        std::vector<std::string> values;
        for (const driver::FieldDecl& field : ctor.fields) {
            VORPA_TRY_ASSIGN(value, field_value(placement, shape, ctor, field));
            values.push_back(std::move(value));
        }
        writer.line(fmt::format("{} => {},", ctor.tag, constructor_text(shape, c, values)));
    }
    writer.line(fallback_arm(type));
    writer.close("}");
    return {};
}

// Whether a field's value may hold, in itself, values whose boxes a deep conversion fills
// later: a generated type or a type parameter, directly or in an Option, an Except or a pair.
bool holds_boxes_inline(const FT& type) {
    // Unlike holds_a_param, arrays and lists give false here, and any inductive gives true
    // whatever its arguments are.
    return std::visit(Overloaded{
                          [](const FT::Param&) { return true; },
                          [](const FT::Inductive&) { return true; },
                          [](const FT::Option& o) { return holds_boxes_inline(*o.element); },
                          [](const FT::Prod& p) {
                              return holds_boxes_inline(*p.first) || holds_boxes_inline(*p.second);
                          },
                          [](const FT::Except& e) {
                              return holds_boxes_inline(*e.error) || holds_boxes_inline(*e.value);
                          },
                          [](const auto&) { return false; },
                      },
                      type.kind);
}

// `placed`, which passes on to the value's boxes and the values it holds in itself that it
// reached its place, so that a box a deep conversion left unwritten is written through the
// box as it lies there. Nothing for a type without such fields.
void write_placed(FacadePlacement& placement, SourceWriter& writer, const FacadeTypeShape& shape) {
    // An enum-like type has no fields, so it gets no `placed`.
    if (shape.enum_like) return;
    std::vector<std::string> arms;
    std::vector<std::vector<std::string>> calls;
    for (std::size_t c = 0; c < shape.type.ctors.size(); ++c) {
        const driver::CtorDecl& ctor = shape.type.ctors[c];
        std::vector<std::string> pattern;
        std::vector<std::string> lines;
        for (std::size_t f = 0; f < ctor.fields.size(); ++f) {
            const driver::FieldDecl& field = ctor.fields[f];
            const bool object = std::holds_alternative<driver::FieldKind::Object>(field.kind.kind);
            const std::string binding = fmt::format("f{}", f);
            // A boxed object field calls boxed_placed, and an object field that holds boxes inline
            // calls its own `placed`. Every other field is `_` in the pattern and is skipped.
            if (object && needs_box(placement, shape.type.name, field.ty)) {
                lines.push_back(fmt::format("::vorpa::__facade::boxed_placed({});", binding));
            } else if (object && holds_boxes_inline(field.ty)) {
                lines.push_back(
                    fmt::format("::vorpa::LeanType::<{}>::placed({});", shape.backend, binding));
            } else {
                pattern.emplace_back("_");
                continue;
            }
            pattern.push_back(binding);
        }
        // A constructor with nothing to pass on gets no arm.
        if (lines.empty()) continue;
        arms.push_back(constructor_text(shape, c, pattern));
        calls.push_back(std::move(lines));
    }
    if (arms.empty()) return;
    writer.open("unsafe fn placed(&mut self) {");
    const auto write_calls = [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            writer.line(line);
    };
    // With one constructor an irrefutable `let` suffices; because self is `&mut`, the pattern
    // binds mutable references to the fields. A single arm among several constructors uses `if
    // let`, and more arms use a match that ends in `_ => {}` when some constructors have no arm.
    if (shape.type.ctors.size() == 1) {
        writer.line(fmt::format("let {} = self;", arms[0]));
        write_calls(calls[0]);
    } else if (arms.size() == 1) {
        writer.open(fmt::format("if let {} = self {{", arms[0]));
        write_calls(calls[0]);
        writer.close("}");
    } else {
        writer.open("match self {");
        for (std::size_t a = 0; a < arms.size(); ++a) {
            writer.open(fmt::format("{} => {{", arms[a]));
            write_calls(calls[a]);
            writer.close("}");
        }
        if (arms.size() < shape.type.ctors.size()) writer.line("_ => {}");
        writer.close("}");
    }
    writer.close("}");
}

}  // namespace

// Writes the whole `unsafe impl LeanType<backend>` block for one shape into `writer`, or returns
// the first error and writes nothing.
std::expected<void, error::CodegenError> write_lean_type_impl(FacadePlacement& placement,
                                                              SourceWriter& writer,
                                                              const FacadeTypeShape& shape) {
    // Written aside, so that a failing type leaves nothing behind.
    SourceWriter impl;
    // The `rt` alias and the unsafe blocks are emitted for every type, even where a body uses
    // neither, such as a trivial structure converted with plain into_lean.
    impl.line("#[allow(unused_imports, unused_unsafe)]");
    // For example `unsafe impl<A: ::vorpa::LeanType<...>> ::vorpa::LeanType<B> for Pair<A> {`.
    impl.open(fmt::format("unsafe impl{} ::vorpa::LeanType<{}> for {}{} {{", shape.bounded_generics,
                          shape.backend, shape.rust_name, shape.generics));
    impl.open("fn into_lean(self) -> ::vorpa::__runtime::Obj {");
    impl.line("use ::vorpa::__runtime as rt;");
    impl.open("unsafe {");
    // The nesting guard opens both bodies, before any field converts.
    write_nesting(impl, shape);
    VORPA_TRY(write_into_lean(placement, impl, shape));
    impl.close("}");
    impl.close("}");
    impl.open("unsafe fn from_lean(o: ::vorpa::__runtime::Obj) -> Self {");
    impl.line("use ::vorpa::__runtime as rt;");
    impl.open("unsafe {");
    write_nesting(impl, shape);
    VORPA_TRY(write_from_lean(placement, impl, shape));
    impl.close("}");
    impl.close("}");
    // `placed` comes last and is left out when no field needs it.
    write_placed(placement, impl, shape);
    impl.close("}");
    impl.line("");
    // Copies the finished impl, with its trailing blank line, into the caller's writer.
    write_lines(writer, impl.out);
    return {};
}

}  // namespace vorpa::codegen::rust

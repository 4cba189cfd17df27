/*
 * Builds the text of a Rust `Drop` impl for one facade type whose values can hold themselves, and
 * plans it per constructor before any text is written. drop_plan asks each constructor first for a
 * pull arm from ctor_pull, which is tried only when every constructor has fields, and otherwise
 * for a take arm built by PartTaker, which walks a field's type down to parts it can swap for
 * empty values. has_nested_drop and write_nested_drop run the same plan, so the decision and the
 * text agree. The writer emits the pull arms as a loop that replaces `self` level by level, then
 * the take arms as one match or, for a single constructor, one destructuring `let`.
 */
#include "codegen/rust/nested_drop.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/rust/facade_type_expr.h"
#include "error/try.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::rust {
namespace {

using T = driver::FacadeType;

// The variant of a type of the facade that has no fields, when the type is an enum.
std::optional<std::string> empty_variant(const FacadePlacement& placement, const T& type) {
    const auto* inductive = std::get_if<T::Inductive>(&type.kind);
    if (!inductive) return std::nullopt;
    const auto found = placement.types.find(inductive->name);
    // A type not found in the placement, or one with fewer than two constructors, has no variant
    // to fall back on.
    if (found == placement.types.end() || found->second->ctors.size() < 2) return std::nullopt;
    const std::vector<std::string> variants = variant_names(found->second->ctors);
    // variant_names is indexed in step with ctors, and the first constructor without fields wins.
    for (std::size_t c = 0; c < variants.size(); ++c) {
        if (found->second->ctors[c].fields.empty()) return variants[c];
    }
    return std::nullopt;
}

// `&mut` of a place: `*f0` is the binding `f0` itself.
std::string borrowed(const std::string& place) {
    // Matching through `&mut` binds fields as references, so `*f0` over a bare binding is already
    // a `&mut` and gives `f0`; `**f0` and `*p0.x` keep their prefix and give `&mut **f0` and `&mut
    // *p0.x`.
    if (place.starts_with('*') && place.find_first_of("*.()", 1) == std::string::npos)
        return place.substr(1);
    return "&mut " + place;
}

// A field of a place; through references and boxes as Rust's auto-deref goes.
std::string member(const std::string& place, std::string_view name) {
    // Leading stars are dropped only when the rest is a bare name: `**f0` gives `f0.1`, while
    // `f0.0` gives `(f0.0).1`, so the place stays grouped.
    const std::size_t start = place.find_first_not_of('*');
    if (start != std::string::npos && place.find_first_of("*.()", start) == std::string::npos)
        return fmt::format("{}.{}", place.substr(start), name);
    return fmt::format("({}).{}", place, name);
}

// Puts `args` in place of the type parameters in `type`.
void with_arguments(T& type, std::span<const T> args) {
    // A parameter index outside `args` is left in place and not replaced.
    if (const auto* param = std::get_if<T::Param>(&type.kind)) {
        if (param->index < args.size()) type = T(args[param->index]);
        return;
    }
    const auto each = [&](std::vector<T>& types) {
        for (T& inner : types)
            with_arguments(inner, args);
    };
    // Every compound kind recurs into each type it holds; kinds without an arm are left unchanged.
    std::visit(Overloaded{
                   [&](T::Option& o) { with_arguments(*o.element, args); },
                   [&](T::List& l) { with_arguments(*l.element, args); },
                   [&](T::Array& a) { with_arguments(*a.element, args); },
                   [&](T::Prod& p) {
                       with_arguments(*p.first, args);
                       with_arguments(*p.second, args);
                   },
                   [&](T::Except& e) {
                       with_arguments(*e.error, args);
                       with_arguments(*e.value, args);
                   },
                   [&](T::Io& io) { with_arguments(*io.value, args); },
                   [&](T::Eio& e) {
                       with_arguments(*e.error, args);
                       with_arguments(*e.value, args);
                   },
                   [&](T::BaseIo& io) { with_arguments(*io.value, args); },
                   [&](T::Function& f) {
                       each(f.params);
                       with_arguments(*f.result, args);
                   },
                   [&](T::Inductive& i) { each(i.args); },
                   [&](T::Async& a) {
                       each(a.rets);
                       with_arguments(*a.result, args);
                   },
                   [](auto&) {},
               },
               type.kind);
}

// The statements that take the nested parts out of `place`, a place of a value of `type` inside
// the value being dropped, leaving empty values in their stead, and hand them to the runtime
// crate; an Except, a pair or a structure outside the group is searched part by part. None
// where no part can be emptied; `bindings` numbers the names they bind.
struct PartTaker {
    FacadePlacement& placement;
    const FacadeTypeShape& shape;
    // Counter for the `p{n}` names of take_except. It persists across every call on one taker, and
    // drop_plan uses one taker for all constructors, so each Except match in one Drop binds its
    // own name.
    int bindings = 0;

    // Order of dispatch: Option and Array are swapped with their default by mem::take, and List
    // through its field `0`; pairs and Excepts recur; a single-constructor structure recurs field
    // by field; otherwise an enum is replaced by its variant without fields; anything else gives
    // no lines.
    std::expected<std::vector<std::string>, error::CodegenError> take(const T& type,
                                                                      const std::string& place) {
        using Lines = std::vector<std::string>;
        // A place that cannot reach the dropped type's group is left to the ordinary drop and
        // yields no lines.
        if (!reaches_own_group(placement, shape.type.name, type)) return Lines{};
        const auto handed = [](const std::string& part) {
            return Lines{fmt::format("::vorpa::__facade::drop_nested({});", part)};
        };
        if (std::holds_alternative<T::Option>(type.kind) ||
            std::holds_alternative<T::Array>(type.kind))
            return handed(fmt::format("::core::mem::take({})", borrowed(place)));
        if (std::holds_alternative<T::List>(type.kind))
            return handed(fmt::format("::core::mem::take(&mut {})", member(place, "0")));
        // For the place `*f0` of type (Option, List) the halves are `f0.0` and `f0.1`, giving
        // `drop_nested(::core::mem::take(&mut f0.0));` and then
        // `drop_nested(::core::mem::take(&mut (f0.1).0));`. An error in the first half returns
        // before the second half is tried.
        if (const auto* pair = std::get_if<T::Prod>(&type.kind)) {
            auto first = take(*pair->first, member(place, "0"));
            if (!first) return first;
            VORPA_TRY_ASSIGN(second, take(*pair->second, member(place, "1")));
            first->insert(first->end(), second.begin(), second.end());
            return first;
        }
        if (const auto* except = std::get_if<T::Except>(&type.kind))
            return take_except(*except, place);
        // nullopt means the type is not such a structure, and the enum case below is tried
        // instead.
        if (auto lines = take_from_structure(type, place)) return *std::move(lines);
        const auto variant = empty_variant(placement, type);
        if (!variant) return Lines{};
        // The variant is named through the type's full Rust spelling, resolved at the dropped
        // type's depth and parameters, as `<Type>::Variant`.
        VORPA_TRY_ASSIGN(rust_type, facade_rust_type(placement, type, shape.depth, shape.params,
                                                     shape.type.params));
        return handed(fmt::format("::core::mem::replace({}, <{}>::{})", borrowed(place), rust_type,
                                  *variant));
    }

    // A structure of the facade outside the group, which holds the group's values in the
    // fields of its type arguments: taken out field by field.
    std::optional<std::expected<std::vector<std::string>, error::CodegenError>> take_from_structure(
        const T& type, const std::string& place) {
        const auto* inductive = std::get_if<T::Inductive>(&type.kind);
        // Types in `placement.recursive` and extern types are not opened here.
        if (!inductive || placement.recursive.contains(inductive->name) ||
            placement.shaping.extern_type(inductive->name))
            return std::nullopt;
        const auto found = placement.types.find(inductive->name);
        if (found == placement.types.end() || found->second->ctors.size() != 1)
            return std::nullopt;
        const driver::TypeDecl& decl = *found->second;
        const auto names = usable_field_names(decl.ctors.front().fields, decl.structure);
        std::vector<std::string> lines;
        for (std::size_t f = 0; f < decl.ctors.front().fields.size(); ++f) {
            T field = decl.ctors.front().fields[f].ty;
            // The declared field type speaks of the structure's own parameters. Putting in this
            // use's arguments lets take see whether a field reaches the group, for example a field
            // of parameter 0 applied to the dropped type.
            with_arguments(field, inductive->args);
            // Without usable names, fields are reached by position as `.0`, `.1` and so on.
            const std::string part = member(place, names ? (*names)[f] : std::to_string(f));
            VORPA_TRY_ASSIGN(taken, take(field, part));
            lines.insert(lines.end(), taken.begin(), taken.end());
        }
        return lines;
    }

    std::expected<std::vector<std::string>, error::CodegenError> take_except(
        const T::Except& except, const std::string& place) {
        // Both the Ok and the Err payload are bound as the same `p{n}` and reached as `*p{n}`, so
        // the two recursions share one place text.
        const std::string binding = fmt::format("p{}", bindings++);
        VORPA_TRY_ASSIGN(ok, take(*except.value, "*" + binding));
        VORPA_TRY_ASSIGN(error, take(*except.error, "*" + binding));
        std::vector<std::string> lines;
        const auto arm = [&](std::string_view head, const std::vector<std::string>& body) {
            lines.push_back(fmt::format("    {}({}) => {{", head, binding));
            for (const std::string& line : body)
                lines.push_back("        " + line);
            lines.emplace_back("    }");
        };
        // When neither side has anything to take, no match is written at all; the counter has
        // still moved on.
        if (ok.empty() && error.empty()) return lines;
        lines.push_back(fmt::format("match {} {{", borrowed(place)));
        if (!ok.empty()) arm("Ok", ok);
        if (!error.empty()) arm("Err", error);
        // A catch-all arm keeps the match exhaustive when only one side has lines. For place `*f0`
        // with Ok lines only, this gives `match f0 { Ok(p0) => { ... } _ => {} }`.
        if (ok.empty() || error.empty()) lines.emplace_back("    _ => {}");
        lines.emplace_back("}");
        return lines;
    }
};

// Whether `type` is the dropped type itself, with its own parameters.
bool is_own_type(const FacadeTypeShape& shape, const T& type) {
    const auto* inductive = std::get_if<T::Inductive>(&type.kind);
    // Only the exact application of the dropped type to its own parameters, in declaration order,
    // counts, because only such a value can be written back into `self`.
    if (!inductive || inductive->name != shape.type.name ||
        inductive->args.size() != shape.params.size())
        return false;
    for (std::size_t i = 0; i < inductive->args.size(); ++i) {
        const auto* param = std::get_if<T::Param>(&inductive->args[i].kind);
        if (!param || param->index != i) return false;
    }
    return true;
}

// The pattern that takes a boxed field's value of `type` apart down to its pairs, binding each
// part; `own` gets the first part that is the dropped type itself, `nested` the others that
// hold its group.
struct Unpacked {
    // Tuple pattern built so far, for example `(f1_0, (_f1_1_0, f1_1_1))`.
    std::string pattern;
    // Binding of the part that will replace `self`; only the first own-typed part is taken.
    std::optional<std::string> own;
    // Bindings of parts handed to drop_nested after `self` is rewritten.
    std::vector<std::string> nested;
};

// Bindings extend the field's name by `_0` or `_1` at each pair level. A field `f1` of type (Self,
// (X, Y)) gives `(f1_0, (f1_1_0, f1_1_1))`, and a part that neither is the own type nor reaches
// the group gets a `_` prefix.
void unpack(FacadePlacement& placement, const FacadeTypeShape& shape, const T& type,
            const std::string& binding, Unpacked& out) {
    if (const auto* pair = std::get_if<T::Prod>(&type.kind)) {
        out.pattern += "(";
        unpack(placement, shape, *pair->first, binding + "_0", out);
        out.pattern += ", ";
        unpack(placement, shape, *pair->second, binding + "_1", out);
        out.pattern += ")";
        return;
    }
    // Once `own` is set, a further own-typed part goes through the reach test like any other part.
    if (!out.own && is_own_type(shape, type)) {
        out.own = binding;
    } else if (reaches_own_group(placement, shape.type.name, type)) {
        out.nested.push_back(binding);
    } else {
        // Dropped where the level ends.
        out.pattern += '_';
    }
    out.pattern += binding;
}

// What the `Drop` does with values of one constructor.
struct CtorArm {
    // Either a `match` pattern, or for a single constructor the left side of a `let`.
    std::string pattern;
    std::vector<std::string> lines;
};

std::string ctor_pattern(const std::string& head, bool named,
                         const std::vector<std::string>& items) {
    // Named fields give braces, `Head { a: f0, .. }`; positional ones give parentheses, `Head(f0,
    // _)`.
    return named ? fmt::format("{} {{ {} }}", head, fmt::join(items, ", "))
                 : fmt::format("{}({})", head, fmt::join(items, ", "));
}

// How a constructor passes on a level whose nested parts cannot be emptied in place (a type
// without a constructor that has no fields holds itself in a box): the value of the first such
// field takes the dropped value's place, and the other parts of the level drop aside.
std::optional<CtorArm> ctor_pull(FacadePlacement& placement, const FacadeTypeShape& shape,
                                  std::size_t c, const std::string& head) {
    const driver::CtorDecl& ctor = shape.type.ctors[c];
    const auto names = usable_field_names(ctor.fields, shape.type.structure);
    std::vector<std::string> items;
    std::vector<std::string> reads;
    std::vector<std::string> unpacks;
    std::optional<std::string> own;
    std::vector<std::string> nested;
    // Every field is read bitwise out of the old value with ptr::read, so each part is owned by a
    // local and the old value can be overwritten without being dropped.
    for (std::size_t f = 0; f < ctor.fields.size(); ++f) {
        const driver::FieldDecl& field = ctor.fields[f];
        const std::string binding = fmt::format("f{}", f);
        items.push_back(names ? fmt::format("{}: {}", (*names)[f], binding) : binding);
        // `let f0 = ::core::ptr::read(f0);` shadows the reference binding with the owned value. An
        // unused read gets a `_` prefix, so it still owns its copy, which drops at the end of the
        // arm.
        const auto read = [&](bool used) {
            reads.push_back(fmt::format("let {}{} = ::core::ptr::read({});", used ? "" : "_",
                                        binding, binding));
        };
        // Only the first boxed field that holds the own type is chosen; later boxed fields are
        // read as ordinary parts.
        if (!own && needs_box(placement, shape.type.name, field.ty)) {
            Unpacked parts;
            unpack(placement, shape, field.ty, binding, parts);
            if (parts.own) {
                // When the field is itself a Box of the dropped type, `*f0` moves the value out.
                // Otherwise the pair pattern is destructured out of the box first, as in `let
                // (f1_0, f1_1) = *f1;` with `own` being `f1_0`.
                if (*parts.own == binding) {
                    own = "*" + binding;
                } else {
                    unpacks.push_back(fmt::format("let {} = *{};", parts.pattern, binding));
                    own = parts.own;
                }
                nested.insert(nested.end(), parts.nested.begin(), parts.nested.end());
                read(true);
                continue;
            }
        }
        const bool reaches = reaches_own_group(placement, shape.type.name, field.ty);
        if (reaches) nested.push_back(binding);
        read(reaches);
    }
    // A constructor with no boxed own-typed field cannot pass a level on, and drop_plan gives it a
    // take arm instead.
    if (!own) return std::nullopt;
    CtorArm pull;
    pull.pattern = ctor_pattern(head, names.has_value(), items);
    pull.lines = std::move(reads);
    pull.lines.insert(pull.lines.end(), unpacks.begin(), unpacks.end());
    // `self` is written before any drop_nested runs. The drops therefore never touch the old
    // value, and the loop's next match sees the pulled level.
    pull.lines.push_back(fmt::format("::core::ptr::write(self, {});", *own));
    for (const std::string& part : nested)
        pull.lines.push_back(fmt::format("::vorpa::__facade::drop_nested({});", part));
    return pull;
}

struct DropPlan {
    // Run repeatedly inside the loop in write_nested_drop.
    std::vector<CtorArm> pulls;
    // Run once after the loop, on whatever constructor `self` then holds.
    std::vector<CtorArm> takes;
};

std::expected<DropPlan, error::CodegenError> drop_plan(FacadePlacement& placement,
                                                       const FacadeTypeShape& shape) {
    DropPlan plan;
    // Only a type without an empty value passes levels on: the others empty their fields.
    const bool pulls = shape.type.ctors.size() > 1 && std::none_of(
        shape.type.ctors.begin(), shape.type.ctors.end(),
        [](const driver::CtorDecl& ctor) { return ctor.fields.empty(); });
    PartTaker taker{placement, shape};
    for (std::size_t c = 0; c < shape.type.ctors.size(); ++c) {
        const driver::CtorDecl& ctor = shape.type.ctors[c];
        // A single constructor is named by rust_name alone; the arms of an enum are qualified as
        // `Name::Variant`.
        const std::string head = shape.type.ctors.size() == 1
                                     ? shape.rust_name
                                     : fmt::format("{}::{}", shape.rust_name, shape.variants[c]);
        if (pulls) {
            if (auto pull = ctor_pull(placement, shape, c, head)) {
                plan.pulls.push_back(*std::move(pull));
                continue;
            }
        }
        const auto names = usable_field_names(ctor.fields, shape.type.structure);
        CtorArm ctor_take;
        std::vector<std::string> items;
        for (std::size_t f = 0; f < ctor.fields.size(); ++f) {
            const driver::FieldDecl& field = ctor.fields[f];
            const std::string binding = fmt::format("f{}", f);
            // Match ergonomics bind each field as a reference, so `*f0` is the field and `**f0`
            // the value inside its box.
            const std::string place =
                needs_box(placement, shape.type.name, field.ty) ? "**" + binding : "*" + binding;
            VORPA_TRY_ASSIGN(lines, taker.take(field.ty, place));
            // Named fields without lines are left to `..`. Positional ones need a `_` to keep
            // later positions in place, as in `Name::V(_, f1, _, ..)`.
            if (!lines.empty()) {
                ctor_take.lines.insert(ctor_take.lines.end(), lines.begin(), lines.end());
                items.push_back(names ? fmt::format("{}: {}", (*names)[f], binding) : binding);
            } else if (!names) {
                items.emplace_back("_");
            }
        }
        // A constructor with nothing to take gets no arm; the writer's fallback arm covers it.
        if (ctor_take.lines.empty()) continue;
        items.emplace_back("..");
        ctor_take.pattern = ctor_pattern(head, names.has_value(), items);
        plan.takes.push_back(std::move(ctor_take));
    }
    return plan;
}

}  // namespace

bool has_nested_drop(FacadePlacement& placement, const FacadeTypeShape& shape) {
    const auto plan = drop_plan(placement, shape);
    // A plan that fails counts as no Drop here, while write_nested_drop reports the same error.
    return plan && (!plan->pulls.empty() || !plan->takes.empty());
}

std::expected<void, error::CodegenError> write_nested_drop(FacadePlacement& placement,
                                                           SourceWriter& writer,
                                                           const FacadeTypeShape& shape) {
    VORPA_TRY_ASSIGN(plan, drop_plan(placement, shape));
    // This is the same test as has_nested_drop, so nothing at all is written when there is no arm.
    if (plan.pulls.empty() && plan.takes.empty()) return {};
    // The generated matches can have unreachable catch-alls or a single arm, and a pull loop has
    // the shape of a `while let`, so these lints are silenced.
    writer.line(fmt::format("#[allow(unreachable_patterns, clippy::single_match{})]",
                            plan.pulls.empty() ? "" : ", clippy::while_let_loop"));
    writer.open(fmt::format("impl{} ::core::ops::Drop for {}{} {{", shape.generics,
                            shape.rust_name, shape.generics));
    writer.open("fn drop(&mut self) {");
    // Bound to the named `_nesting` rather than `_`, so the guard lives until the end of `drop`
    // and is not dropped at once.
    writer.line("let _nesting = ::vorpa::__facade::Nesting::enter();");
    const auto write_lines_of = [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            writer.line(line);
    };
    const auto write_match = [&](std::string_view scrutinee, const std::vector<CtorArm>& arms,
                                 std::string_view block, std::string_view fallback) {
        writer.open(fmt::format("match {} {{", scrutinee));
        for (const CtorArm& arm : arms) {
            writer.open(fmt::format("{} => {}{{", arm.pattern, block));
            write_lines_of(arm.lines);
            writer.close("}");
        }
        writer.line(fallback);
        writer.close("}");
    };
    if (!plan.pulls.empty()) {
        // Each level moves out whole: its own value and every other part, read bitwise, with
        // `self` written before anything drops.
        writer.open("loop {");
        // Matching on `&mut *self` reborrows and leaves `self` for the `ptr::write` in each arm.
        // The loop ends at the first constructor that no pull arm matches.
        write_match("&mut *self", plan.pulls, "unsafe ", "_ => break,");
        writer.close("}");
    }
    // With one constructor the take pattern cannot fail, so a `let` destructures `self` directly,
    // for example `let Name { a: f0, .. } = self;`.
    if (shape.type.ctors.size() == 1 && !plan.takes.empty()) {
        writer.line(fmt::format("let {} = self;", plan.takes.front().pattern));
        write_lines_of(plan.takes.front().lines);
    } else if (!plan.takes.empty()) {
        write_match("self", plan.takes, "", "_ => {}");
    }
    writer.close("}");
    writer.close("}");
    writer.line("");
    return {};
}

}  // namespace vorpa::codegen::rust

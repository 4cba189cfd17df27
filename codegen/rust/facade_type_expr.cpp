/*
 * Translates the driver's description of a Lean facade type into the text of a Rust type, and
 * holds the naming helpers the facade's writers share. A Writer walks the type recursively. It
 * reads the FacadePlacement for placed items, the shaping's extern type paths and the backend, and
 * registers opaque marker names in it the first time it meets them. Paths to facade items and to
 * `__opaque` are built relative to the writer's depth. A separate walk over `placement.recursive`
 * decides which fields must be boxed and which nest without bound.
 */
#include "codegen/rust/facade_type_expr.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/core/facade_type_text.h"
#include "codegen/core/names.h"
#include "codegen/rust/rust_syntax.h"
#include "error/try.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::rust {
namespace {

using T = driver::FacadeType;

std::string_view builtin_type(T::Builtin builtin) {
    // The table is indexed by the enumerator's underlying value, so its twenty entries must follow
    // the order in which T::Builtin declares its enumerators.
    static constexpr std::array<std::string_view, 20> kTypes = {
        "::vorpa::Nat",
        "::vorpa::Int",
        "bool",
        "u8",
        "u16",
        "u32",
        "u64",
        "usize",
        "i8",
        "i16",
        "i32",
        "i64",
        "isize",
        "f64",
        "f32",
        "char",
        "::std::string::String",
        "()",
        "::vorpa::ByteArray",
        "::vorpa::FloatArray",
    };
    return kTypes[static_cast<std::size_t>(builtin)];
}

// The names in a Lean type's text, as Lean prints it: what stands between spaces, brackets and
// commas.
std::vector<std::string_view> lean_text_names(std::string_view text) {
    std::vector<std::string_view> names;
    while (!text.empty()) {
        // find_first_of gives npos when no delimiter is left, and the min clamps that to the end,
        // so the last name is taken whole. Example: `List (Option Nat)` yields List, Option and
        // Nat. The empty piece before "(" has end 0 and is skipped.
        const std::size_t end = std::min(text.find_first_of(" ()[]{},"), text.size());
        if (end > 0) names.push_back(text.substr(0, end));
        // Drops the name and the one delimiter after it; at the end of the text end + 1 would pass
        // the size, hence the clamp.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return names;
}

// The state of one translation. `depth` is how many modules below the facade root the text will
// stand. `params` holds the Rust names of the enclosing item's type parameters, indexed by
// T::Param::index. `lean_params` holds their Lean names and may be empty.
struct Writer {
    FacadePlacement& placement;
    std::size_t depth;
    std::span<const std::string> params;
    std::span<const std::string> lean_params;

    Expected of(const T& type) {
        return std::visit(
            Overloaded{
                [](const T::Builtin& b) -> Expected { return std::string(builtin_type(b)); },
                [&](const T::Option& o) { return wrap("::core::option::Option<{}>", *o.element); },
                [&](const T::List& l) { return wrap("::vorpa::List<{}>", *l.element); },
                [&](const T::Array& a) { return wrap("::std::vec::Vec<{}>", *a.element); },
                [&](const T::Prod& p) -> Expected {
                    VORPA_TRY_ASSIGN(first, of(*p.first));
                    VORPA_TRY_ASSIGN(second, of(*p.second));
                    return fmt::format("({}, {})", first, second);
                },
                [&](const T::Except& e) { return result(*e.value, *e.error); },
                // An action held as a value is Lean's closure, not what running it gives.
                [&](const T::Eio&) { return action(type); },
                [&](const T::Io&) { return action(type); },
                [&](const T::BaseIo&) { return action(type); },
                [&](const T::Function& f) -> Expected {
                    std::vector<std::string> texts;
                    for (const T& param : f.params) {
                        VORPA_TRY_ASSIGN(text, of(param));
                        texts.push_back(std::move(text));
                    }
                    // Parameters are translated as values but the result goes through returned, so
                    // a closure whose result is IO gives a Rust Result rather than another closure
                    // type.
                    VORPA_TRY_ASSIGN(result, returned(*f.result));
                    return fmt::format("::vorpa::LeanClosure<fn({}) -> {}, {}>",
                                       fmt::join(texts, ", "), result,
                                       backend_type(placement, depth));
                },
                [&](const T::Param& p) -> Expected {
                    // A Param's index points into the item's Rust parameter names; an index past
                    // them is reported as an internal error.
                    if (p.index >= params.size())
                        return std::unexpected(error::internal_error(
                            fmt::format("type parameter {} out of range", p.index)));
                    return params[p.index];
                },
                [&](const T::Inductive& i) { return inductive(i); },
                [&](const T::Opaque& o) -> Expected {
                    // A head constant that the shaping maps to an extern Rust type is written as
                    // that path; only unmapped or headless opaque types become LeanValue handles.
                    if (o.head) {
                        if (const std::string* path = placement.shaping.extern_type(*o.head))
                            return *path;
                    }
                    return handle(o, names_a_param(o.lean_type));
                },
                [&](const T::Async& a) -> Expected {
                    return std::unexpected(error::CodegenError{error::CodegenError::Extern{
                        error::DiagnosticCode::AsyncInterface,
                        fmt::format("an async program over {} appears inside a value; an async "
                                    "program crosses to Rust only as what an exported function "
                                    "returns",
                                    a.op)}});
                },
            },
            type.kind);
    }

    // What a call gives back: the result of an IO action.
    Expected returned(const T& type) {
        // IO fails with IoError over the facade's backend, and EIO fails with its own error type.
        // BaseIO gives the bare value. Any other type is translated as a plain value.
        if (const auto* io = std::get_if<T::Io>(&type.kind)) {
            VORPA_TRY_ASSIGN(value, of(*io->value));
            return fmt::format("::core::result::Result<{}, ::vorpa::IoError<{}>>", value,
                               backend_type(placement, depth));
        }
        if (const auto* eio = std::get_if<T::Eio>(&type.kind))
            return result(*eio->value, *eio->error);
        if (const auto* base_io = std::get_if<T::BaseIo>(&type.kind))
            return of(*base_io->value);
        return of(type);
    }

    // The text of an action's type is there only when it names no type parameter.
    Expected action(const T& type) {
        const std::optional<std::string> text = facade_type_text(type);
        // With no text the marker key is (no head, empty text), so every action whose type names a
        // parameter shares one marker, based on the name Anonymous.
        return handle(T::Opaque{std::nullopt, text.value_or("")}, !text);
    }

    // Whether a Lean type's text may name one of the item's type parameters: where their Lean
    // names are not known, any text in a generic item may.
    bool names_a_param(std::string_view lean_type) const {
        if (params.empty()) return false;
        // A generic item given no Lean names, or a different number of them, cannot match names,
        // so the text is assumed to name one.
        if (lean_params.size() != params.size()) return true;
        // Example: with lean_params {α}, the text `Thunk α` splits into Thunk and α and so names a
        // parameter; `Thunk Nat` does not.
        return std::ranges::any_of(lean_text_names(lean_type), [&](std::string_view name) {
            return std::ranges::find(lean_params, name) != lean_params.end();
        });
    }

    std::string handle(const T::Opaque& type, bool generic) {
        // super_prefix(depth) climbs to the facade root, where `__opaque` sits; at depth 2 the
        // marker reads `super::super::__opaque::Name`.
        return fmt::format("::vorpa::LeanValue<{}__opaque::{}, {}>", super_prefix(depth),
                           opaque_marker_name(placement, type, generic),
                           backend_type(placement, depth));
    }

    Expected wrap(std::string_view pattern, const T& element) {
        VORPA_TRY_ASSIGN(inner, of(element));
        // The pattern is a runtime string_view rather than a compile-time format string, hence
        // fmt::runtime; each caller's pattern holds a single {} for the element.
        return fmt::format(fmt::runtime(pattern), inner);
    }

    Expected result(const T& value, const T& error) {
        VORPA_TRY_ASSIGN(ok, of(value));
        VORPA_TRY_ASSIGN(err, of(error));
        return fmt::format("::core::result::Result<{}, {}>", ok, err);
    }

    Expected inductive(const T::Inductive& i) {
        std::string base;
        // Extern types are already full paths. Facade types are looked up in the placements and
        // written relative to this depth, and a type with no placement fails the whole
        // translation.
        if (const std::string* path = placement.shaping.extern_type(i.name)) {
            base = *path;
        } else {
            VORPA_TRY_ASSIGN(item, lookup_placement(placement, i.name));
            base = relative_item_path((item)->module_path, (item)->name, depth);
        }
        // Arguments are translated with the same parameters and depth and appended in angle
        // brackets, e.g. Nat and parameter A give `base<::vorpa::Nat, A>`.
        if (i.args.empty()) return base;
        std::vector<std::string> args;
        for (const T& arg : i.args) {
            VORPA_TRY_ASSIGN(text, of(arg));
            args.push_back(std::move(text));
        }
        return fmt::format("{}<{}>", base, fmt::join(args, ", "));
    }
};

// Whether a value of `type` holds one of the recursion group; through lists and arrays only
// when `through_containers`, or inside the arguments of another type, whose conversions read
// them whole.
bool walks_to_group(const FacadePlacement& placement, const T& type, std::uint32_t group,
                    bool through_containers = false) {
    const auto walks = [&](const T& inner) {
        return walks_to_group(placement, inner, group, through_containers);
    };
    // Option, Prod and Except pass the walk to their parts unchanged. List and Array pass it only
    // with through_containers set, so they stop it for needs_box but not for reaches_own_group.
    // Builtins, parameters, functions, actions, opaque and async values never lead into the group.
    return std::visit(
        Overloaded{
            [&](const T::Inductive& i) {
                const auto found = placement.recursive.find(i.name);
                // Only membership is checked here: the walk does not enter the fields of an
                // inductive type it meets.
                if (found != placement.recursive.end() && found->second == group) return true;
                for (const T& arg : i.args) {
                    // Example with Node in the group: a field `Option (List Node)` stops at the
                    // list, so needs_box is false. A field `Pair (List Node) Nat` is true, because
                    // the list sits inside Pair's arguments.
                    if (walks_to_group(placement, arg, group, true)) return true;
                }
                return false;
            },
            [&](const T::Option& o) { return walks(*o.element); },
            [&](const T::Prod& p) { return walks(*p.first) || walks(*p.second); },
            [&](const T::Except& e) { return walks(*e.error) || walks(*e.value); },
            [&](const T::List& l) { return through_containers && walks(*l.element); },
            [&](const T::Array& a) { return through_containers && walks(*a.element); },
            [](const auto&) { return false; },
        },
        type.kind);
}

// A Rust name read off a Lean type's text: each name in it by its last component, in PascalCase
// (`Std.HashMap String Nat` -> HashMapStringNat).
std::string opaque_text_identifier(std::string_view lean_type) {
    std::string words;
    // Each name contributes its last dotted component and a space, so `Std.HashMap String Nat`
    // becomes the words `HashMap String Nat ` before rust_type_identifier joins them.
    for (const std::string_view name : lean_text_names(lean_type))
        words += lean_name_components(name).back() + ' ';
    std::string name = without_raw_prefix(rust_type_identifier(words));
    // No letter to start with (`0 < n`): underscores would make the name read as unused.
    const std::size_t letter = std::min(name.find_first_not_of('_'), name.size());
    // Leading underscores are replaced by Anonymous. A name made only of underscores has find give
    // npos, clamped to the size, and so becomes Anonymous alone.
    if (letter != 0) name = "Anonymous" + name.substr(letter);
    return name;
}

}  // namespace

Expected facade_rust_type(FacadePlacement& placement, const driver::FacadeType& type,
                          std::size_t depth, std::span<const std::string> type_params,
                          std::span<const std::string> lean_params) {
    return Writer{placement, depth, type_params, lean_params}.of(type);
}

Expected returned_rust_type(FacadePlacement& placement, const driver::FacadeType& type,
                            std::size_t depth, std::span<const std::string> type_params,
                            std::span<const std::string> lean_params) {
    return Writer{placement, depth, type_params, lean_params}.returned(type);
}

std::string backend_type(const FacadePlacement& placement, std::size_t depth) {
    // Without an oracle module the backend is a full path, the same at every depth; the oracle
    // module's Backend is reached from the facade root, so it needs super_prefix.
    if (!placement.oracle_module) return "::vorpa::RustBackend";
    return fmt::format("{}{}::Backend", super_prefix(depth), *placement.oracle_module);
}

std::string type_param_name(std::string_view lean_name, std::size_t index,
                            const std::set<std::string>& taken) {
    // Common Lean type variables get one-letter Rust names; any other name goes through
    // rust_type_identifier.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kGreek = {{
        {"α", "A"},
        {"β", "B"},
        {"γ", "C"},
        {"δ", "D"},
        {"ε", "E"},
        {"σ", "S"},
        {"τ", "T"},
        {"ω", "W"},
    }};
    std::string base;
    for (const auto& [letter, name] : kGreek) {
        if (lean_name == letter) base = name;
    }
    if (base.empty()) {
        base = rust_type_identifier(lean_name);
        // The identifier must be non-empty, must not start with an underscore, and may hold only
        // characters isalnum accepts and underscores.
        const bool plain = !base.empty() && base.front() != '_' &&
                           std::all_of(base.begin(), base.end(), [](unsigned char c) {
                               return std::isalnum(c) != 0 || c == '_';
                           });
        // Any other identifier falls back to T and the position, e.g. T2 for the third parameter.
        if (!plain) base = fmt::format("T{}", index);
    }
    // numbered_name keeps the base unless `taken` holds it. Callers add each result to `taken`, so
    // two parameters both named α still get distinct names.
    return numbered_name(base, "", [&](const std::string& n) { return taken.contains(n); });
}

std::vector<std::string> type_param_names(std::span<const std::string> lean_names,
                                          const std::set<std::string>& type_names) {
    std::vector<std::string> names;
    // Seeding `taken` with the facade's type names makes a parameter named like a facade type take
    // a numbered name.
    std::set<std::string> taken = type_names;
    for (std::size_t i = 0; i < lean_names.size(); ++i) {
        names.push_back(type_param_name(lean_names[i], i, taken));
        taken.insert(names.back());
    }
    return names;
}

std::expected<const ItemPlacement*, error::CodegenError> lookup_placement(
    const FacadePlacement& placement, std::string_view lean_name) {
    const auto found = placement.placements.find(lean_name);
    if (found == placement.placements.end())
        return std::unexpected(
            error::internal_error(fmt::format("no facade placement for {}", lean_name)));
    // The pointer refers into placement.placements and stays valid while that entry remains in the
    // map.
    return &found->second;
}

std::string opaque_marker_name(FacadePlacement& placement, const driver::FacadeType::Opaque& type,
                               bool generic) {
    // Inside a generic item the text may name the item's type parameters, so it stands for
    // many types: those keep one marker per head. A head's own name mentions no parameter.
    const bool per_head = type.lean_type.empty() || (generic && type.lean_type != type.head);
    // Example: `Thunk Nat`, where it names no parameter, gets key (Thunk, "Thunk Nat") and marker
    // ThunkNat. `Thunk α` in a generic item gets (Thunk, ""), a marker named after the head's last
    // component and shared by every such text. A head-only text keeps its own text as key even
    // when generic.
    auto key = std::pair(type.head, per_head ? std::string() : type.lean_type);
    // A registered key returns its marker, so each key is named once and keeps its marker at every
    // later use.
    if (const auto found = placement.opaque_markers.find(key);
        found != placement.opaque_markers.end())
        return found->second;
    std::string base = "Anonymous";
    if (!per_head) {
        base = opaque_text_identifier(type.lean_type);
    } else if (type.head) {
        base = without_raw_prefix(rust_type_identifier(lean_name_components(*type.head).back()));
    }
    // The name must differ from every marker name so far, whatever its key. So `A.Foo` and
    // `B.Foo`, both read as Foo, get distinct markers.
    std::string name = numbered_name(base, "", [&](const std::string& n) {
        return std::any_of(placement.opaque_markers.begin(), placement.opaque_markers.end(),
                           [&](const auto& marker) { return marker.second == n; });
    });
    placement.opaque_markers.emplace(std::move(key), name);
    return name;
}

bool needs_box(const FacadePlacement& placement, std::string_view declaring_type,
               const driver::FacadeType& field_type) {
    const auto found = placement.recursive.find(declaring_type);
    // A type outside every recursion group never boxes a field.
    if (found == placement.recursive.end()) return false;
    return walks_to_group(placement, field_type, found->second);
}

bool reaches_own_group(const FacadePlacement& placement, std::string_view declaring_type,
                       const driver::FacadeType& field_type) {
    const auto found = placement.recursive.find(declaring_type);
    if (found == placement.recursive.end()) return false;
    // The same walk as needs_box, but lists and arrays pass it on.
    return walks_to_group(placement, field_type, found->second, true);
}

}  // namespace vorpa::codegen::rust

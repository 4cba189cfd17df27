/*
 * Tests the Rust side of facade generation: build_facade_placement maps Lean type and export names
 * to Rust module paths, records name mappings and collisions in the PlacementContext and marks
 * types on reference cycles, while facade_rust_type and returned_rust_type render facade types as
 * Rust type text seen from a module some levels deep. Opaque handles get marker types, collected
 * in the placement and written out by write_opaque_markers. The Placed fixture owns every input
 * the placement is built from, and type_param_names is checked on its own.
 */
#include "codegen/rust/facade_placement.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "codegen/rust/facade_type_expr.h"

namespace vorpa::codegen::rust {
namespace {

using T = driver::FacadeType;
using B = T::Builtin;

T builtin(B b) {
    return T{b};
}

T inductive(std::string name, std::vector<T> args = {}) {
    return T{T::Inductive{std::move(name), std::move(args)}};
}

// Each inner vector becomes one constructor, named name.mkN with tag N counted from 0, whose
// fields are named f0, f1 and so on in order.
driver::TypeDecl type_of(std::string name, std::vector<std::vector<T>> ctors,
                         std::vector<std::string> params = {}) {
    driver::TypeDecl decl;
    decl.name = name;
    decl.params = std::move(params);
    std::uint32_t tag = 0;
    for (auto& fields : ctors) {
        driver::CtorDecl ctor;
        ctor.name = name + ".mk" + std::to_string(tag);
        ctor.tag = tag++;
        for (std::size_t i = 0; i < fields.size(); ++i)
            ctor.fields.push_back({"f" + std::to_string(i), std::move(fields[i]), {}});
        decl.ctors.push_back(std::move(ctor));
    }
    return decl;
}

// Placement reads only an export's name in these tests, so the rest stays default.
driver::Export export_of(std::string name) {
    driver::Export e;
    e.name = std::move(name);
    return e;
}

// A placement over the types and exports, with no shaping and no fingerprints.
struct Placed {
    ShapingOptions options;
    Shaping shaping{options};
    std::map<std::string, std::string, std::less<>> fingerprints;
    // With App as the first argument, names under App lose that prefix while names elsewhere go
    // under _root_, as the first test shows.
    PlacementContext context{"App", {}, {}, {}};
    std::vector<driver::TypeDecl> type_decls;
    // Declared last because its initializer calls place, which reads type_decls, context, shaping
    // and fingerprints; members are initialized in declaration order.
    FacadePlacement placement;

    Placed(std::vector<driver::TypeDecl> types, const std::vector<driver::Export>& exports,
           std::optional<std::string> oracle = std::nullopt)
        : type_decls(std::move(types)), placement(place(exports, std::move(oracle))) {}

    FacadePlacement place(const std::vector<driver::Export>& exports,
                          std::optional<std::string> oracle) {
        // The pointers point into type_decls, so it must not be resized while they are in use.
        std::vector<const driver::TypeDecl*> pointers;
        for (const driver::TypeDecl& decl : type_decls)
            pointers.push_back(&decl);
        return build_facade_placement(pointers, exports, context, std::move(oracle), shaping,
                                      fingerprints);
    }

    std::string path_of(std::string_view lean_name) const {
        // at throws for a name that was not placed, which fails the test.
        const ItemPlacement& item = placement.placements.at(std::string(lean_name));
        return item_path(item.module_path, item.name);
    }
};

TEST(RustFacadePlacement, NamespacesBecomeModulesAndCollidingNamesAreRefused) {
    const Placed placed(
        {type_of("App.Geo.Point", {{}}), type_of("App.Geo.point", {{}}), type_of("Other.T", {{}}),
         type_of("App.type", {{}})},
        {export_of("App.Geo.getX"), export_of("App.Geo.get_x"), export_of("App.Geo.Point.norm"),
         export_of("App.fn"), export_of("App.self"), export_of("App.__secret"),
         export_of("App.___"), export_of("main"), export_of("App.hash'"), export_of("App.get?")});
    // Rules seen here: namespace segments become lowercase modules, functions are snake_cased and
    // types capitalized, keywords become raw identifiers or gain a trailing underscore, leading
    // underscores are dropped, a name of underscores only becomes item, ' and ? become _prime and
    // _opt, and a second item with the same Rust name gets _1.
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"App.Geo.Point", "geo::Point"},
        {"App.Geo.point", "geo::Point_1"},
        {"Other.T", "_root_::other::T"},
        {"App.type", "Type"},
        {"App.Geo.getX", "geo::get_x"},
        {"App.Geo.get_x", "geo::get_x_1"},
        // A module and a type of one name differ in case: they do not collide.
        {"App.Geo.Point.norm", "geo::point::norm"},
        {"App.fn", "r#fn"},
        {"App.self", "self_"},
        {"App.__secret", "secret"},
        {"App.___", "item"},
        {"main", "_root_::main"},
        {"App.hash'", "hash_prime"},
        {"App.get?", "get_opt"},
    };
    for (const auto& [lean, rust] : expected)
        EXPECT_EQ(placed.path_of(lean), rust) << lean;
    bool renamed_recorded = false;
    // Only two mappings are checked; the one for App.fn keeps renamed false even though its path
    // gains r#.
    for (const NameMapping& mapping : placed.context.mappings) {
        if (mapping.lean_name == "App.Geo.get_x") {
            EXPECT_EQ(mapping.kind, "function");
            EXPECT_EQ(mapping.rust_path, "geo::get_x_1");
            EXPECT_TRUE(mapping.renamed);
            renamed_recorded = true;
        }
        if (mapping.lean_name == "App.fn") {
            EXPECT_FALSE(mapping.renamed) << "a raw identifier keeps the name";
        }
    }
    EXPECT_TRUE(renamed_recorded);
    // Numbering keeps the placement whole, but which item keeps the name would depend on the
    // others' sort order: each collision is refused.
    std::vector<std::string> collisions;
    // Each collision is a CodegenError whose text names both Lean items and the shared Rust path.
    for (const error::CodegenError& error : placed.context.collisions)
        collisions.push_back(error.text());
    EXPECT_EQ(collisions,
              (std::vector<std::string>{
                  "type App.Geo.Point and type App.Geo.point would both be named "
                  "`geo::Point` in Rust; rename one of them in Lean",
                  "function App.Geo.getX and function App.Geo.get_x would both be "
                  "named `geo::get_x` in Rust; rename one of them in Lean"}));
}

TEST(RustFacadePlacement, TypesOnReferenceCyclesAreRecursiveAndBoxOnlyWhereHeldInline) {
    const T tree = inductive("App.Tree");
    const Placed placed(
        {type_of("App.Tree", {{}, {tree, builtin(B::Nat), tree}}),
         type_of("App.Even", {{}, {inductive("App.Odd")}}),
         type_of("App.Odd", {{inductive("App.Even")}}), type_of("App.Forest", {{T{T::List{tree}}}}),
         type_of("App.Leaf", {{builtin(B::Nat)}})},
        {});
    // Tree refers to itself and Even and Odd to each other, and the two of a mutual cycle map to
    // equal values; Forest only refers to Tree and Leaf to nothing, so neither is recursive.
    EXPECT_TRUE(placed.placement.recursive.contains("App.Tree"));
    EXPECT_TRUE(placed.placement.recursive.contains("App.Even"));
    EXPECT_EQ(placed.placement.recursive.at("App.Even"), placed.placement.recursive.at("App.Odd"));
    EXPECT_FALSE(placed.placement.recursive.contains("App.Forest"));
    EXPECT_FALSE(placed.placement.recursive.contains("App.Leaf"));

    // A field needs a box when a type on the owner's own cycle sits in it inline: directly, in an
    // Option or in a pair. List, Array and Function hold their contents behind an indirection.
    // Tree in Even is on a different cycle, and Forest is not recursive at all.
    const struct {
        std::string_view owner;
        T field;
        bool boxed;
    } cases[] = {
        {"App.Tree", tree, true},
        {"App.Tree", T{T::Option{tree}}, true},
        {"App.Tree", T{T::Prod{builtin(B::Nat), tree}}, true},
        {"App.Tree", T{T::List{tree}}, false},
        {"App.Tree", T{T::Array{tree}}, false},
        {"App.Tree", T{T::Function{{tree}, tree}}, false},
        {"App.Tree", T{T::Option{T{T::Array{tree}}}}, false},
        // Another type's conversion reads its arguments at once, so nothing there can wait.
        {"App.Tree", inductive("App.Leaf", {T{T::Array{tree}}}), true},
        {"App.Tree", T{T::Option{inductive("App.Leaf", {T{T::List{tree}}})}}, true},
        {"App.Tree", T{T::Array{inductive("App.Leaf", {T{T::List{tree}}})}}, false},
        {"App.Tree", builtin(B::Nat), false},
        {"App.Even", inductive("App.Odd"), true},
        {"App.Even", tree, false},
        {"App.Forest", tree, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(needs_box(placed.placement, c.owner, c.field), c.boxed) << c.owner;
}

TEST(RustFacadeTypes, ExpressionsSeenFromTheirModule) {
    // Depth counts module levels below the root; each adds one super:: before a placed path, while
    // paths starting with :: stay as they are. Param n takes the nth Rust name from params, so
    // Param 1 is B. Except puts its value type first in Result and its error second. An opaque
    // marker takes the head's last segment, a number when another head already took it, and
    // Anonymous without a head.
    Placed placed({type_of("App.Geo.Point", {{}}), type_of("App.Pair", {{}}, {"α", "β"})}, {});
    const std::vector<std::string> params = {"A", "B"};
    const T point = inductive("App.Geo.Point");
    const struct {
        T type;
        std::size_t depth;
        std::string_view rust;
    } cases[] = {
        {builtin(B::Nat), 0, "::vorpa::Nat"},
        {builtin(B::Unit), 3, "()"},
        {builtin(B::String), 0, "::std::string::String"},
        {builtin(B::Char), 0, "char"},
        {point, 0, "geo::Point"},
        {point, 2, "super::super::geo::Point"},
        {inductive("App.Pair", {builtin(B::UInt8), T{T::Param{1}}}), 1, "super::Pair<u8, B>"},
        {T{T::Option{T{T::Array{T{T::List{builtin(B::Bool)}}}}}}, 0,
         "::core::option::Option<::std::vec::Vec<::vorpa::List<bool>>>"},
        {T{T::Prod{builtin(B::Float), builtin(B::Float32)}}, 0, "(f64, f32)"},
        {T{T::Except{builtin(B::String), builtin(B::Int)}}, 0,
         "::core::result::Result<::vorpa::Int, ::std::string::String>"},
        {T{T::Function{{builtin(B::Nat), point}, builtin(B::Nat)}}, 1,
         "::vorpa::LeanClosure<fn(::vorpa::Nat, super::geo::Point) -> ::vorpa::Nat, "
         "::vorpa::RustBackend>"},
        {T{T::Opaque{"App.Handle", "App.Handle"}}, 1,
         "::vorpa::LeanValue<super::__opaque::Handle, ::vorpa::RustBackend>"},
        {T{T::Opaque{"Other.Handle", "Other.Handle Nat"}}, 0,
         "::vorpa::LeanValue<__opaque::Handle1, ::vorpa::RustBackend>"},
        {T{T::Opaque{std::nullopt, "Nat → Nat"}}, 0,
         "::vorpa::LeanValue<__opaque::Anonymous, ::vorpa::RustBackend>"},
    };
    for (const auto& c : cases) {
        const auto rust = facade_rust_type(placed.placement, c.type, c.depth, params);
        ASSERT_TRUE(rust) << c.rust << ": " << rust.error().debug();
        EXPECT_EQ(*rust, c.rust);
    }
    // One marker per head constant, however often it is met.
    EXPECT_EQ(placed.placement.opaque_markers.size(), 3U);
}

// Handles of two instances of one type (Thunk Nat, Thunk String) or of two unnamed types must
// not pass for each other: each Lean type text has its own marker, named after it.
TEST(RustFacadeTypes, EachOpaqueLeanTypeHasItsOwnMarker) {
    // Markers are built from the Lean text: the head's namespace is dropped and the words are
    // joined without symbols or spaces, so Std.HashMap String (List Nat) becomes
    // HashMapStringListNat. A repeated text reuses its marker, while another head giving the same
    // marker is numbered, as Other.Thunk Nat gives ThunkNat1; Self becomes Self_. Non-ASCII
    // letters are spelled in ASCII, and αβ is one word, not the parameter α.
    Placed placed({}, {});
    const std::vector<std::string> generic = {"A"};
    const std::vector<std::string> alpha = {"α"};
    const struct {
        T::Opaque type;
        std::span<const std::string> params;
        std::string_view marker;
        std::span<const std::string> lean_params = {};
    } cases[] = {
        {{"Thunk", "Thunk Nat"}, {}, "ThunkNat"},
        {{"Thunk", "Thunk String"}, {}, "ThunkString"},
        {{"Thunk", "Thunk Nat"}, {}, "ThunkNat"},
        {{"App.Counter", "App.Counter"}, {}, "Counter"},
        {{"Std.HashMap", "Std.HashMap String (List Nat)"}, {}, "HashMapStringListNat"},
        {{"Std.HashMap", "Std.HashMap Nat Nat"}, {}, "HashMapNatNat"},
        {{std::nullopt, "Nat → IO Nat"}, {}, "NatIONat"},
        {{std::nullopt, "String → IO String"}, {}, "StringIOString"},
        {{"Other.Thunk", "Other.Thunk Nat"}, {}, "ThunkNat1"},
        {{std::nullopt, "0 < n"}, {}, "Anonymous0N"},
        {{"Self", "Self"}, {}, "Self_"},
        // Within a generic item a text that names a type parameter stands for many types: one
        // marker per head; one that names none is the type it is outside.
        {{"Thunk", "Thunk α"}, generic, "Thunk", alpha},
        {{"Thunk", "Thunk (List α)"}, generic, "Thunk", alpha},
        {{"Thunk", "Thunk Nat"}, generic, "ThunkNat", alpha},
        {{"Thunk", "Thunk String"}, generic, "ThunkString", alpha},
        {{"Thunk", "Thunk (Option αβ)"}, generic, "ThunkOptionu391u3b2", alpha},
        {{"App.Counter", "App.Counter"}, generic, "Counter", alpha},
        {{std::nullopt, "α → IO α"}, generic, "Anonymous", alpha},
        {{std::nullopt, "Nat → IO Nat"}, generic, "NatIONat", alpha},
        // Without the parameters' Lean names any text may name one.
        {{"Thunk", "Thunk A"}, generic, "Thunk"},
        {{"Thunk", "Thunk (List A)"}, generic, "Thunk"},
        {{"Thunk", "Thunk Nat"}, generic, "Thunk"},
        {{std::nullopt, "A → IO A"}, generic, "Anonymous"},
    };
    for (const auto& c : cases) {
        const auto rust =
            facade_rust_type(placed.placement, T{c.type}, 0, c.params, c.lean_params);
        ASSERT_TRUE(rust) << c.type.lean_type << ": " << rust.error().debug();
        EXPECT_EQ(*rust, fmt::format("::vorpa::LeanValue<__opaque::{}, ::vorpa::RustBackend>",
                                     c.marker))
            << c.type.lean_type;
    }

    // Each marker is written as an empty pub enum with a doc comment giving its Lean type; the
    // generic markers describe the family of types they stand for.
    SourceWriter writer;
    write_opaque_markers(placed.placement, writer);
    for (const std::string_view line : {
             "/// Values of Lean type `Thunk Nat`.\n    pub enum ThunkNat {}",
             "/// Values of Lean type `Thunk String`.\n    pub enum ThunkString {}",
             "/// Values of Lean types `Thunk ...` in generic items.\n    pub enum Thunk {}",
             "/// Values of Lean types without a named head constant in generic items.\n"
             "    pub enum Anonymous {}",
         })
        EXPECT_NE(writer.out.find(line), std::string::npos) << line << "\n" << writer.out;
}

// What a function gives back is the outcome of its IO action; an action held as a value (an
// argument, inside an Option, a closure's argument) is Lean's closure: a handle, one Rust type per
// Lean type. Read as an Except, it would be taken apart as a constructor it is not.
TEST(RustFacadeTypes, ActionsHeldAsValuesAreHandles) {
    // As a value every action is a handle; as a returned type Io becomes a Result with IoError
    // over RustBackend, EIO a Result with its own error type, and BaseIO its bare value, while an
    // Option of an action stays a handle either way.
    Placed placed({}, {});
    const std::vector<std::string> generic = {"A"};
    const T io_nat{T::Io{builtin(B::Nat)}};
    const T io_string{T::Io{builtin(B::String)}};
    const T eio{T::Eio{builtin(B::String), builtin(B::Nat)}};
    const T base_io{T::BaseIo{builtin(B::UInt32)}};
    const T io_param{T::Io{T{T::Param{0}}}};
    const auto handle = [](std::string_view marker) {
        return fmt::format("::vorpa::LeanValue<__opaque::{}, ::vorpa::RustBackend>", marker);
    };
    const struct {
        T type;
        std::span<const std::string> params;
        std::string value, returned;
    } cases[] = {
        {io_nat, {}, handle("IONat"),
         "::core::result::Result<::vorpa::Nat, ::vorpa::IoError<::vorpa::RustBackend>>"},
        {io_string, {}, handle("IOString"),
         "::core::result::Result<::std::string::String, ::vorpa::IoError<::vorpa::RustBackend>>"},
        {io_nat, generic, handle("IONat"),
         "::core::result::Result<::vorpa::Nat, ::vorpa::IoError<::vorpa::RustBackend>>"},
        {eio, {}, handle("EIOStringNat"),
         "::core::result::Result<::vorpa::Nat, ::std::string::String>"},
        {base_io, {}, handle("BaseIOUint32"), "u32"},
        {io_param, generic, handle("Anonymous"),
         "::core::result::Result<A, ::vorpa::IoError<::vorpa::RustBackend>>"},
        {T{T::Option{io_nat}}, {}, "::core::option::Option<" + handle("IONat") + ">",
         "::core::option::Option<" + handle("IONat") + ">"},
        {T{T::Function{{io_nat}, io_string}}, {},
         "::vorpa::LeanClosure<fn(" + handle("IONat") +
             ") -> ::core::result::Result<::std::string::String, "
             "::vorpa::IoError<::vorpa::RustBackend>>, ::vorpa::RustBackend>",
         ""},
    };
    for (const auto& c : cases) {
        const auto value = facade_rust_type(placed.placement, c.type, 0, c.params);
        ASSERT_TRUE(value) << c.value << ": " << value.error().debug();
        EXPECT_EQ(*value, c.value);
        // An empty returned string marks a case whose returned form is not checked.
        if (c.returned.empty()) continue;
        const auto returned = returned_rust_type(placed.placement, c.type, 0, c.params);
        ASSERT_TRUE(returned) << c.returned << ": " << returned.error().debug();
        EXPECT_EQ(*returned, c.returned);
    }
}

TEST(RustFacadeTypes, ExternTypesReplaceLeanTypesAndOracleValuesUseItsBackend) {
    Placed placed({type_of("App.Geo.Point", {{}})}, {}, "__oracle");
    // The extern types are set after the placement was built and still apply, so the options are
    // read when a type is rendered; each extern path is used as written, with no super:: for
    // depth.
    placed.options.extern_types = {{"App.Geo.Point", "::geo::Point"},
                                   {"App.Handle", "::geo::Handle"}};
    const auto point = facade_rust_type(placed.placement, inductive("App.Geo.Point"), 1, {});
    ASSERT_TRUE(point);
    EXPECT_EQ(*point, "::geo::Point");
    const auto handle =
        facade_rust_type(placed.placement, T{T::Opaque{"App.Handle", "App.Handle"}}, 1, {});
    ASSERT_TRUE(handle);
    EXPECT_EQ(*handle, "::geo::Handle");
    // With the oracle named __oracle, IO errors use that module's Backend, reached with one
    // super:: per level.
    const auto io = returned_rust_type(placed.placement, T{T::Io{builtin(B::Nat)}}, 2, {});
    ASSERT_TRUE(io);
    EXPECT_EQ(*io,
              "::core::result::Result<::vorpa::Nat, ::vorpa::IoError<super::super::__oracle::"
              "Backend>>");
    // check_paths reports nothing after the extern paths were used.
    EXPECT_TRUE(placed.shaping.check_paths().empty());
}

TEST(RustFacadeTypes, ValuesThatCannotCrossAreErrors) {
    Placed placed({}, {});
    // An async value cannot cross, even inside an Option; the error is an Extern one with the
    // AsyncInterface code and names the operation.
    const auto async = facade_rust_type(
        placed.placement, T{T::Option{T{T::Async{"App.Op", {}, builtin(B::Nat)}}}}, 0, {});
    ASSERT_FALSE(async);
    const auto* extern_error = std::get_if<error::CodegenError::Extern>(&async.error().kind);
    ASSERT_NE(extern_error, nullptr) << async.error().debug();
    EXPECT_EQ(extern_error->code, error::DiagnosticCode::AsyncInterface);
    EXPECT_NE(extern_error->message.find("App.Op"), std::string::npos);

    // A parameter index past the given names and an inductive that was never placed are both
    // Internal errors.
    const auto param = facade_rust_type(placed.placement, T{T::Param{2}}, 0, {});
    ASSERT_FALSE(param);
    EXPECT_TRUE(std::holds_alternative<error::CodegenError::Internal>(param.error().kind));
    const auto unplaced = facade_rust_type(placed.placement, inductive("App.Unknown"), 0, {});
    ASSERT_FALSE(unplaced);
    EXPECT_TRUE(std::holds_alternative<error::CodegenError::Internal>(unplaced.error().kind));
}

TEST(RustFacadeTypes, TypeParametersGetRustNames) {
    const std::set<std::string> none;
    // Greek letters become Latin capitals; a clash with an earlier name adds a number, so the
    // second A becomes A1; a keyword is capitalized, as type becomes Type.
    EXPECT_EQ(type_param_names(std::vector<std::string>{"α", "β", "σ"}, none),
              (std::vector<std::string>{"A", "B", "S"}));
    // A name whose identifier would begin with "_" is named by its position.
    EXPECT_EQ(type_param_names(std::vector<std::string>{"α", "A", "type", "2d", "m"}, none),
              (std::vector<std::string>{"A", "A1", "Type", "T3", "M"}));
    // The facade's own types keep their names: a parameter never hides one.
    EXPECT_EQ(type_param_names(std::vector<std::string>{"α", "β"}, {"A", "B", "Pair"}),
              (std::vector<std::string>{"A1", "B1"}));
}

}  // namespace
}  // namespace vorpa::codegen::rust

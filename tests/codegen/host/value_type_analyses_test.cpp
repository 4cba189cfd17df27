#include "codegen/host/value_type_analyses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpa::codegen::host {
namespace {

using wire::Type;
using wire::TypeTag;
using Flags = std::vector<bool>;
using References = std::vector<std::vector<std::uint32_t>>;

Type nat() {
    return Type::simple(TypeTag::Nat);
}
Type ref(std::uint32_t index, std::vector<Type> args = {}) {
    return Type::inductive(index, std::move(args));
}

wire::Field field(Type type) {
    return {"f", wire::FieldKind::object(0), std::move(type)};
}

// A structure: one constructor with a field of each type.
wire::TypeDecl structure(std::vector<Type> fields) {
    wire::TypeDecl declaration;
    declaration.name = "S";
    declaration.params = 1;
    wire::Ctor ctor;
    ctor.name = "S.mk";
    for (Type& type : fields)
        ctor.fields.push_back(field(std::move(type)));
    declaration.ctors.push_back(std::move(ctor));
    return declaration;
}

// Two constructors, the second with a field of each type.
wire::TypeDecl enumeration(std::vector<Type> fields) {
    wire::TypeDecl declaration = structure(std::move(fields));
    wire::Ctor none;
    none.name = "E.none";
    declaration.ctors.insert(declaration.ctors.begin(), std::move(none));
    return declaration;
}

wire::TypeDecl opaque() {
    wire::TypeDecl declaration = structure({nat()});
    declaration.opaque = true;
    return declaration;
}

TEST(ValueTraitType, ByKind) {
    const Flags flags = {true, false};
    struct Case {
        Type type;
        bool equatable;
        bool sendable;
    };
    const Case cases[] = {
        {nat(), true, true},
        {Type::simple(TypeTag::FloatArray), true, true},
        {Type::param(3), true, true},
        {Type::option(Type::list(Type::array(nat()))), true, true},
        {Type::except(Type::simple(TypeTag::String), nat()), true, true},
        {Type::prod(nat(), nat()), false, true},
        {Type::prod(nat(), Type::function({nat()}, nat())), false, false},
        {Type::function({nat()}, nat()), false, false},
        {Type::simple(TypeTag::Opaque), false, true},
        {Type::option(Type::simple(TypeTag::Opaque)), false, true},
        {Type::except(Type::simple(TypeTag::Opaque), nat()), false, true},
        {ref(0, {nat()}), true, true},
        {ref(0, {Type::prod(nat(), nat())}), false, true},
        {ref(1), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_value_trait(c.type, flags, ValueTrait::Equatable), c.equatable)
            << static_cast<int>(c.type.tag);
        EXPECT_EQ(has_value_trait(c.type, flags, ValueTrait::Sendable), c.sendable)
            << static_cast<int>(c.type.tag);
    }
}

TEST(EquatableFlags, ExclusionSpreadsThroughHolders) {
    const std::vector<wire::TypeDecl> declarations = {
        structure({Type::function({nat()}, nat())}),  // 0: a function field
        structure({Type::list(ref(0))}),              // 1: holds 0 through a list
        structure({Type::option(ref(1)), nat()}),     // 2: holds 1 through an option
        structure({nat(), Type::param(0)}),           // 3: plain
        opaque(),                                     // 4
        structure({ref(4)}),                          // 5: holds an opaque declaration
        [] {
            wire::TypeDecl empty;
            empty.name = "Empty";
            return empty;
        }(),              // 6: no constructors
        enumeration({}),  // 7: constructors without fields
    };
    EXPECT_EQ(value_trait_flags(declarations, ValueTrait::Equatable),
              (Flags{false, false, false, true, false, false, true, true}));
    // One step sees only direct fields.
    EXPECT_EQ(
        value_trait_step(declarations, Flags(declarations.size(), true), ValueTrait::Equatable),
        (Flags{false, true, true, true, false, true, true, true}));
    // A handle crosses threads; a function does not, nor what holds one.
    EXPECT_EQ(value_trait_flags(declarations, ValueTrait::Sendable),
              (Flags{false, false, false, true, true, true, true, true}));
}

TEST(EquatableFlags, MutualReferencesStayEquatable) {
    const std::vector<wire::TypeDecl> declarations = {
        structure({Type::option(ref(1)), nat()}),
        enumeration({Type::option(ref(0)), Type::simple(TypeTag::String)}),
    };
    EXPECT_EQ(value_trait_flags(declarations, ValueTrait::Equatable), (Flags{true, true}));
    EXPECT_EQ(value_trait_flags(declarations, ValueTrait::Sendable), (Flags{true, true}));
    EXPECT_EQ(value_trait_flags({}, ValueTrait::Equatable), Flags{});
}

TEST(InlineReferences, WalkOrderAndWhatIsHeldElsewhere) {
    const std::vector<wire::TypeDecl> declarations = {
        structure({ref(0)}),                                   // 0: itself
        structure({Type::option(ref(1))}),                     // 1: itself through an option
        structure({Type::list(ref(2)), Type::array(ref(2))}),  // 2: behind arrays only
        structure({Type::prod(ref(0), Type::except(ref(1), ref(3)))}),  // 3: left before right
        enumeration({ref(0)}),                                          // 4: several constructors
        structure({ref(4, {ref(5)})}),  // 5: only in an enumeration's argument
        structure({ref(1, {ref(6)})}),  // 6: in a structure's argument
        structure({ref(99), Type::function({ref(7)}, ref(7)), Type::param(0)}),  // 7
    };
    EXPECT_EQ(inline_references(declarations),
              (References{{0}, {1}, {}, {0, 1, 3}, {}, {}, {1, 6}, {}}));
    EXPECT_EQ(collect_inline_type_ids(declarations),
              (Flags{true, true, false, true, false, false, true, false}));
}

TEST(InlineReferences, CyclesOfSeveralDeclarations) {
    const std::vector<wire::TypeDecl> declarations = {
        structure({Type::option(ref(1))}),         // 0 and 1 hold each other
        structure({ref(0)}), structure({ref(0)}),  // 2 holds 0 but is not held back
    };
    EXPECT_EQ(collect_inline_type_ids(declarations), (Flags{true, true, false}));
    EXPECT_EQ(collect_inline_type_ids({}), Flags{});
}

TEST(InlineReferences, RepeatsAreKept) {
    std::vector<std::uint32_t> out;
    const std::vector<wire::TypeDecl> declarations = {structure({nat()})};
    inline_type_walk(Type::prod(ref(0), Type::option(ref(0))), declarations, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 0}));
}

TEST(UnboundedNesting, ThroughAnyHolderButFunctions) {
    const std::vector<wire::TypeDecl> declarations = {
        structure({Type::list(ref(0))}),  // 0: through a list
        enumeration({ref(2)}),
        enumeration({ref(1)}),                                   // 1 and 2: through each other
        structure({ref(4, {ref(3)})}),                           // 3: in another's type argument
        structure({Type::param(0)}),                             // 4: its own argument only
        structure({Type::function({ref(5)}, ref(5))}),           // 5: a function holds no value
        structure({Type::array(ref(0)), nat()}),                 // 6: holds a deep one, not itself
        structure({Type::except(nat(), Type::option(ref(7)))}),  // 7
    };
    EXPECT_EQ(unbounded_nesting_flags(declarations),
              (Flags{true, true, true, true, false, false, false, true}));
    EXPECT_EQ(unbounded_nesting_flags({}), Flags{});
}

// Values nest without bound through any field type but a function's, and through other
// declarations.
TEST(UnboundedNesting, DeclarationsThatReachThemselves) {
    const auto declaration = [](std::vector<Type> fields) {
        wire::TypeDecl out;
        wire::Ctor ctor;
        for (Type& type : fields)
            ctor.fields.push_back({"f", {}, std::move(type)});
        out.ctors.push_back(std::move(ctor));
        return out;
    };
    const Type nat = Type::simple(TypeTag::Nat);
    const std::vector<wire::TypeDecl> declarations = {
        // 0 holds 1 in a list of options, 1 holds 0 in a pair inside an Except: both nest.
        declaration({Type::list(Type::option(Type::inductive(1, {})))}),
        declaration({Type::except(nat, Type::prod(nat, Type::inductive(0, {})))}),
        // 2 holds itself only inside a function, and 3: neither nests.
        declaration({Type::function({Type::inductive(2, {})}, Type::inductive(3, {}))}),
        declaration({nat}),
        // 4 holds itself as the argument of a generic declaration that does not nest.
        declaration({Type::inductive(5, {Type::inductive(4, {})})}),
        declaration({Type::param(0)}),
    };
    EXPECT_EQ(unbounded_nesting_flags(declarations),
              (std::vector<bool>{true, true, false, false, true, false}));
}

}  // namespace
}  // namespace vorpa::codegen::host

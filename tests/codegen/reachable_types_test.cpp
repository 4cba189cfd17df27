/*
 * Tests two walks over facade types: collect_type_references, which appends the inductive and
 * opaque head names a type mentions, and reachable_declarations, which returns the declared type
 * names reached from exports and extern facades. The builders turn each FacadeType alternative
 * into a call, so nested types read as nested calls. A type nested 100,000 levels deep is walked
 * on the test's own thread, while building and freeing it run on the pipeline thread.
 */
#include "codegen/core/reachable_types.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/thread.h"

namespace vorpa::codegen {
namespace {

using driver::FacadeType;
using Names = std::vector<std::string>;
using Set = std::set<std::string>;

FacadeType nat() {
    return {FacadeType::Builtin::Nat};
}
FacadeType ind(std::string name, std::vector<FacadeType> args = {}) {
    return {FacadeType::Inductive{std::move(name), std::move(args)}};
}
FacadeType option(FacadeType element) {
    return {FacadeType::Option{std::move(element)}};
}
FacadeType list(FacadeType element) {
    return {FacadeType::List{std::move(element)}};
}
FacadeType prod(FacadeType first, FacadeType second) {
    return {FacadeType::Prod{std::move(first), std::move(second)}};
}
FacadeType opaque(std::optional<std::string> head) {
    return {FacadeType::Opaque{std::move(head), "Lean type"}};
}

// collect_type_references appends to the vector it is given, so each call starts from an empty
// one.
Names references(const FacadeType& type) {
    Names names;
    collect_type_references(type, names);
    return names;
}

TEST(CollectTypeReferences, InTheOrderMet) {
    // Names come out in the order met and repeats are kept, as the two A's of the second case
    // show; a builtin among Async's arguments adds nothing, and Async's own name comes first.
    EXPECT_EQ(references({FacadeType::Function{{ind("A")}, option(ind("B"))}}), (Names{"A", "B"}));
    EXPECT_EQ(references(ind("M", {ind("A"), list(ind("B", {ind("A")}))})),
              (Names{"M", "A", "B", "A"}));
    EXPECT_EQ(references({FacadeType::Async{"Ops", {ind("R1"), nat(), ind("R2")}, ind("V")}}),
              (Names{"Ops", "R1", "R2", "V"}));
    EXPECT_EQ(references(opaque("Handle")), Names{"Handle"});
    EXPECT_EQ(references(opaque(std::nullopt)), Names{});
    EXPECT_EQ(references({FacadeType::Except{ind("E"), ind("V")}}), (Names{"E", "V"}));
    // Wrappers such as Eio, Io, BaseIo and Array name nothing themselves; only their inner types
    // count.
    EXPECT_EQ(references({FacadeType::Eio{ind("E"), FacadeType{FacadeType::Io{ind("V")}}}}),
              (Names{"E", "V"}));
    EXPECT_EQ(references(prod(FacadeType{FacadeType::BaseIo{ind("A")}},
                              FacadeType{FacadeType::Array{ind("B")}})),
              (Names{"A", "B"}));
    EXPECT_EQ(references({FacadeType::Param{0}}), Names{});
    EXPECT_EQ(references(nat()), Names{});

    // The walk needs no deep stack; building and freeing so deep a type does, so those run on
    // the pipeline thread.
    std::unique_ptr<FacadeType> deep;
    // ASSERT_TRUE inside the lambda returns only from the lambda, which still fails the test if
    // the thread could not run the body.
    const auto on_pipeline = [](auto body) {
        ASSERT_TRUE(platform::run_on_thread("vorpa", platform::kPipelineStackSize, body));
    };
    on_pipeline([&] {
        deep = std::make_unique<FacadeType>(ind("Leaf"));
        // Each pass moves the current type into one more Option layer, so Leaf ends up 100,000
        // levels down.
        for (int i = 0; i < 100'000; ++i)
            *deep = option(std::move(*deep));
    });
    // This call runs on the test's own thread, so the walk must not recurse once per level.
    EXPECT_EQ(references(*deep), Names{"Leaf"});
    on_pipeline([&] { deep.reset(); });
}

// Builds a declaration with one constructor, named after the type plus ".mk", one erased field
// named "f" per listed type, and the opaque flag as given.
driver::TypeDecl type_decl(std::string name, std::vector<FacadeType> fields, bool opaque = false) {
    driver::TypeDecl decl;
    decl.name = std::move(name);
    decl.opaque = opaque;
    driver::CtorDecl ctor;
    ctor.name = decl.name + ".mk";
    for (FacadeType& field : fields)
        ctor.fields.push_back({"f", std::move(field), {driver::FieldKind::Erased{}}});
    decl.ctors.push_back(std::move(ctor));
    return decl;
}

// Every export is named Demo.f; reachability here depends only on parameter and result types.
driver::Export export_of(std::vector<driver::FacadeParam> params, FacadeType result) {
    driver::Export out;
    out.name = "Demo.f";
    out.params = std::move(params);
    out.result = std::move(result);
    return out;
}

driver::FacadeParam value(FacadeType type) {
    return {driver::FacadeParam::Value{"x", std::move(type)}};
}
driver::FacadeParam erased() {
    return {driver::FacadeParam::Erased{}};
}

// Unused is named by nothing reached, so it never appears; Secret lies only behind the opaque
// Handle; NotDeclared has no declaration and so cannot appear; the facade's erased parameter adds
// nothing.
TEST(ReachableDeclarations, FollowsFieldsOfReachedDeclarations) {
    const std::vector<driver::TypeDecl> types = {
        type_decl("Tree", {ind("Tree"), list(ind("Tree")), ind("Leaf")}),  // refers to itself
        type_decl("Leaf", {nat()}),
        type_decl("Handle", {ind("Secret")}, true),  // opaque: reached, not walked
        type_decl("Secret", {}),
        type_decl("Unused", {ind("Leaf")}),
        type_decl("Op", {ind("Answer")}),
        type_decl("Answer", {}),
        type_decl("Skipped", {ind("BehindSkipped")}),
        type_decl("BehindSkipped", {}),
    };
    driver::ExternRequirement operation;
    operation.facade = driver::FacadeSignature{{}, {erased(), value(ind("Op"))}, ind("Skipped")};
    // A requirement without a facade adds no roots, so the first result matches the one with
    // operation alone.
    driver::ExternRequirement without_facade;

    const std::vector<driver::Export> exports = {
        export_of({value(ind("Tree")), erased()}, opaque("Handle")),
        export_of({value(ind("Tree"))}, ind("NotDeclared")),
    };
    const auto skip = [](std::string_view name) { return name == "Skipped"; };
    // The skip predicate drops Skipped, and BehindSkipped with it, since that is reached only
    // through Skipped's fields.
    EXPECT_EQ(reachable_declarations(types, exports, {operation, without_facade}, skip),
              (Set{"Answer", "Handle", "Leaf", "Op", "Tree"}));
    EXPECT_EQ(reachable_declarations(types, exports, {operation}, {}),
              (Set{"Answer", "BehindSkipped", "Handle", "Leaf", "Op", "Skipped", "Tree"}));

    // Only the result of an export whose parameters are all erased.
    EXPECT_EQ(reachable_declarations(types, {export_of({erased(), erased()}, ind("Leaf"))}, {}, {}),
              Set{"Leaf"});
    // With no declarations nothing is reached, even though the exports name types.
    EXPECT_EQ(reachable_declarations({}, exports, {operation}, {}), Set{});
}

}  // namespace
}  // namespace vorpa::codegen

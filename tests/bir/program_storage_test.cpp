// Where a program's lists and boxes live: a read program's in its arena, everything copied
// from it on the heap. The sanitizer build turns a part that outlives its storage into a
// failure; the default build checks the values.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "bir/program.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::bir {
namespace {

using namespace vorpa::bir::test;
using namespace vorpa::test::cbor;

Program read_fixture(const std::string& name) {
    auto program =
        decode<Program>(read_file(std::string(VORPA_BIR_FIXTURES) + "/" + name + ".cbor"));
    EXPECT_TRUE(program) << program.error().text();
    return program ? *std::move(program) : Program{};
}

const Block& body_of(const Program& program, std::string_view name) {
    const Declaration* declaration = program.declaration(name);
    EXPECT_NE(declaration, nullptr) << name;
    return std::get<Body::Function>(declaration->body.kind).block;
}

TEST(ProgramStorage, CopiedPartsOutliveTheProgram) {
    const Program expected = read_fixture("every_form");
    Program program_copy;
    Declaration declaration;
    List<Stmt> stmts;
    Box<Block> join_body;
    {
        const Program program = read_fixture("every_form");
        program_copy = program;
        declaration = *program.declaration("Demo.walk");
        stmts = body_of(program, "Demo.walk").stmts;
        for (const Stmt& stmt : stmts) {
            if (const auto* join = std::get_if<Stmt::Join>(&stmt.kind)) {
                join_body = join->body;
            }
        }
    }
    EXPECT_EQ(program_copy, expected);
    EXPECT_EQ(declaration, *expected.declaration("Demo.walk"));
    EXPECT_EQ(stmts, body_of(expected, "Demo.walk").stmts);
    EXPECT_EQ(join_body->stmts.size(), 1u);
    // Copies are ordinary lists: they grow, shrink and go on the heap.
    stmts.push_back(stmts.front());
    stmts.pop_back();
    program_copy.declarations.push_back(declaration);
    EXPECT_EQ(program_copy.declarations.size(), expected.declarations.size() + 1);
}

TEST(ProgramStorage, AMovedProgramTakesItsArenaAlong) {
    const Program expected = read_fixture("every_form");
    Program moved_into(read_fixture("every_form"));
    Program target = read_fixture("joins_and_case");
    // The target's own parts go before the arena that holds them.
    target = std::move(moved_into);
    EXPECT_EQ(target, expected);
    Program constructed(std::move(target));
    EXPECT_EQ(constructed, expected);
    target = read_fixture("joins_and_case");
    target = constructed;  // a copy onto a program that has an arena of its own
    constructed = Program{};
    EXPECT_EQ(target, expected);
}

// A read list is given room for its declared length, no more; one that grows past it moves
// to the heap and keeps its elements.
TEST(ProgramStorage, ReadListsHoldTheirDeclaredLengthAndMayGrow) {
    Program program = read_fixture("every_form");
    Block& walk = std::get<Body::Function>(program.declarations.back().body.kind).block;
    ASSERT_EQ(program.declarations.back().name, "Demo.walk");
    EXPECT_EQ(walk.stmts.capacity(), walk.stmts.size());
    EXPECT_EQ(program.declarations.capacity(), program.declarations.size());
    const List<Stmt> before = walk.stmts;
    for (int i = 0; i < 40; ++i) {
        walk.stmts.push_back(walk.stmts[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(walk.stmts.size(), before.size() + 40);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), walk.stmts.begin()));
    EXPECT_EQ(walk.stmts[before.size()], before[0]);
    walk.stmts.clear();
    walk.stmts = before;
    EXPECT_EQ(program, read_fixture("every_form"));
}

TEST(List, AddsAnElementOfItselfWhenItMustGrow) {
    List<std::string> names = {"a", std::string(40, 'b')};
    ASSERT_EQ(names.capacity(), names.size());
    names.push_back(names[1]);
    names.emplace_back(names[0]);
    EXPECT_EQ(names, (List<std::string>{"a", std::string(40, 'b'), std::string(40, 'b'), "a"}));
}

TEST(List, CopiesAssignsAndSwapsByValue) {
    List<std::string> a = {"x", "y"};
    List<std::string> b = a;
    b.push_back("z");
    EXPECT_EQ(a.size(), 2u);
    const List<std::string>& same = a;
    a = same;
    EXPECT_EQ(a, (List<std::string>{"x", "y"}));
    a.swap(b);
    EXPECT_EQ(a, (List<std::string>{"x", "y", "z"}));
    EXPECT_EQ(b, (List<std::string>{"x", "y"}));
    a = {"w"};
    EXPECT_EQ(a.front(), "w");
    EXPECT_EQ(a.back(), "w");
    List<std::string> taken = std::move(a);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): a moved list is empty
    EXPECT_EQ(taken, (List<std::string>{"w"}));
    EXPECT_NE(taken, b);
}

}  // namespace
}  // namespace vorpa::bir

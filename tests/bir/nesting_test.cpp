// Deep code on the pipeline thread: reading stops at the nesting budget, and everything
// within it reads, compares and frees without exhausting the stack.

#include <gtest/gtest.h>

#include "bir/program.h"
#include "platform/thread.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::bir {
namespace {

using namespace vorpa::bir::test;
using namespace vorpa::test::cbor;

// `levels` join points, each the only statement of the block around it; the innermost block
// is `innermost`. Each level holds four units of the budget: its block, the statement list,
// the statement and the join's content.
std::string nested_joins(std::size_t levels, const std::string& innermost) {
    const std::string open = map(2) + text("stmts") + array(1) + map(1) + text("join") + map(3) +
                             text("id") + integer(0) + text("params") + array(0) + text("body");
    const std::string close = text("terminator") + text("unreachable");
    std::string out;
    out.reserve(levels * (open.size() + close.size()) + innermost.size());
    for (std::size_t i = 0; i < levels; ++i) {
        out += open;
    }
    out += innermost;
    for (std::size_t i = 0; i < levels; ++i) {
        out += close;
    }
    return out;
}

// Four units: the block, its terminator, the `ret` content and the argument.
const std::string kReturnsVariable =
    entries({{text("stmts"), array(0)},
             {text("terminator"), variant("ret", variant("arg", variant("var", integer(7))))}});
// Five units: the block, the statement list, the `set` statement, its content and its argument.
const std::string kSetsVariable = entries(
    {{text("stmts"),
      elements({variant("set", elements({integer(0), integer(0), variant("var", integer(1))}))})},
     {text("terminator"), text("unreachable")}});

std::size_t join_depth(const Block& outermost) {
    std::size_t depth = 0;
    for (const Block* b = &outermost; !b->stmts.empty();) {
        const auto* join = std::get_if<Stmt::Join>(&b->stmts.front().kind);
        if (join == nullptr) {
            break;
        }
        ++depth;
        b = &*join->body;
    }
    return depth;
}

TEST(DeepCode, ReadsUpToTheBudgetAndRefusesOneLevelMore) {
    constexpr std::size_t kLevels = (platform::cbor::kNestingBudget - 4) / 4;  // 16383
    const auto outcome = platform::run_on_thread("vorpa", platform::kPipelineStackSize, [&] {
        // 4 × 16383 + 4 = 65536 units: the whole budget.
        const auto deepest = decode<Block>(nested_joins(kLevels, kReturnsVariable));
        EXPECT_TRUE(deepest) << deepest.error().text();
        if (deepest) {
            EXPECT_EQ(join_depth(*deepest), kLevels);
            const Block copy = *deepest;  // compares member by member, all the way down
            EXPECT_EQ(copy, *deepest);
        }
        // 4 × 16383 + 5 = 65537 units.
        const auto too_deep = decode<Block>(nested_joins(kLevels, kSetsVariable));
        EXPECT_EQ(error_text(too_deep), "RecursionLimitExceeded");
    });
    ASSERT_TRUE(outcome) << outcome.error().message();
}

TEST(DeepCode, AProgramFailsAsAWholeBeyondTheBudget) {
    const auto program_around = [](const std::string& body_block) {
        const std::string declaration = entries({
            {text("name"), text("deep")},
            {text("module"), text("M")},
            {text("params"), array(0)},
            {text("result"), text("void")},
            {text("body"), variant("function", entries({{text("block"), body_block}}))},
        });
        return entries({{text("bir_version"), integer(3)},
                        {text("modules"), array(0)},
                        {text("declarations"), elements({declaration})}});
    };
    const auto outcome = platform::run_on_thread("vorpa", platform::kPipelineStackSize, [&] {
        // The program, its declaration list, the declaration, the body and its content take
        // five units above the outermost block: 5 + 4 × 16382 + 2 = 65535 units read ...
        const std::string unreachable =
            entries({{text("stmts"), array(0)}, {text("terminator"), text("unreachable")}});
        const auto read = decode<Program>(program_around(nested_joins(16382, unreachable)));
        EXPECT_TRUE(read) << read.error().text();
        // ... and 5 + 4 × 16382 + 4 = 65537 do not.
        const auto refused = decode<Program>(program_around(nested_joins(16382, kReturnsVariable)));
        EXPECT_EQ(error_text(refused), "RecursionLimitExceeded");
    });
    ASSERT_TRUE(outcome) << outcome.error().message();
}

}  // namespace
}  // namespace vorpa::bir

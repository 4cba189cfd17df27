// Deep code on the pipeline thread: reading stops at the nesting budget, and everything
// within it reads, compares, prints, validates and frees without exhausting the stack.

#include <gtest/gtest.h>

#include "bir/print.h"
#include "bir/program.h"
#include "bir/validate.h"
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

// f (x_1 : obj) : obj whose body nests `levels` join points, each jumped to by the block that
// declares it: block_10 holds block_11, which holds block_12, ... and the innermost block
// returns x_1.
Program nested_join_points(std::uint32_t levels) {
    Block inner = block({}, ret(var(1)));
    for (std::uint32_t level = levels; level-- > 0;) {
        List<Stmt> stmts;  // not from an initializer list, which would copy the depths
        stmts.push_back(join(10 + level, {}, std::move(inner)));
        inner = block(std::move(stmts), jmp(10 + level, {}));
    }
    return program({function("f", {param(1, IrType::Object)}, IrType::Object, std::move(inner))});
}

TEST(DeepCode, PrintsAndValidatesFiveThousandNestedJoinPoints) {
    constexpr std::uint32_t kLevels = 5000;
    const auto outcome = platform::run_on_thread("vorpa", platform::kPipelineStackSize, [&] {
        const Program deep = nested_join_points(kLevels);
        std::string expected = "def f (x_1 : obj) : obj :=\n";
        for (std::uint32_t level = 0; level < kLevels; ++level) {
            expected +=
                std::string(2 * (level + 1), ' ') + "block_" + std::to_string(10 + level) + " :=\n";
        }
        expected += std::string(2 * (kLevels + 1), ' ') + "ret x_1\n";
        for (std::uint32_t level = kLevels; level-- > 0;) {
            expected += std::string(2 * (level + 1), ' ') + "jmp block_" +
                        std::to_string(10 + level) + "\n";
        }
        EXPECT_TRUE(print_declaration(deep.declarations[0]) == expected);
        EXPECT_EQ(validate_program(deep), std::vector<ValidationError>{});
    });
    ASSERT_TRUE(outcome) << outcome.error().message();
}

TEST(DeepCode, ValidatesAsDeepAsTheReaderReads) {
    constexpr std::uint32_t kLevels = (platform::cbor::kNestingBudget - 4) / 4;  // 16383
    const auto outcome = platform::run_on_thread("vorpa", platform::kPipelineStackSize, [&] {
        Program deep = nested_join_points(kLevels);
        // One problem at the bottom shows that the walk got there.
        auto* innermost = &std::get<Body::Function>(deep.declarations[0].body.kind).block;
        while (!innermost->stmts.empty()) {
            innermost = &*std::get<Stmt::Join>(innermost->stmts[0].kind).body;
        }
        innermost->terminator = jmp(10, {});
        const auto problems = validate_program(deep);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].text(), "f: jump to block_10, which is not in scope");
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

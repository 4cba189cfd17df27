/*
 * Tests the helpers that turn dotted function names into generated names: shortest_unique_suffixes
 * picks for each name the fewest trailing components that no other entry ends with, dedupe_names
 * makes repeated names distinct, and go_function_name builds a name inside a NameScope from a name
 * and a suffix length. Fixed tables check chosen cases, while seeded random lists compare the
 * suffix function with a plain pairwise reference and check that deduplication keeps the count and
 * yields distinct names. The last test uses them in a generator's order: claim fixed names,
 * compute suffixes, then name each function.
 */
#include "codegen/core/function_names.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

#include "codegen/core/names.h"

namespace vorpa::codegen {
namespace {

using Names = std::vector<std::string>;
using Suffixes = std::vector<std::vector<std::string>>;

TEST(ShortestUniqueSuffixes, Cases) {
    // Worked case for the first row: last components are foo, foo, bar, baz, baz, so "A.bar" keeps
    // {"bar"}, the two foo names grow to two components, "foo.bar.baz" grows to {"bar","baz"}, and
    // "baz" stays whole because it has no more components. In the last row the empty component
    // between the two dots is kept.
    const std::vector<std::pair<Names, Suffixes>> rows = {
        {{"A.foo", "B.foo", "A.bar", "foo.bar.baz", "baz"},
         {{"A", "foo"}, {"B", "foo"}, {"bar"}, {"bar", "baz"}, {"baz"}}},
        {{"A.B.c"}, {{"c"}}},
        {{}, {}},
        // A repeated name counts as another name, so neither copy can be shortened.
        {{"A.f", "A.f"}, {{"A", "f"}, {"A", "f"}}},
        // Dots inside guillemets do not split components.
        {{"X.«b.c»", "Y.«b.c»", "c"}, {{"X", "b.c"}, {"Y", "b.c"}, {"c"}}},
        {{"a..b", "c.b"}, {{"", "b"}, {"c", "b"}}},
    };
    for (const auto& [names, expected] : rows)
        EXPECT_EQ(shortest_unique_suffixes(names), expected);
}

// The rule written as plainly as possible: grow each name's suffix while any other
// position ends with the same components.
Suffixes pairwise_suffixes(const Names& names) {
    std::vector<Names> components;
    for (const auto& name : names)
        components.push_back(lean_name_components(name));
    Suffixes result;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const Names& own = components[k];
        std::size_t l = 1;
        // Grows l while some other name ends with the same l components, stopping once l passes
        // the name's own length.
        for (bool clash = true; clash && l <= own.size();) {
            clash = false;
            for (std::size_t m = 0; m < names.size() && !clash; ++m) {
                const Names& other = components[m];
                // A name with fewer than l components cannot clash at length l, so only longer or
                // equal names are compared.
                clash = m != k && other.size() >= l &&
                        std::equal(own.end() - static_cast<std::ptrdiff_t>(l), own.end(),
                                   other.end() - static_cast<std::ptrdiff_t>(l));
            }
            if (clash) ++l;
        }
        // When the whole name is shared, as with a repeated name or a name that ends another, the
        // loop exits with l one past the length; here it is cut back. For {"A.f","A.f"}, l goes 1,
        // 2, 3 and is clamped to 2.
        l = std::min(l, own.size());
        result.emplace_back(own.end() - static_cast<std::ptrdiff_t>(l), own.end());
    }
    return result;
}

// The fixed seed makes failures reproducible; the parts include a guillemet component holding a
// dot and an empty component to reach the splitting edge cases, and the count of 0 to 12 includes
// empty lists.
TEST(ShortestUniqueSuffixes, AgreesWithPairwiseComparisonOnRandomLists) {
    std::mt19937 random(7);
    const std::vector<std::string> parts = {"a", "b", "c", "«x.y»", ""};
    std::uniform_int_distribution<std::size_t> part(0, parts.size() - 1);
    std::uniform_int_distribution<std::size_t> depth(1, 4);
    std::uniform_int_distribution<std::size_t> count(0, 12);
    for (int list = 0; list < 500; ++list) {
        Names names(count(random));
        for (auto& name : names) {
            // Dots go between parts but not after the last, so a depth of d gives d components.
            for (std::size_t d = depth(random); d > 0; --d) {
                name += parts[part(random)];
                if (d > 1) name += '.';
            }
        }
        ASSERT_EQ(shortest_unique_suffixes(names), pairwise_suffixes(names))
            << ::testing::PrintToString(names);
    }
}

// The last row shows that when renaming the second "x" to "x2" would meet the given "x2", every
// name also gets an underscore and its position.
TEST(DedupeNames, Cases) {
    const std::vector<std::pair<Names, Names>> rows = {
        {{}, {}},
        {{"x"}, {"x"}},
        {{"a", "b", "c"}, {"a", "b", "c"}},
        {{"x", "x", "x"}, {"x", "x2", "x3"}},
        {{"x", "y", "x", "y"}, {"x", "y", "x2", "y2"}},
        {{"x", "x", "x2"}, {"x_0", "x2_1", "x2_2"}},
    };
    for (const auto& [names, expected] : rows)
        EXPECT_EQ(dedupe_names(names), expected);
}

TEST(DedupeNames, AlwaysUniqueOnRandomLists) {
    std::mt19937 random(11);
    // The texts include the forms the numbering produces, such as "x2" and "x_0", so generated
    // names often meet names already in the list.
    const std::vector<std::string> texts = {"x", "x2", "x3", "x2_1", "x_0", "x_1", "y"};
    std::uniform_int_distribution<std::size_t> text(0, texts.size() - 1);
    std::uniform_int_distribution<std::size_t> count(0, 15);
    for (int list = 0; list < 500; ++list) {
        Names names(count(random));
        for (auto& name : names)
            name = texts[text(random)];
        const Names result = dedupe_names(names);
        ASSERT_EQ(result.size(), names.size());
        const std::unordered_set<std::string> distinct(result.begin(), result.end());
        ASSERT_EQ(distinct.size(), result.size()) << ::testing::PrintToString(names);
    }
}

// "App.stop" and "Util.stop.now" both get a one-component suffix; the expected "AppStop" shows
// that, with "Stop" already claimed, the first is named from more of its name.
TEST(FunctionNames, GeneratorFlowWithSuffixes) {
    // Fixed names first, then every function with the length of its unique suffix.
    const Names functions = {"App.run", "Lib.run", "App.stop", "Util.stop.now"};
    NameScope scope("Go");
    ASSERT_TRUE(scope.claim("Stop", "the package's shutdown helper"));
    Names named;
    const Suffixes suffixes = shortest_unique_suffixes(functions);
    for (std::size_t i = 0; i < functions.size(); ++i) {
        auto name = go_function_name(scope, functions[i], suffixes[i].size());
        ASSERT_TRUE(name) << name.error().text();
        named.push_back(*name);
    }
    EXPECT_EQ(named, (Names{"AppRun", "LibRun", "AppStop", "Now"}));
}

}  // namespace
}  // namespace vorpa::codegen

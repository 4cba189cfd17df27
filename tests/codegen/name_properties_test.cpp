// Properties of the name functions over many random Lean names.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string_view>
#include <unordered_map>

#include "codegen/core/names.h"

namespace vorpa::codegen {
namespace {

// Pieces that make names hard: separators, quoting, specials, multi-byte letters, digits
// that are not ASCII, a character outside the basic plane, letters whose case mapping
// changes length, and the letters and hex digits that escapes are spelled with.
constexpr std::array<std::string_view, 30> kPieces = {
    "a", "Z", "x", "d", "e", "9", "0", "Q",  ".", ".", "_", "_",    "«",     "»", "!",
    "?", "'", " ", "é", "ß", "Σ", "İ", "日", "²", "٣", "𝔸", "UInt", "ISize", "u", "2",
};

std::string random_name(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> length(0, 14);
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    std::string name;
    for (std::size_t n = length(random); n > 0; --n)
        name += kPieces[piece(random)];
    return name;
}

::testing::AssertionResult is_identifier(const std::string& text) {
    if (text.empty())
        return ::testing::AssertionFailure() << "empty";
    if (text.front() >= '0' && text.front() <= '9') {
        return ::testing::AssertionFailure() << text << " starts with a digit";
    }
    for (const char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return ::testing::AssertionFailure() << text << " holds " << c;
    }
    return ::testing::AssertionSuccess();
}

TEST(NameProperties, TenThousandRandomNames) {
    std::mt19937 random(20260514);
    std::unordered_map<std::string, std::string> names_by_symbol;
    for (int i = 0; i < 10000; ++i) {
        const std::string name = random_name(random);
        SCOPED_TRACE(name);

        const std::string symbol = mangle_c_symbol(name);
        const auto [held, inserted] = names_by_symbol.emplace(symbol, name);
        if (!inserted) {
            EXPECT_EQ(held->second, name) << "both mangle to " << symbol;
        }

        EXPECT_TRUE(is_identifier(snake_case(name)));
        EXPECT_TRUE(is_identifier(pascal_case(name)));
        EXPECT_TRUE(is_identifier(camel_case(name)));
        const std::vector<std::string> components = lean_name_components(name);
        EXPECT_TRUE(is_identifier(pascal_case_path(components)));
        EXPECT_TRUE(is_identifier(c_api_name(components)));
    }
    // Most names are distinct (short ones repeat), so injectivity was really put to the test.
    EXPECT_GT(names_by_symbol.size(), 8000u);
}

}  // namespace
}  // namespace vorpa::codegen

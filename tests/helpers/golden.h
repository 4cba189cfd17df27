#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vorpa::test {

// Compares generated text with its golden file; with VORPA_UPDATE_GOLDEN set, as
// `tests/bindings/golden --update` sets it, writes the text over the file instead.
inline void expect_golden(std::string_view text, const std::filesystem::path& golden) {
    if (const char* update = std::getenv("VORPA_UPDATE_GOLDEN"); update && *update) {
        std::ofstream out(golden, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        EXPECT_TRUE(out.good()) << "cannot write " << golden;
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text, expected) << "generated text differs from " << golden.string()
                              << " (`tests/bindings/golden --update LANGUAGE` rewrites it)";
}

}  // namespace vorpa::test

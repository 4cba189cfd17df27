#pragma once

// What the generators' tests read from a generator's answer and the texts it holds.

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "codegen/core/generated_files.h"
#include "error/codegen_error.h"

namespace vorpa::test {

using GeneratorAnswer = std::expected<codegen::GeneratedFiles, std::vector<error::CodegenError>>;

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The files of an answer that is expected to have them; none, after a failed expectation that
// names the first error, when it has not.
inline codegen::GeneratedFiles generated(GeneratorAnswer files) {
    EXPECT_TRUE(files) << files.error()[0].text();
    return files ? *std::move(files) : codegen::GeneratedFiles{};
}

inline std::vector<std::string> paths_of(const codegen::GeneratedFiles& files) {
    std::vector<std::string> paths;
    for (const auto& [path, text] : files)
        paths.push_back(path);
    return paths;
}

// The refusal of a request: its one Configuration message, or "" when it is accepted.
inline std::string configuration_refusal(const GeneratorAnswer& files) {
    if (files) return "";
    EXPECT_EQ(files.error().size(), 1u);
    const auto* configuration =
        std::get_if<error::CodegenError::Configuration>(&files.error()[0].kind);
    return configuration ? configuration->message : files.error()[0].debug();
}

// The text of a request's one error, of any kind, or "" when it is accepted.
inline std::string refusal_text(const GeneratorAnswer& files) {
    if (files) return "";
    EXPECT_EQ(files.error().size(), 1u);
    return files.error()[0].text();
}

}  // namespace vorpa::test

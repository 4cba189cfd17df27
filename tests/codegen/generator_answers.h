#pragma once

// What the generators' tests read from a generator's answer.

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "codegen/core/generated_files.h"
#include "error/codegen_error.h"

namespace vorpa::test {

inline std::vector<std::string> paths_of(const codegen::GeneratedFiles& files) {
    std::vector<std::string> paths;
    for (const auto& [path, text] : files)
        paths.push_back(path);
    return paths;
}

// The refusal of a request: its one Configuration message, or "" when it is accepted.
inline std::string configuration_refusal(
    const std::expected<codegen::GeneratedFiles, std::vector<error::CodegenError>>& files) {
    if (files) return "";
    EXPECT_EQ(files.error().size(), 1u);
    const auto* configuration =
        std::get_if<error::CodegenError::Configuration>(&files.error()[0].kind);
    return configuration ? configuration->message : files.error()[0].debug();
}

}  // namespace vorpa::test

/*
 * Tests for comparing a generated file set with an output directory on disk. is_extra_file decides
 * which files on disk the project did not produce. compare_output_tree returns a report of the
 * differences, or nullopt when the tree matches.
 */
#include "cli/output_drift.h"

#include <gtest/gtest.h>

namespace vorpa::cli {
namespace {

// A path is not extra if it is generated, if it is exactly an ignored path (sub/program.wasm does
// not match program.wasm), or if it has a component named exactly __pycache__ with either
// separator; a component that merely starts with that name does not count.
TEST(OutputDriftTest, ExtraFilesLeaveOutIgnoredAndPycache) {
    const codegen::GeneratedFiles generated{{"a.py", "x"}};
    const std::vector<std::string> ignored{"program.wasm"};
    const std::pair<std::string_view, bool> cases[] = {
        {"a.py", false},
        {"program.wasm", false},
        {"__pycache__/a.pyc", false},
        {"pkg/__pycache__/a.pyc", false},
        {"pkg\\__pycache__\\a.pyc", false},
        {"sub/program.wasm", true},
        {"__pycache__x/a", true},
        {"b.py", true},
    };
    for (const auto& [path, extra] : cases) {
        EXPECT_EQ(is_extra_file(path, generated, ignored), extra) << path;
    }
}

// Changed and missing entries follow generated path order (b, c, l), and extras come after them
// sorted (d, z). "l" has the same bytes on disk but its second field is set, and that alone marks
// it changed. Identical content gives nullopt.
TEST(OutputDriftTest, ChangedAndMissingComeFirstThenExtraInPathOrder) {
    const codegen::GeneratedFiles generated{
        {"b", "new"}, {"a", "same"}, {"c", "gone"}, {"l", "target"}};
    const driver::FileTree disk{{"a", {"same"}},
                                {"b", {"old"}},
                                {"z", {"stray"}},
                                {"d", {"stray"}},
                                {"l", {"target", true}}};
    EXPECT_EQ(compare_output_tree("out/x", generated, {}, disk),
              "out/x is not what the project generates now:\n"
              "  changed: b\n"
              "  missing: c\n"
              "  changed: l\n"
              "  extra:   d\n"
              "  extra:   z");
    driver::FileTree same;
    for (const auto& [path, bytes] : generated)
        same.emplace(path, driver::TreeFile{bytes});
    EXPECT_EQ(compare_output_tree("out/x", generated, {}, same), std::nullopt);
}

}  // namespace
}  // namespace vorpa::cli

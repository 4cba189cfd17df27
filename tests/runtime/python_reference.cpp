/*
 * Feeds test cases to an external program through a temporary file and splits its standard output
 * into lines. python_reference runs the reference script this way in a given mode, and
 * expect_python_agrees compares its answers with the runtime's, index by index.
 */
#include "tests/runtime/python_reference.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::runtime::test {

std::vector<std::string> run_on_cases(const std::string& program, std::vector<std::string> args,
                                      const std::vector<std::string>& cases) {
    vorpa::test::TempDirectory directory;
    std::string input;
    for (const std::string& line : cases)
        input += line + "\n";
    // The case file's path comes last, after the caller's own arguments.
    args.push_back(directory.write("cases.txt", input).string());
    const vorpa::test::ProgramRun run = vorpa::test::run_program(program, args);
    // A nonzero status only records a failure; the lines printed so far are still returned.
    EXPECT_EQ(run.status, 0) << program << ": " << run.err;
    std::vector<std::string> answers;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        answers.push_back(line);
    return answers;
}

std::vector<std::string> python_reference(const std::string& mode,
                                          const std::vector<std::string>& cases) {
    std::vector<std::string> answers =
        run_on_cases("python3", {VORPA_REFERENCE_VALUES_SCRIPT, mode}, cases);
    // A count mismatch is reported but the answers are returned anyway; expect_python_agrees then
    // stops at its own size check.
    EXPECT_EQ(answers.size(), cases.size());
    return answers;
}

void expect_python_agrees(const std::string& mode, const std::vector<std::string>& cases,
                          const std::vector<std::string>& ours) {
    const std::vector<std::string> expected = python_reference(mode, cases);
    ASSERT_EQ(expected.size(), ours.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Every mismatch is counted, but only the first ten are reported, so a wide disagreement
        // does not flood the output.
        if (ours[i] != expected[i] && ++mismatches <= 10) {
            ADD_FAILURE() << cases[i] << ": ours " << ours[i] << ", Python " << expected[i];
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace vorpa::runtime::test

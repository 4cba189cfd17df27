#pragma once

#include <string>
#include <vector>

namespace vorpa::runtime::test {

// Runs a program with `args` and then the path of a file that holds the cases, one a line,
// and returns what it printed, line by line. A failure to run ends the test with its error
// output.
std::vector<std::string> run_on_cases(const std::string& program, std::vector<std::string> args,
                                      const std::vector<std::string>& cases);

// Runs reference_values.py in `mode` once over all `cases` (one line each) and returns its
// answers, one per case. A failure of python3 ends the test with its error output.
std::vector<std::string> python_reference(const std::string& mode,
                                          const std::vector<std::string>& cases);

// Checks that `ours[i]` equals Python's answer for `cases[i]` for every case, reporting the
// first few differences.
void expect_python_agrees(const std::string& mode, const std::vector<std::string>& cases,
                          const std::vector<std::string>& ours);

}  // namespace vorpa::runtime::test

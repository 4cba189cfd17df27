#pragma once

#include <string>
#include <vector>

namespace vorpa::runtime::test {

// Runs reference_values.py in `mode` once over all `cases` (one line each) and returns its
// answers, one per case. A failure of python3 ends the test with its error output.
std::vector<std::string> python_reference(const std::string& mode,
                                          const std::vector<std::string>& cases);

// Checks that `ours[i]` equals Python's answer for `cases[i]` for every case, reporting the
// first few differences.
void expect_python_agrees(const std::string& mode, const std::vector<std::string>& cases,
                          const std::vector<std::string>& ours);

}  // namespace vorpa::runtime::test

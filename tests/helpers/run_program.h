#pragma once

#include <string>
#include <vector>

namespace vorpa::test {

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell) and collects what it printed; for tests that
// drive the built tool as a user would.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_directory = "");

}  // namespace vorpa::test

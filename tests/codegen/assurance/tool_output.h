#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace vorpa::codegen::assurance {

// What a program printed on standard output, given `input` on standard input. A program that
// does not run or fails fails the test, with what it printed on standard error.
inline std::string tool_output(const std::string& program, std::vector<std::string> args,
                               std::string input = "") {
    platform::Command command(program);
    command.args(std::move(args)).stdin_bytes(std::move(input));
    auto ran = platform::run(command);
    EXPECT_TRUE(ran && ran->status.success())
        << program << ": " << (ran ? ran->err : ran.error().message());
    return ran ? ran->out : "";
}

}  // namespace vorpa::codegen::assurance

/*
 * Runs a program through platform::run and packs its status and captured output into a ProgramRun,
 * throwing when the program cannot be started.
 */
#include "tests/helpers/run_program.h"

#include <stdexcept>

#include "platform/process.h"

namespace vorpa::test {

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_directory) {
    platform::Command command(program);
    command.args(args);
    if (!working_directory.empty()) command.current_dir(working_directory);
    auto ran = platform::run(command);
    if (!ran) throw std::runtime_error("cannot start " + program + ": " + ran.error().message());
    const auto code = ran->status.code();
    // Without an exit code the process ended by a signal, so the status is recorded shell-style:
    // signal 9 gives 137.
    return ProgramRun{code ? *code : 128 + *ran->status.signal(), std::move(ran->out),
                      std::move(ran->err)};
}

}  // namespace vorpa::test

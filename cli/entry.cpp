/*
 * Runs one command line in three steps: output options are split off first, the rest is parsed,
 * and the parsed command runs. Every failure is written to err as text and gives exit status 1,
 * and running out of memory anywhere in those steps is caught and reported the same way.
 */
#include "cli/entry.h"

#include <new>
#include <ostream>
#include <system_error>

#include "cli/command_line.h"
#include "cli/dispatch.h"
#include "cli/output_args.h"
#include "error/error.h"
#include "platform/text.h"

namespace vorpa::cli {

namespace {

int run_unguarded(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
    auto split = take_output_options(args);
    if (!split) {
        err << platform::terminal_text(split.error().text()) << '\n';
        return 1;
    }
    ParseOutcome parsed = parse_command_line(split->remaining, out, err);
    // When the parser returns a status instead of a Cli, the run ends with that status and no
    // command runs.
    if (const int* status = std::get_if<int>(&parsed)) return *status;

    // The command gets the full argument list, so that advice it prints can repeat the command
    // line.
    auto result = run_command(std::get<Cli>(parsed), std::move(split->output_args), args, out, err);
    if (!result) {
        err << platform::terminal_text(result.error().text()) << '\n';
        return 1;
    }
    return *result;
}

}  // namespace

int run_vorpa(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
    try {
        return run_unguarded(std::move(args), out, err);
    } catch (const std::bad_alloc&) {
        // The files the tool reads are capped in size; this is the net for whatever else
        // asks for more memory than there is.
        err << error::DriverError::io("cannot complete the command",
                                      std::make_error_code(std::errc::not_enough_memory))
                   .text()
            << '\n';
        return 1;
    }
}

}  // namespace vorpa::cli

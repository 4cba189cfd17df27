#include "cli/entry.h"

#include <ostream>

#include "cli/command_line.h"
#include "cli/dispatch.h"
#include "cli/output_args.h"

namespace vorpa::cli {

int run_vorpa(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
    auto split = take_output_options(std::move(args));
    if (!split) {
        err << split.error().text() << '\n';
        return 1;
    }
    ParseOutcome parsed = parse_command_line(split->remaining, out, err);
    if (const int* status = std::get_if<int>(&parsed)) return *status;

    auto result = run_command(std::get<Cli>(parsed), std::move(split->output_args), out, err);
    if (!result) {
        err << result.error().text() << '\n';
        return 1;
    }
    return *result;
}

}  // namespace vorpa::cli

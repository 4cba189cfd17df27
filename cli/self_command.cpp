/*
 * Turns the result of a self-update into one printed line. run_self_update runs the update and
 * passes back any error before writing anything. Otherwise it prints update_report's line, which
 * reads differently when the version did not change.
 */
#include "cli/self_command.h"
#include "error/try.h"

#include <ostream>

#include <fmt/format.h>

namespace vorpa::cli {

std::string update_report(const selfupdate::UpdateOutcome& outcome) {
    if (outcome.before == outcome.after) {
        return fmt::format("vorpa {} is the latest release\n", outcome.before);
    }
    return fmt::format("vorpa {} -> {}\n", outcome.before, outcome.after);
}

error::Result<void> run_self_update(std::ostream& out) {
    VORPA_TRY_ASSIGN(outcome, selfupdate::self_update());
    out << update_report(outcome);
    return {};
}

}  // namespace vorpa::cli

#pragma once

#include <iosfwd>

#include "error/error.h"
#include "selfupdate/self_update.h"

namespace vorpa::cli {

// `vorpa self update`: reports the outcome of the update. Needs no configuration.
error::Result<void> run_self_update(std::ostream& out);

// The line printed for an update's outcome.
std::string update_report(const selfupdate::UpdateOutcome& outcome);

}  // namespace vorpa::cli

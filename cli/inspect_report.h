#pragma once

#include <string>
#include <string_view>

#include "driver/analysis.h"
#include "error/error.h"

namespace vorpa::cli {

// What `vorpa inspect NAME` prints: every section that applies to the name, in order (its
// export, the claim it is the evidence of, the proved Lean property, assumption or facility
// of that name, its compiled form, its extern), or an error when none does. `program` names the
// assurance document; source paths are shown below `project_path`.
error::Result<std::string> inspect_report(const driver::Analysis& analysis, std::string_view name,
                                          std::string_view program, std::string_view project_path);

}  // namespace vorpa::cli

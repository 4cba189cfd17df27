#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codegen/core/assurance/composition.h"
#include "codegen/core/assurance/document.h"
#include "platform/json/value.h"

namespace vorpa::codegen::assurance {

// The `--format json` report: claims (those of the selected exports, in document order),
// composition, exports, policy (the violation texts, or null without a policy check),
// program, provenance and schema_version; the value model orders the keys so.
platform::json::Value assurance_report_value(
    const AssuranceDocument& document, std::span<const ExportSummary* const> exports,
    std::span<const CompositionConflict> conflicts,
    const std::optional<std::vector<std::string>>& policy_violations);

}  // namespace vorpa::codegen::assurance

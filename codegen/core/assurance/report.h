#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codegen/core/assurance/document.h"

// The human assurance report: a header naming the program and what built its document, then
// one section per selected export with its claims, trust, assumptions and facilities. Names
// the document does not describe are shown in a marked form; rendering never fails.

namespace vorpa::codegen::assurance {

// The header, then "no matching exports" or each export's section after an empty line.
std::string render_assurance_report(const AssuranceDocument& document,
                                    std::span<const ExportSummary* const> exports);

// One export's section: its title line and the four blocks. A claim whose evidence rests on
// axioms beyond Lean's standard three names them beside it.
std::string render_export_report(const AssuranceDocument& document, const ExportSummary& summary);

// How a specification or assumption is shown on one line: the definition when present, else
// the statement, with every run of Unicode White_Space made one blank and the ends trimmed.
std::string collapse_whitespace(std::string_view statement,
                                const std::optional<std::string>& definition);

}  // namespace vorpa::codegen::assurance

#pragma once

#include <string_view>
#include <vector>

#include "config/lean_options.h"
#include "config/project_file.h"
#include "driver/analysis.h"
#include "error/error.h"

// The trust and assurance policies that decide whether an analysed program may become
// generated code. Both read the analysis and the settings only.

namespace vorpa::driver {

// The worker's assurance violations as coded items (VRP0701 to VRP0710), in its order; a
// violation that names a declaration ends with "\n  Lean declaration: {}".
std::vector<error::CodedItem> assurance_violation_items(const Analysis& analysis);

// deny-sorry, deny-axioms and deny-unsafe over the claims, then the exports: every finding,
// as a TrustPolicy error.
error::Result<void> check_trust_settings(const config::LeanOptions& settings,
                                         const Analysis& analysis);

// The worker's violations, then require-claims and forbid-assumptions: every finding, once,
// as one Coded error. An entry that names nothing of the program is an InvalidConfiguration
// error instead, which drops every finding.
error::Result<void> check_assurance_policy(const config::AssurancePolicy& policy,
                                           const Analysis& analysis);

// Whether a require-claims entry selects the export: "." selects every export, "Foo" selects
// Foo and Foo.bar but not Foobar.
bool selects_export(std::string_view entry, std::string_view export_name);

}  // namespace vorpa::driver

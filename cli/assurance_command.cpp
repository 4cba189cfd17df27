/*
 * Runs the assurance command in one of two modes. Without a project, it loads the --compose
 * documents, compares the records they share, and prints either their agreement or coded
 * conflicts. With a project, it resolves and analyses the project on the pipeline thread, builds
 * the assurance document, checks the policies if asked, filters the exports to report, and
 * composes the document with any --compose files. Refused arguments and policy violations end with
 * status 2, conflicts with 3, and anything else with 0; errors from loading, resolution or
 * analysis are returned instead.
 */
#include "cli/assurance_command.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/assurance_documents.h"
#include "cli/configuration_resolution.h"
#include "codegen/core/assurance/builder.h"
#include "codegen/core/assurance/composition.h"
#include "codegen/core/assurance/report.h"
#include "codegen/core/assurance/report_filters.h"
#include "codegen/core/assurance/report_json.h"
#include "config/build_settings.h"
#include "driver/analysis.h"
#include "driver/policy.h"
#include "driver/project.h"
#include "error/try.h"
#include "platform/json/value_writer.h"
#include "platform/panic.h"
#include "platform/pipeline_thread.h"

namespace vorpa::cli {

namespace {

namespace assurance = codegen::assurance;

// A current directory that cannot be read, or any filesystem error, counts as having no
// configuration, which leaves the decision to the other tests in project_mode.
bool current_directory_has_configuration() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return false;
    return std::filesystem::is_regular_file(here / "vorpa.toml", error);
}

// Compose-only mode needs --compose files and none of --config, --project or a vorpa.toml here; no
// --compose at all always means project mode, whose configuration is then resolved as usual.
bool project_mode(const Options& options, const AssuranceArgs& args) {
    return options.config || options.project || current_directory_has_configuration() ||
           args.compose.empty();
}

// One VRP0708 item per conflict, in conflict order.
error::DriverError conflicts_error(const std::vector<assurance::CompositionConflict>& conflicts) {
    std::vector<error::CodedItem> items;
    for (const assurance::CompositionConflict& conflict : conflicts) {
        items.push_back({assurance::composition_conflict_text(conflict),
                         error::DiagnosticCode::FingerprintMismatch});
    }
    return error::DriverError::Coded(std::move(items));
}

void print_agreement(std::ostream& out, std::size_t documents) {
    out << fmt::format("composition: {} documents agree on every record they share\n", documents);
}

// The arguments given that only a project's report uses, as the user typed them.
std::vector<std::string> report_arguments(const AssuranceArgs& args) {
    std::vector<std::string> given;
    if (args.declaration) given.push_back(fmt::format("DECLARATION `{}`", *args.declaration));
    if (args.format == ReportFormat::Json) given.emplace_back("--format json");
    const std::pair<bool, const char*> filters[] = {
        {!args.claim_kinds.empty(), "--claim-kind"}, {!args.facilities.empty(), "--facility"},
        {!args.assumptions.empty(), "--assumption"}, {!args.trust_issues.empty(), "--trust-issue"},
        {args.policy, "--policy"}};
    for (const auto& [present, name] : filters) {
        if (present) given.emplace_back(name);
    }
    return given;
}

error::Result<int> compose_only(const AssuranceArgs& args, std::ostream& out, std::ostream& err) {
    // An empty --compose never reaches this point, since it selects project mode; a single
    // document has nothing to be compared against.
    if (args.compose.size() == 1) {
        return std::unexpected(error::DriverError::InvalidConfiguration{
            "--compose without a project needs at least two assurance documents to compare"});
    }
    // Without a project there is no report to format or filter and no policy to check; what
    // asked for one must not pass as if it had been honoured.
    if (const auto unused = report_arguments(args); !unused.empty()) {
        // With --format json and --policy given, the message reads "--format json, --policy need a
        // project; without one, --compose only compares the documents".
        const std::string_view verb = unused.size() == 1 ? "needs" : "need";
        err << usage_error_of("assurance",
                              fmt::format("{} {} a project; without one, --compose only compares "
                                          "the documents",
                                          fmt::join(unused, ", "), verb));
        // Status 2 marks a usage error, and the documents are not loaded at all.
        return 2;
    }
    VORPA_TRY_ASSIGN(documents, load_composed_document(args.compose));
    // Conflicts end the run with status 3 and nothing on standard output.
    const auto conflicts = assurance::collect_document_records(documents);
    if (!conflicts.empty()) {
        err << conflicts_error(conflicts).text() << '\n';
        return 3;
    }
    print_agreement(out, documents.size());
    return 0;
}

// What project mode keeps of the analysis, which is dropped where it was made.
struct ProjectAssurance {
    assurance::AssuranceDocument document;
    // An empty vector means the policies ran and passed, which is the only case that prints
    // "policy: satisfied".
    std::optional<std::vector<std::string>> violations;  // only when the policies ran
};

error::Result<ProjectAssurance> assure_project(const ResolvedConfiguration& configuration,
                                               const driver::BuildContext& build,
                                               bool check_policies) {
    // The settings are made on the calling thread, and the lambda reads them and the other inputs
    // by reference.
    const config::BuildSettings settings = config::make_build_settings(configuration.file);
    // A whole program recurses as deeply as it is nested: analyse, build the document and
    // check the policies on the pipeline thread, and drop the analysis there.
    return platform::run_on_pipeline_thread([&]() -> error::Result<ProjectAssurance> {
        VORPA_TRY_ASSIGN(project,
                         driver::resolve_project(settings.lean, configuration.file.project, build));
        VORPA_TRY_ASSIGN(analysis, driver::analyze_project(settings.lean, project, build));
        // Violations that the analysis itself reports fail the command as coded errors before any
        // document is built, whether or not --policy was given.
        if (auto items = driver::assurance_violation_items(analysis); !items.empty())
            return std::unexpected(error::DriverError::Coded(std::move(items)));
        auto document =
            assurance::build_assurance_document(analysis.success, analysis.toolchain, project.name);
        if (!document) {
            // The Lean version is reported with a "v" in front, so 4.1.0 appears as v4.1.0.
            return std::unexpected(
                error::DriverError::Codegen{analysis.toolchain.bir_version,
                                            "v" + analysis.toolchain.lean_version,
                                            {std::move(document.error())}});
        }
        ProjectAssurance result{*std::move(document), std::nullopt};
        if (check_policies) {
            // emplace turns the optional from absent into present and empty. Both checks then
            // always run, and each failure adds its text, so one run can report a trust violation
            // and a policy violation together.
            auto& violations = result.violations.emplace();
            if (auto trusted = driver::check_trust_settings(settings.lean, analysis); !trusted)
                violations.push_back(trusted.error().text());
            if (auto assured =
                    driver::check_assurance_policy(configuration.file.assurance, analysis);
                !assured)
                violations.push_back(assured.error().text());
        }
        return result;
    });
}

assurance::ReportFilter report_filter(const AssuranceArgs& args) {
    return {args.claim_kinds, args.facilities, args.assumptions, args.trust_issues,
            args.declaration};
}

error::Result<int> project_assurance(const Options& options, const AssuranceArgs& args,
                                     std::ostream& out, std::ostream& err) {
    VORPA_TRY_ASSIGN(configuration, resolve_configuration(options));
    const driver::BuildContext build = project_directories(configuration.base_dir);
    VORPA_TRY_ASSIGN(project, assure_project(configuration, build, args.policy));
    const assurance::AssuranceDocument& document = project.document;
    // The filter is applied before any --compose file is loaded or anything is printed, so a
    // refused selection fails with no output.
    VORPA_TRY_ASSIGN(selected, assurance::select_report_exports(document, report_filter(args)));

    std::vector<assurance::ComposedDocument> documents;
    // The project's document comes first, labelled with its program name and "(this project)", so
    // conflicts name it beside the paths of the --compose files.
    documents.push_back({fmt::format("{} (this project)", document.program), document});
    VORPA_TRY_ASSIGN(composed, load_composed_document(args.compose));
    std::ranges::move(composed, std::back_inserter(documents));
    // Conflicts are collected even without --compose, and the JSON report receives them either
    // way.
    const auto conflicts = assurance::collect_document_records(documents);

    const bool violated = project.violations && !project.violations->empty();
    // Policy violations outrank conflicts, so a run that has both exits with 2.
    const int status = violated ? 2 : !conflicts.empty() ? 3 : 0;
    // JSON mode writes the whole report, including conflicts and violations, to standard output
    // and nothing to the error stream; the status is the same as in human mode.
    if (args.format == ReportFormat::Json) {
        const auto report =
            assurance::assurance_report_value(document, selected, conflicts, project.violations);
        auto text = platform::json::to_text(report, platform::json::Layout::Pretty);
        if (!text) panic("a report serializes: " + text.error().message);
        out << *text;
        return status;
    }
    out << assurance::render_assurance_report(document, selected);
    if (project.violations && !violated) out << "\npolicy: satisfied\n";
    // The count includes the project, so two --compose files print "3 documents agree".
    if (!args.compose.empty() && conflicts.empty()) print_agreement(out, documents.size());
    // Only one kind of failure reaches the error stream: when the policies are violated, existing
    // conflicts are not printed in human mode.
    if (violated) {
        for (const std::string& violation : *project.violations)
            err << violation << '\n';
    } else if (!conflicts.empty()) {
        err << conflicts_error(conflicts).text() << '\n';
    }
    return status;
}

}  // namespace

error::Result<int> run_assurance(const Options& options, const AssuranceArgs& args,
                                 std::ostream& out, std::ostream& err) {
    // Compose-only mode returns before any configuration is resolved, so it never touches a
    // project.
    if (!project_mode(options, args)) return compose_only(args, out, err);
    return project_assurance(options, args, out, err);
}

}  // namespace vorpa::cli

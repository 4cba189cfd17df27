/*
 * Runs the check command. It resolves and analyses the project, then translates it to Rust and
 * then to C in memory, keeping only the analysis and a count of files, and prints a summary of the
 * analysis. A Rust failure is returned before C is tried, and an unresolved extern in it gets a
 * note explaining why Rust is involved even when the project has no Rust output.
 */
#include "cli/check_command.h"

#include <set>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "builds/pipeline.h"
#include "codegen/c/program_compiler.h"
#include "driver/analysis.h"
#include "driver/project.h"
#include "driver/records/standard_axioms.h"
#include "error/try.h"

namespace vorpa::cli {
namespace {

// An extern the host implements fails the Rust translation of a project that has no Rust output
// too: its message says why Rust is involved.
error::DriverError explain_rust_translation(error::DriverError error) {
    // Only codegen errors carry per-item kinds; any other error is returned unchanged.
    auto* codegen = std::get_if<error::DriverError::Codegen>(&error.kind);
    if (codegen == nullptr) return error;
    for (error::CodegenError& item : codegen->errors) {
        auto* unresolved = std::get_if<error::CodegenError::Extern>(&item.kind);
        // Only Extern items with the UnresolvedExtern code get the note, and other items in the
        // same error are left as they are.
        if (unresolved == nullptr || unresolved->code != error::DiagnosticCode::UnresolvedExtern)
            continue;
        unresolved->message +=
            "\n`vorpa check` translates the program to Rust as well as to C, whatever outputs "
            "the project configures, so such an extern needs a Rust mapping to pass it";
    }
    return error;
}

}  // namespace

error::Result<CheckReport> run_check(const config::LeanOptions& lean,
                                     const config::BuildSettings& settings,
                                     const std::filesystem::path& project_path,
                                     const driver::BuildContext& context) {
    VORPA_TRY_ASSIGN(project, driver::resolve_project(lean, project_path, context));
    VORPA_TRY_ASSIGN(analysis, driver::analyze_project(lean, project, context));
    auto rust = builds::compile_rust_on_pipeline_thread(settings, project_path, context, analysis);
    // Rust is translated first, so a project that fails both translations shows only the Rust
    // error.
    if (!rust) return std::unexpected(explain_rust_translation(std::move(rust.error())));
    auto c = codegen::c::compile_c_program({analysis.success, analysis.toolchain.lean_version,
                                            project.name, project.project_path, context.target});
    if (!c) return std::unexpected(driver::codegen_failure(analysis, std::move(c.error())));
    // The count adds Rust files, Rust platform products and C files together, so 12 + 1 + 7 gives
    // 20.
    const std::uint64_t files =
        rust->files.size() + rust->platform_products.size() + c->files.size();
    return CheckReport{std::move(analysis), files};
}

void print_check_summary(const CheckReport& report, std::ostream& out) {
    const driver::Success& success = report.analysis.success;
    const driver::Assurance& assurance = success.assurance;
    out << fmt::format("Lean {} ({})\n", report.analysis.toolchain.lean_version,
                       report.analysis.toolchain.lean_githash);
    out << fmt::format("{} modules, {} compiled declarations, {} externs, {} exports\n",
                       success.module_graph.size(), success.bir.declarations.size(),
                       success.extern_requirements.size(), success.interface.exports.size());

    // A claim whose evidence depends on sorry counts as incomplete, and its subjects are not
    // counted as proved. Every other claim counts as proved, so 5 claims with 2 on sorry print "5
    // claims (3 proved, 2 incomplete)".
    std::size_t incomplete = 0;
    std::set<std::string_view> proved_subjects;
    for (const driver::ClaimRecord& claim : assurance.claims) {
        if (claim.evidence_trust.depends_on_sorry) {
            ++incomplete;
            continue;
        }
        proved_subjects.insert(claim.subjects.begin(), claim.subjects.end());
    }
    std::size_t exports_with_proof = 0;
    // An export counts once if its name is a subject of at least one proved claim, however many
    // such claims there are.
    for (const driver::Export& e : success.interface.exports)
        exports_with_proof += proved_subjects.contains(e.name) ? 1 : 0;
    out << fmt::format(
        "assurance: {} specifications, {} claims ({} proved, {} incomplete), {} facilities, {} "
        "assumptions; {} of {} exports have proved claims\n",
        assurance.specs.size(), assurance.claims.size(), assurance.claims.size() - incomplete,
        incomplete, assurance.facilities.size(), assurance.assumptions.size(), exports_with_proof,
        success.interface.exports.size());
    // A status says nothing of the axioms behind it, and a project's own axiom proves anything.
    for (const driver::ClaimRecord& claim : assurance.claims) {
        // Prints one line per claim that has any axiom outside the standard set, in claim order;
        // claims that rest on sorry are included here too.
        if (const auto axioms = driver::non_standard_axioms(claim.evidence_trust.axioms);
            !axioms.empty()) {
            out << fmt::format("  the claim {} rests on non-standard axioms {}\n", claim.evidence,
                               fmt::join(axioms, ", "));
        }
    }
    // Diagnostics are printed as warnings and never change the outcome of the check.
    for (const error::Diagnostic& diagnostic : report.analysis.diagnostics)
        out << fmt::format("warning: {}\n", diagnostic.message);
}

}  // namespace vorpa::cli

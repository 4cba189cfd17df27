#include "cli/assurance_command.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include <fmt/format.h>

#include "cli/assurance_documents.h"
#include "codegen/core/assurance/composition.h"

namespace vorpa::cli {

namespace {

namespace assurance = codegen::assurance;

bool current_directory_has_configuration() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return false;
    return std::filesystem::is_regular_file(here / "vorpa.toml", error);
}

bool project_mode(const Options& options, const AssuranceArgs& args) {
    return options.config || options.project || current_directory_has_configuration() ||
           args.compose.empty();
}

// One VRP0708 item per conflict, in conflict order.
driver::DriverError conflicts_error(const std::vector<assurance::CompositionConflict>& conflicts) {
    std::vector<driver::CodedItem> items;
    for (const assurance::CompositionConflict& conflict : conflicts) {
        items.push_back({assurance::composition_conflict_text(conflict),
                         driver::DiagnosticCode::FingerprintMismatch});
    }
    return driver::DriverError::Coded(std::move(items));
}

void print_agreement(std::ostream& out, std::size_t documents) {
    out << fmt::format("composition: {} documents agree on every record they share\n", documents);
}

driver::Result<int> compose_only(const AssuranceArgs& args, std::ostream& out, std::ostream& err) {
    if (args.compose.size() == 1) {
        return std::unexpected(driver::DriverError::InvalidConfiguration{
            "--compose without a project needs at least two assurance documents to compare"});
    }
    auto documents = load_composed_document(args.compose);
    if (!documents) return std::unexpected(std::move(documents.error()));
    const auto conflicts = assurance::collect_document_records(*documents);
    if (!conflicts.empty()) {
        err << conflicts_error(conflicts).text() << '\n';
        return 3;
    }
    print_agreement(out, documents->size());
    return 0;
}

}  // namespace

driver::Result<int> run_assurance(const Options& options, const AssuranceArgs& args,
                                  std::ostream& out, std::ostream& err) {
    if (!project_mode(options, args)) return compose_only(args, out, err);
    return std::unexpected(driver::DriverError::Coded(std::vector<driver::CodedItem>{{
        "`vorpa assurance` on a project is not available in this build yet",
        driver::DiagnosticCode::InternalGenerator,
    }}));
}

}  // namespace vorpa::cli

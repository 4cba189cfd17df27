/*
 * Loads the assurance documents named on the command line. Each file is read with a size limit and
 * parsed, and each document is labelled with its path for later messages; a parse failure becomes
 * a coded error that names the path and gives the parser's reason.
 */
#include "cli/assurance_documents.h"

#include <fmt/format.h>

#include "driver/text_file.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace vorpa::cli {

namespace {

// The lossy conversion gives a printable label even for a path whose bytes are not valid UTF-8.
std::string display_text(const std::filesystem::path& path) {
    return platform::utf8_lossy(path.native());
}

}  // namespace

error::Result<codegen::assurance::AssuranceDocument> load_assurance_document(
    const std::filesystem::path& path) {
    VORPA_TRY_ASSIGN(text, driver::read_text_file(path, platform::kMaxDocumentSize));
    auto document = codegen::assurance::AssuranceDocument::from_json(text);
    if (!document) {
        return std::unexpected(error::DriverError::Coded({{
            fmt::format("{} is not an assurance document vorpa reads: {}", display_text(path),
                        document.error()),
            error::DiagnosticCode::InvalidAssuranceDocument,
        }}));
    }
    return *std::move(document);
}

error::Result<std::vector<codegen::assurance::ComposedDocument>> load_composed_document(
    const std::vector<std::filesystem::path>& paths) {
    std::vector<codegen::assurance::ComposedDocument> documents;
    // The order of the paths is kept, and the first failure returns at once, dropping the
    // documents loaded before it.
    for (const std::filesystem::path& path : paths) {
        VORPA_TRY_ASSIGN(document, load_assurance_document(path));
        documents.push_back({display_text(path), std::move(document)});
    }
    return documents;
}

}  // namespace vorpa::cli

#include "cli/assurance_documents.h"

#include <fmt/format.h>

#include "platform/fs.h"
#include "platform/text.h"

namespace vorpa::cli {

namespace {

std::string display_text(const std::filesystem::path& path) {
    return platform::utf8_lossy(path.native());
}

}  // namespace

driver::Result<codegen::assurance::AssuranceDocument> load_assurance_document(
    const std::filesystem::path& path) {
    const std::string shown = display_text(path);
    auto text = platform::read_file(path);
    if (!text)
        return std::unexpected(driver::DriverError::io("cannot read " + shown, text.error()));
    if (!platform::is_utf8(*text)) {
        return std::unexpected(driver::DriverError::io_message(
            "cannot read " + shown, "stream did not contain valid UTF-8"));
    }
    auto document = codegen::assurance::AssuranceDocument::from_json(*text);
    if (!document) {
        return std::unexpected(driver::DriverError::Coded({{
            fmt::format("{} is not an assurance document vorpa reads: {}", shown, document.error()),
            driver::DiagnosticCode::InvalidAssuranceDocument,
        }}));
    }
    return *std::move(document);
}

driver::Result<std::vector<codegen::assurance::ComposedDocument>> load_composed_document(
    const std::vector<std::filesystem::path>& paths) {
    std::vector<codegen::assurance::ComposedDocument> documents;
    for (const std::filesystem::path& path : paths) {
        auto document = load_assurance_document(path);
        if (!document) return std::unexpected(std::move(document.error()));
        documents.push_back({display_text(path), *std::move(document)});
    }
    return documents;
}

}  // namespace vorpa::cli

/*
 * Decides whether a new build may replace an output directory whole, going by the build record
 * found there. With no record, check_output_replaceable defers to driver::replaceable_directory.
 * An unreadable record is refused, and so is a record for another language. Otherwise list_files
 * walks the tree, and files_vorpa_did_not_write keeps each path that is not claimed by the record,
 * the products or the host-cache rule. named_files shortens a long list of such files for the
 * refusal message.
 */
#include "builds/output_ownership.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "driver/build_record.h"
#include "driver/directory_swap.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/fs.h"

namespace vorpa::builds {
namespace {

namespace fs = std::filesystem;

// Beyond this many, a refusal counts the files it does not name.
constexpr std::size_t kNamedFiles = 10;

// Every file and link below `directory`, by '/'-separated relative path, in path order;
// directories hold nothing of their own. Links are listed, never followed.
error::Result<std::vector<std::string>> list_files(const fs::path& directory) {
    std::vector<std::string> files;
    std::error_code error;
    // An error on construction or on any increment ends the loop and is reported, so a missing
    // directory fails instead of giving an empty list.
    fs::recursive_directory_iterator entries(directory, error);
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        std::error_code type_error;
        // symlink_status does not follow links, so a link to a directory is listed as a file. A
        // status error gives a type other than directory, so that entry is listed too.
        if (entries->symlink_status(type_error).type() == fs::file_type::directory) continue;
        files.push_back(entries->path().lexically_relative(directory).generic_string());
    }
    if (error) {
        return std::unexpected(error::DriverError::io(
            fmt::format("cannot read {}", driver::display(directory)), error));
    }
    // Sorting gives the same path order whatever order the iterator used, so refusal messages are
    // stable.
    std::ranges::sort(files);
    return files;
}

// The files below `output` that its record does not list as vorpa's.
error::Result<std::vector<std::string>> files_vorpa_did_not_write(
    const fs::path& output, const driver::BuildInfo& stored,
    const codegen::GeneratedFiles& products) {
    VORPA_TRY_ASSIGN(files, list_files(output));
    std::vector<std::string> foreign;
    for (std::string& file : files) {
        // The record file, files with a stored digest, the stored platform products, this build's
        // products and host caches all count as vorpa's.
        const bool vorpas =
            file == driver::kBuildInfoFile || stored.output_digests.contains(file) ||
            std::ranges::find(stored.platform_products, file) != stored.platform_products.end() ||
            products.contains(file) || driver::is_host_cache_file(file);
        if (!vorpas) foreign.push_back(std::move(file));
    }
    return foreign;
}

std::string named_files(const std::vector<std::string>& files) {
    // With 12 foreign files this names the first ten, joined by commas, then adds " and 2 more".
    if (files.size() <= kNamedFiles) return fmt::format("{}", fmt::join(files, ", "));
    return fmt::format("{} and {} more",
                       fmt::join(files.begin(), files.begin() + kNamedFiles, ", "),
                       files.size() - kNamedFiles);
}

}  // namespace

error::Result<void> check_output_replaceable(const fs::path& output, std::string_view language,
                                             const codegen::GeneratedFiles& products) {
    const std::string shown = driver::display(output);
    const fs::path record = output / driver::kBuildInfoFile;
    std::error_code error;
    // A stat error or a non-regular file at the record path, such as a directory with that name,
    // takes the no-record path.
    if (!fs::is_regular_file(record, error)) {
        VORPA_TRY_ASSIGN(replaceable,
                         driver::replaceable_directory(output, driver::kBuildInfoFile));
        if (replaceable) return {};
        return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
            "refusing to replace {}: it is not a directory vorpa generated (it has no {}); "
            "choose an empty or new output directory",
            shown, driver::kBuildInfoFile)});
    }
    // The read is capped at kMaxDocumentSize. A failed read and a failed parse give the same
    // refusal.
    const auto text = platform::read_file(record, platform::kMaxDocumentSize);
    const auto stored = text ? driver::parse_build_info(*text) : std::nullopt;
    if (!stored) {
        return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
            "refusing to replace {}: its {} cannot be read, so vorpa cannot tell the files it "
            "wrote from others; move the files you keep out of it and delete it, or choose "
            "another output directory",
            shown, driver::kBuildInfoFile)});
    }
    // A record with an empty language is accepted for any language.
    if (!stored->language.empty() && stored->language != language) {
        return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
            "refusing to replace {}: it holds the {} output, not a {} one; choose another "
            "output directory, or delete {} first to replace it",
            shown, stored->language, language, shown)});
    }
    VORPA_TRY_ASSIGN(foreign, files_vorpa_did_not_write(output, *stored, products));
    if (foreign.empty()) return {};
    return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
        "refusing to replace {}: vorpa did not write {}; move {} out of the output directory, "
        "which vorpa replaces whole, or choose another output directory",
        shown, named_files(foreign), foreign.size() == 1 ? "it" : "them")});
}

}  // namespace vorpa::builds

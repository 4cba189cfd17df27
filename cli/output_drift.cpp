/*
 * Compares the files a project generates now with a file tree read from disk, and words the drift
 * reports. `compare_output_tree` lists missing and changed generated files, then uses
 * `is_extra_file` to list disk files that have no business there. `stale_product_drift` words a
 * report under the same heading for a stale linked product.
 */
#include "cli/output_drift.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vorpa::cli {

bool is_extra_file(std::string_view path, const codegen::GeneratedFiles& generated,
                   const std::vector<std::string>& ignored) {
    // `ignored` is matched against the whole path exactly, with no patterns.
    return !generated.contains(std::string(path)) &&
           std::find(ignored.begin(), ignored.end(), path) == ignored.end() &&
           !driver::is_host_cache_file(path);
}

std::optional<std::string> compare_output_tree(std::string_view label,
                                               const codegen::GeneratedFiles& generated,
                                               const std::vector<std::string>& ignored,
                                               const driver::FileTree& disk) {
    std::vector<std::string> lines;
    for (const auto& [path, bytes] : generated) {
        const auto found = disk.find(path);
        if (found == disk.end()) {
            lines.push_back("  missing: " + path);
        } else if (found->second.is_link || found->second.bytes != bytes) {
            lines.push_back("  changed: " + path);
        }
    }
    for (const auto& [path, file] : disk) {
        if (is_extra_file(path, generated, ignored)) lines.push_back("  extra:   " + path);
    }
    // No missing, changed or extra entry means the trees agree.
    if (lines.empty()) return std::nullopt;
    return fmt::format("{} is not what the project generates now:\n{}", label,
                       fmt::join(lines, "\n"));
}

std::string stale_product_drift(std::string_view label, std::string_view path) {
    return fmt::format(
        "{} is not what the project generates now:\n  stale:   {} (linked from another program: "
        "link it with `vorpa generate --link`)",
        label, path);
}

}  // namespace vorpa::cli

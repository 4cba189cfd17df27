#include "builds/publish.h"

#include <limits.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "builds/output_ownership.h"
#include "driver/directory_swap.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/interruption.h"
#include "platform/text.h"

namespace vorpa::builds {
namespace {

namespace fs = std::filesystem;

error::DriverError io(std::string_view verb, const fs::path& path, std::error_code error) {
    return error::DriverError::io(fmt::format("{} {}", verb, driver::display(path)), error);
}

bool is_record_file(const fs::path& output_dir) {
    std::error_code error;
    return fs::is_regular_file(output_dir / driver::kBuildInfoFile, error);
}

// A key as messages show it: unchanged, unless it holds characters a terminal would not
// show as they are.
std::string shown_key(std::string_view key) {
    return driver::has_control_character(key) ? platform::quote_text(key) : std::string(key);
}

// The first component of a relative path longer than a file name may be, if any.
std::optional<std::string_view> overlong_name(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end - start > NAME_MAX) return path.substr(start, end - start);
        if (end == path.size()) return std::nullopt;
        start = end + 1;
    }
}

// Checks every entry before anything is written, so that a refused key leaves no file
// behind, not even in the staging directory.
error::Result<void> check_entries(const codegen::GeneratedFiles& files, std::string_view outside,
                                  std::string_view empty) {
    for (const auto& [key, bytes] : files) {
        const auto path = output_relative_path(key);
        if (!path) {
            return std::unexpected(error::DriverError::Environment{fmt::format(
                "refusing to write {} outside the output directory: {}", outside, shown_key(key))});
        }
        if (const auto name = overlong_name(*path)) {
            return std::unexpected(error::DriverError::Environment{
                fmt::format("{} {} has a name of {} bytes, longer than a file system takes ({})",
                            empty, shown_key(key), name->size(), NAME_MAX)});
        }
        if (bytes.empty()) {
            return std::unexpected(error::DriverError::Environment{
                fmt::format("{} {} is empty", empty, shown_key(key))});
        }
    }
    return {};
}

// Refuses a file whose path in the staging directory, the longest it is written under, is
// longer than the operating system takes, naming the file rather than failing on it.
error::Result<void> check_path_lengths(const fs::path& staging,
                                       const codegen::GeneratedFiles& map) {
    for (const auto& [key, bytes] : map) {
        const std::size_t length = (staging / *output_relative_path(key)).native().size();
        if (length >= PATH_MAX) {
            return std::unexpected(error::DriverError::Environment{fmt::format(
                "generated file {} is too deep to write: its path in the staging directory {} "
                "has {} bytes, more than a path may have ({})",
                shown_key(key), driver::display(staging), length, PATH_MAX - 1)});
        }
    }
    return {};
}

// Writes the files, the products and the record into the staging directory and swaps it in
// for the output; the caller removes the staging directory when this fails.
error::Result<void> stage_and_swap(const fs::path& output, const fs::path& staging,
                                   const codegen::GeneratedFiles& files,
                                   const codegen::GeneratedFiles& products,
                                   const driver::BuildInfo& record,
                                   const std::function<void()>& between_renames) {
    std::error_code error;

    // Every file, and every directory that lists one, is on stable storage before the renames
    // make the output visible: a crash never leaves a visible output with empty files.
    driver::BuildInfo completed = record;
    std::set<fs::path> directories{staging};
    const auto stage = [&](const codegen::GeneratedFiles& map) -> error::Result<void> {
        for (const auto& [key, bytes] : map) {
            const std::string relative = *output_relative_path(key);
            const fs::path file = staging / relative;
            fs::create_directories(file.parent_path(), error);
            if (error) return std::unexpected(io("cannot create", file.parent_path(), error));
            for (fs::path up = file.parent_path(); up != staging; up = up.parent_path()) {
                directories.insert(up);
            }
            if (auto written = platform::write_file(file, bytes, platform::Flush::ToDisk);
                !written) {
                return std::unexpected(io("cannot write", file, written.error()));
            }
            if (products.contains(key)) {
                completed.platform_products.push_back(relative);
            } else {
                completed.output_digests.insert_or_assign(relative, platform::blake3_hex(bytes));
            }
        }
        return {};
    };
    if (auto staged = stage(files); !staged) return staged;
    if (auto staged = stage(products); !staged) return staged;
    if (auto written =
            platform::write_file(staging / driver::kBuildInfoFile,
                                 driver::build_info_text(completed), platform::Flush::ToDisk);
        !written) {
        return std::unexpected(
            error::DriverError::io("cannot write build-info.json", written.error()));
    }
    for (const fs::path& directory : directories) {
        if (auto flushed = platform::flush_directory(directory); !flushed) {
            return std::unexpected(io("cannot write", directory, flushed.error()));
        }
    }

    VORPA_TRY(check_output_replaceable(output, record.language, products));
    return driver::swap_in_directory(staging, output, between_renames);
}

}  // namespace

error::Result<void> check_generated_files(const codegen::GeneratedFiles& files) {
    return check_entries(files, "generated file", "generated file");
}

std::optional<std::string> output_relative_path(std::string_view key) {
    if (key.empty() || key.front() == '/') return std::nullopt;
    if (driver::has_control_character(key)) return std::nullopt;
    std::string normal;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = key.find('/', start);
        const std::string_view part = key.substr(start, end - start);
        if (part.empty() || part == "..") return std::nullopt;
        if (part != ".") {
            if (!normal.empty()) normal += '/';
            normal += part;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (normal.empty()) return std::nullopt;  // only "." components: no file at all
    return normal;
}

error::Result<void> publish_outputs(const fs::path& output_dir,
                                    const codegen::GeneratedFiles& files,
                                    const codegen::GeneratedFiles& products,
                                    const driver::BuildInfo& record) {
    return detail::publish_outputs(output_dir, files, products, record, [] {});
}

error::Result<void> detail::publish_outputs(const fs::path& requested_dir,
                                            const codegen::GeneratedFiles& files,
                                            const codegen::GeneratedFiles& products,
                                            const driver::BuildInfo& record,
                                            const std::function<void()>& between_renames) {
    const auto dir = driver::stageable_directory(requested_dir);
    if (!dir) {
        return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
            "cannot publish into {}: an output directory needs a parent directory and a name",
            driver::display(requested_dir))});
    }
    VORPA_TRY(check_generated_files(files));
    VORPA_TRY(check_generated_files(products));
    const fs::path& output = *dir;
    if (auto checked = check_path_lengths(driver::beside(output, "vorpa-staging"), files); !checked)
        return checked;
    if (auto checked = check_path_lengths(driver::beside(output, "vorpa-staging"), products);
        !checked)
        return checked;
    // Ctrl-C waits until the output is whole again and nothing is left beside it.
    const platform::InterruptionDeferred deferred;
    // The staging directory exists even for an output of no files, to hold the record.
    const auto made = driver::make_staging_directory(output, driver::kBuildInfoFile);
    if (!made) return std::unexpected(made.error());
    const fs::path& staging = *made;
    // A failure leaves nothing driver::beside the output; the failure is what is reported.
    auto published = stage_and_swap(output, staging, files, products, record, between_renames);
    if (!published) (void)platform::remove_tree(staging);
    return published;
}

error::Result<void> publish_platform_products(const fs::path& output_dir,
                                              const codegen::GeneratedFiles& products) {
    if (!is_record_file(output_dir)) {
        return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
            "{} is not a directory vorpa generated (it has no {}); run `vorpa generate` first",
            driver::display(output_dir), driver::kBuildInfoFile)});
    }
    VORPA_TRY(check_entries(products, "a product", "linked product"));
    for (const auto& [key, bytes] : products) {
        const fs::path target = output_dir / *output_relative_path(key);
        const fs::path parent = target.parent_path();
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) return std::unexpected(io("cannot create", parent, error));
        const fs::path temporary =
            parent / fmt::format(".{}.linking-{}", driver::display(target.filename()), ::getpid());
        const platform::InterruptionDeferred deferred;  // the temporary file never stays
        if (auto written = platform::write_file(temporary, bytes, platform::Flush::ToDisk);
            !written) {
            return std::unexpected(io("cannot write", temporary, written.error()));
        }
        fs::rename(temporary, target, error);
        if (error) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return std::unexpected(io("cannot replace", target, error));
        }
    }
    return {};
}

}  // namespace vorpa::builds

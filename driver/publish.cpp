/*
 * Publishes generated files by building a complete copy in a staging directory beside the output,
 * flushing it to stable storage and swapping it in with renames. The old output is moved aside,
 * the staging directory takes its place, and the set-aside copy is deleted. Names beside the
 * output carry the process id, so clear_leftovers can remove those of ended processes and leave
 * those of running ones. A directory counts as generated only when it holds the build-info record:
 * publish_outputs refuses to replace a non-empty directory without it, and
 * publish_platform_products requires it.
 */
#include "driver/publish.h"

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <set>
#include <system_error>

#include "driver/paths.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace vorpa::driver {
namespace {

namespace fs = std::filesystem;

DriverError io(std::string_view verb, const fs::path& path, std::error_code error) {
    return DriverError::io(fmt::format("{} {}", verb, display(path)), error);
}

// A name beside the output directory: ".{last component}.{what}-{pid}".
fs::path beside(const fs::path& output_dir, std::string_view what) {
    // For output "/out/gen", `what` "vorpa-staging" and process 123, this yields
    // "/out/.gen.vorpa-staging-123", in the same directory as the output so the later renames stay
    // within it.
    return output_dir.parent_path() /
           fmt::format(".{}.{}-{}", display(output_dir.filename()), what, ::getpid());
}

// Whether the process is gone: its id can be signalled by no one.
bool process_has_ended(pid_t pid) {
    // kill with signal 0 only probes. ESRCH means there is no such process, while EPERM, a process
    // of another user, counts as still running.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the staging and set-aside directories that runs of the same output left when they
// were killed: those named for a process that has ended. A run still going keeps its own.
void clear_leftovers(const fs::path& output_dir) {
    const std::string name = display(output_dir.filename());
    std::error_code error;
    // An error opening or advancing the listing ends the sweep quietly.
    for (fs::directory_iterator entries(output_dir.parent_path(), error), end;
         !error && entries != end; entries.increment(error)) {
        const std::string entry = entries->path().filename().string();
        for (const std::string_view what : {"vorpa-staging", "vorpa-previous"}) {
            const std::string prefix = fmt::format(".{}.{}-", name, what);
            if (!entry.starts_with(prefix)) continue;
            const std::string_view digits = std::string_view(entry).substr(prefix.size());
            pid_t pid = 0;
            const auto [rest, parsed] =
                std::from_chars(digits.data(), digits.data() + digits.size(), pid);
            // The suffix must be all digits and form a positive pid, so "-12x" and "-0" are
            // skipped. So is this process's own pid, whose staging directory the caller clears
            // itself.
            if (parsed != std::errc() || rest != digits.data() + digits.size() || pid <= 0 ||
                pid == ::getpid() || !process_has_ended(pid)) {
                continue;
            }
            (void)platform::remove_tree(entries->path());  // a later run tries again
        }
    }
}

bool path_exists(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling symlink at the path still counts as
    // present.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool is_record_file(const fs::path& output_dir) {
    std::error_code error;
    return fs::is_regular_file(output_dir / kBuildInfoFile, error);
}

// The output directory as publishing names things beside it: without a trailing separator,
// and refused when it has no parent to hold them (a file system root).
Result<fs::path> output_directory(const fs::path& output_dir) {
    fs::path dir = output_dir;
    // A trailing separator, as in "/out/gen/", leaves an empty filename, and stepping to the
    // parent gives "/out/gen". A root such as "/" is refused, and so is a bare relative name such
    // as "gen", which has no parent component.
    if (!dir.has_filename()) dir = dir.parent_path();
    if (dir.empty() || !dir.has_filename() || dir.filename() == "." || dir.filename() == ".." ||
        !dir.has_parent_path()) {
        return std::unexpected(DriverError::InvalidConfiguration{fmt::format(
            "cannot publish into {}: an output directory needs a parent directory and a name",
            display(output_dir))});
    }
    return dir;
}

// A key as messages show it: unchanged, unless it holds characters a terminal would not
// show as they are.
std::string shown_key(std::string_view key) {
    return has_control_character(key) ? platform::quote_text(key) : std::string(key);
}

// Checks every entry before anything is written, so that a refused key leaves no file
// behind, not even in the staging directory.
Result<void> check_entries(const codegen::GeneratedFiles& files, std::string_view outside,
                           std::string_view empty) {
    // `outside` and `empty` only fill in the two messages, so that each caller can name the kind
    // of entry it refused.
    for (const auto& [key, bytes] : files) {
        if (!output_relative_path(key)) {
            return std::unexpected(DriverError::Environment{fmt::format(
                "refusing to write {} outside the output directory: {}", outside, shown_key(key))});
        }
        if (bytes.empty()) {
            return std::unexpected(
                DriverError::Environment{fmt::format("{} {} is empty", empty, shown_key(key))});
        }
    }
    return {};
}

}  // namespace

Result<void> check_generated_files(const codegen::GeneratedFiles& files) {
    return check_entries(files, "generated file", "generated file");
}

std::optional<std::string> output_relative_path(std::string_view key) {
    if (key.empty() || key.front() == '/') return std::nullopt;
    if (has_control_character(key)) return std::nullopt;
    std::string normal;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = key.find('/', start);
        const std::string_view part = key.substr(start, end - start);
        // Empty components, as in "a//b" or a trailing "/", are refused, and so is "..". A "."
        // component is dropped, so "./a/./b" becomes "a/b".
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

Result<void> publish_outputs(const fs::path& output_dir, const codegen::GeneratedFiles& files,
                             const codegen::GeneratedFiles& products, const BuildInfo& record) {
    return detail::publish_outputs(output_dir, files, products, record, [] {});
}

Result<void> detail::publish_outputs(const fs::path& requested_dir,
                                     const codegen::GeneratedFiles& files,
                                     const codegen::GeneratedFiles& products,
                                     const BuildInfo& record,
                                     const std::function<void()>& between_renames) {
    // Every refusal that needs no disk access comes first: the output path, then both maps of
    // entries.
    const auto dir = output_directory(requested_dir);
    if (!dir) return std::unexpected(dir.error());
    if (auto checked = check_generated_files(files); !checked) return checked;
    if (auto checked = check_generated_files(products); !checked) return checked;
    const fs::path& output = *dir;
    const fs::path parent = output.parent_path();
    std::error_code error;
    // The parent must exist because the staging and set-aside directories live in it.
    fs::create_directories(parent, error);
    if (error) return std::unexpected(io("cannot create", parent, error));

    clear_leftovers(output);
    const fs::path staging = beside(output, "vorpa-staging");
    if (path_exists(staging)) {
        if (auto removed = platform::remove_tree(staging); !removed) {
            return std::unexpected(io("cannot clear", staging, removed.error()));
        }
    }
    // The staging directory exists even for an output of no files, to hold the record.
    fs::create_directory(staging, error);
    if (error) return std::unexpected(io("cannot create", staging, error));

    // Every file, and every directory that lists one, is on stable storage before the renames
    // make the output visible: a crash never leaves a visible output with empty files.
    BuildInfo completed = record;
    std::set<fs::path> directories{staging};
    const auto stage = [&](const codegen::GeneratedFiles& map) -> Result<void> {
        for (const auto& [key, bytes] : map) {
            // check_generated_files has already accepted every key, so the optional holds a value.
            const std::string relative = *output_relative_path(key);
            const fs::path file = staging / relative;
            fs::create_directories(file.parent_path(), error);
            if (error) return std::unexpected(io("cannot create", staging, error));
            // Each directory between the file and the staging root is remembered, to be flushed
            // after all writes.
            for (fs::path up = file.parent_path(); up != staging; up = up.parent_path()) {
                directories.insert(up);
            }
            if (auto written = platform::write_file(file, bytes, platform::Flush::ToDisk);
                !written) {
                return std::unexpected(io("cannot write", file, written.error()));
            }
            // A key listed in products is recorded as a platform product, not digested, even when
            // it is staged from `files`. Any other key gets its BLAKE3 digest under its normalized
            // path.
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
    // The record is written after both maps are staged, once `completed` holds every digest and
    // product.
    if (auto written = platform::write_file(staging / kBuildInfoFile, build_info_text(completed),
                                            platform::Flush::ToDisk);
        !written) {
        return std::unexpected(DriverError::io("cannot write build-info.json", written.error()));
    }
    for (const fs::path& directory : directories) {
        if (auto flushed = platform::flush_directory(directory); !flushed) {
            return std::unexpected(io("cannot write", directory, flushed.error()));
        }
    }

    const fs::path aside = beside(output, "vorpa-previous");
    if (path_exists(aside)) {
        if (auto removed = platform::remove_tree(aside); !removed) {
            return std::unexpected(io("cannot clear", aside, removed.error()));
        }
    }
    // An existing output without the record is replaced only when it is empty. A non-empty one is
    // refused, and this run's staging directory is removed first.
    if (path_exists(output) && !is_record_file(output)) {
        fs::directory_iterator entries(output, error);
        if (error) return std::unexpected(io("cannot read", output, error));
        if (entries != fs::directory_iterator()) {
            if (auto removed = platform::remove_tree(staging); !removed) {
                return std::unexpected(io("cannot remove", staging, removed.error()));
            }
            return std::unexpected(DriverError::InvalidConfiguration{fmt::format(
                "refusing to replace {}: it is not a directory vorpa generated (it has no {}); "
                "choose an empty or new output directory",
                display(output), kBuildInfoFile)});
        }
    }
    const bool moved_aside = path_exists(output);
    if (moved_aside) {
        fs::rename(output, aside, error);
        if (error) return std::unexpected(io("cannot move aside", output, error));
    }
    // The hook runs while the old output is aside and the new one is not yet in place; the public
    // overload passes a no-op.
    between_renames();
    fs::rename(staging, output, error);
    if (error) {
        // The set-aside output is renamed back, best effort, so that the previous output stays
        // visible.
        if (moved_aside) {
            std::error_code ignored;
            fs::rename(aside, output, ignored);
        }
        return std::unexpected(io("cannot publish", output, error));
    }
    (void)platform::flush_directory(parent);  // the output is in place; this only hastens it
    if (moved_aside) {
        // A failure to remove the set-aside copy is reported even though the new output is already
        // in place.
        if (auto removed = platform::remove_tree(aside); !removed) {
            return std::unexpected(io("cannot remove", aside, removed.error()));
        }
    }
    return {};
}

Result<void> publish_platform_products(const fs::path& output_dir,
                                       const codegen::GeneratedFiles& products) {
    if (!is_record_file(output_dir)) {
        return std::unexpected(DriverError::InvalidConfiguration{fmt::format(
            "{} is not a directory vorpa generated (it has no {}); run `vorpa generate` first",
            display(output_dir), kBuildInfoFile)});
    }
    if (auto checked = check_entries(products, "a product", "linked product"); !checked) {
        return checked;
    }
    // Products are replaced one at a time; a failure stops the loop, and the products before it
    // stay replaced.
    for (const auto& [key, bytes] : products) {
        const fs::path target = output_dir / *output_relative_path(key);
        const fs::path parent = target.parent_path();
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) return std::unexpected(io("cannot create", parent, error));
        // The temporary sits beside the target and is named for the process. It is written and
        // flushed, then renamed over the target, so a reader sees either the old file or the new
        // one.
        const fs::path temporary =
            parent / fmt::format(".{}.linking-{}", display(target.filename()), ::getpid());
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

}  // namespace vorpa::driver

/*
 * Replaces the running vorpa executable with a newer trusted release. self_update reads the
 * compiled-in release line, the executable's canonical path and the clock, and builds an
 * UpdateContext whose fetcher uses the tool's HTTPS client. update_executable then refuses
 * installations owned by a package manager, resolves the trusted manifest and compares versions.
 * It installs only a strictly newer release, working through a scratch directory beside the
 * executable. install_release checks the download's size and SHA-256, unpacks it, test-runs the
 * unpacked command and swaps it in with replace_executable, which leaves the previous executable
 * at the same name with ".old" appended.
 */
#include "selfupdate/self_update.h"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "distribution/unpack_archive.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "selfupdate/release_line.h"
#include "selfupdate/update_errors.h"
#include "vorpa/build_constants.h"

namespace vorpa::selfupdate {
namespace {

using driver::display;
using error::DriverError;

// The command's file name, in the executable's directory and inside a release archive.
constexpr std::string_view kCommandName = "vorpa";
// Archives must hold the command at vorpa/vorpa. install_release looks for exactly that path under
// the scratch directory.
constexpr std::string_view kArchiveDirectory = "vorpa";
// A file of this name beside the executable holds the name of the package manager that owns the
// install.
constexpr std::string_view kMarkerName = "installed-by";
// Created beside the executable, so unpacking there needs the same write rights as replacing it.
// It is cleared before each attempt and removed after it.
constexpr std::string_view kUpdateDirName = ".vorpa-update";

DriverError io(std::string context, std::error_code cause) {
    return DriverError::io(std::move(context), cause);
}

// Known names get an exact command, and any other name gets a general sentence. For example,
// "Homebrew" gives the brew upgrade line, while "pacman" gives "update the vorpa package with
// pacman".
std::string package_manager_advice(const std::string& name) {
    if (name == "apt") return "`sudo apt update && sudo apt install --only-upgrade vorpa`";
    if (name == "dnf") return "`sudo dnf upgrade vorpa`";
    if (name == "Homebrew") return "`brew upgrade tarnwick/tap/vorpa`";
    return fmt::format("update the vorpa package with {}", name);
}

// Refuses an installation that a package manager owns.
error::Result<void> check_marker(const std::filesystem::path& directory) {
    const std::filesystem::path marker = directory / kMarkerName;
    auto text = platform::read_file(marker, platform::kMaxSmallFileSize);
    if (!text) {
        // Only a missing marker lets the update go on. Every path below returns an error,
        // including a readable one.
        if (text.error() == std::errc::no_such_file_or_directory) return {};
        return std::unexpected(io(fmt::format("cannot read {}", display(marker)), text.error()));
    }
    if (!platform::is_utf8(*text)) {
        return std::unexpected(io(fmt::format("cannot read {}", display(marker)),
                                  std::make_error_code(std::errc::illegal_byte_sequence)));
    }
    const std::string_view name = platform::trim_white_space(*text);
    // The text is trimmed first, so "apt\n" names apt. A blank file, or one like "apt\ndnf", names
    // no single manager.
    if (name.empty() || name.find_first_of("\n\r") != std::string_view::npos) {
        return std::unexpected(unavailable(
            fmt::format("{} marks this vorpa as a package's and does not name the package manager",
                        display(marker))));
    }
    // A well-formed marker always stops the update, with advice for that manager.
    const std::string manager(name);
    return std::unexpected(
        unavailable(fmt::format("this vorpa was installed by {}, which is what updates it: {}",
                                manager, package_manager_advice(manager))));
}

error::Result<std::string> download(const UpdateContext& context, const ResolvedRelease& release) {
    // A 404 reaches here as an empty optional and is reported as unavailable. Other fetch failures
    // propagate as they are.
    VORPA_TRY_ASSIGN(body, context.fetch(release.archive_url));
    if (!body) {
        return std::unexpected(unavailable(fmt::format(
            "{} is listed by the release manifest and is not there", release.archive_url)));
    }
    // The size is checked before hashing, so a body of the wrong length is discarded without
    // computing its digest.
    if ((body)->size() != release.size) {
        return std::unexpected(untrusted(
            fmt::format("{} is {} bytes; the release manifest says {}. The download was discarded",
                        release.archive_url, (body)->size(), release.size)));
    }
    // The digests are compared as text, so they match only when both are written in the same
    // letter case.
    if (const std::string digest = platform::sha256_hex(*body); digest != release.sha256) {
        return std::unexpected(untrusted(fmt::format(
            "{} has SHA-256 {}, but the release manifest lists {}. The download was discarded",
            release.archive_url, digest, release.sha256)));
    }
    return *std::move(body);
}

// Runs the unpacked command, which must say it is the release it came as.
error::Result<void> test_run(const std::filesystem::path& command, const ResolvedRelease& release) {
    // Only standard output is compared after trimming. For version "1.4.2" it must read exactly
    // "vorpa 1.4.2".
    platform::Command run(command);
    run.arg("--version");
    auto output = platform::run(run);
    if (!output) {
        return std::unexpected(
            untrusted(fmt::format("the vorpa in {} does not run on this machine: {}",
                                  release.archive_url, output.error().message())));
    }
    const std::string said = platform::utf8_lossy(output->out);
    const std::string expected = fmt::format("vorpa {}", release.version);
    if (platform::trim_white_space(said) != expected) {
        return std::unexpected(untrusted(
            fmt::format("the vorpa in {} says {}, not \"{}\"", release.archive_url,
                        platform::quote_text(platform::trim_white_space(said)), expected)));
    }
    return {};
}

// Truncates toward zero. self_update rejects negative durations before calling this, so the cast
// to unsigned cannot wrap.
std::uint64_t seconds_since_epoch(std::chrono::system_clock::duration since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

std::expected<ReleaseVersion, std::string> parse_release_version(std::string_view text) {
    std::uint64_t numbers[3] = {};
    std::size_t count = 0;
    std::string_view rest = text;
    bool valid = true;
    while (valid) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        // count == 3 is reached only when a fourth part follows two more dots.
        if (count == 3 || part.empty() ||
            part.find_first_not_of("0123456789") != std::string_view::npos) {
            valid = false;
            break;
        }
        const auto [end, error] =
            std::from_chars(part.data(), part.data() + part.size(), numbers[count]);
        // from_chars reports result_out_of_range for a part above 2^64 − 1, such as
        // "18446744073709551616", which makes the text invalid.
        valid = error == std::errc{} && end == part.data() + part.size();
        ++count;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (!valid || count != 3) {
        return std::unexpected(
            fmt::format("{}, which is not three numbers", platform::quote_text(text)));
    }
    // The tuple compares part by part, so 1.10.0 counts as newer than 1.9.9, unlike a text
    // comparison.
    return ReleaseVersion{numbers[0], numbers[1], numbers[2]};
}

error::Result<void> replace_executable(const std::filesystem::path& executable,
                                       const std::filesystem::path& new_command) {
    std::filesystem::path old = executable;
    old += ".old";
    std::error_code error;
    // remove reports no error when the file is absent, so a missing ".old" passes. Only a leftover
    // that cannot be deleted stops the swap.
    std::filesystem::remove(old, error);
    if (error) return std::unexpected(io(fmt::format("cannot remove {}", display(old)), error));
    std::filesystem::rename(executable, old, error);
    if (error) {
        return std::unexpected(io(fmt::format("cannot move {} aside", display(executable)), error));
    }
    // Separate error codes keep the cause of the failed replacement apart from the outcome of the
    // restore attempt.
    std::error_code replaced;
    std::filesystem::rename(new_command, executable, replaced);
    // On success the previous executable stays at ".old". The next update removes it first.
    if (!replaced) return {};
    std::error_code restored;
    std::filesystem::rename(old, executable, restored);
    // The restore worked, so the executable is back in place and the error reports only why the
    // replacement failed.
    if (!restored) {
        return std::unexpected(io(fmt::format("cannot replace {}", display(executable)), replaced));
    }
    return std::unexpected(
        io(fmt::format("cannot replace {} ({}), and the command moved aside could not be put back: "
                       "it is at {}",
                       display(executable), error::IoCause{replaced, {}}.text(), display(old)),
           restored));
}

error::Result<void> install_release(const UpdateContext& context, const ResolvedRelease& release,
                                    const std::filesystem::path& update_dir) {
    VORPA_TRY_ASSIGN(body, download(context, release));
    // release.zip selects the unpacker. The manifest chooses between zip and tar.gz.
    auto unpacked = release.zip ? distribution::unpack_zip(body, update_dir)
                                : distribution::unpack_archive(body, update_dir);
    if (!unpacked) {
        return std::unexpected(DriverError::Io{fmt::format("cannot unpack {}", release.archive_url),
                                               std::move(unpacked.error())});
    }
    const std::filesystem::path command = update_dir / kArchiveDirectory / kCommandName;
    std::error_code error;
    // symlink_status does not follow links, so only a regular file counts. A symlink, a directory
    // or a failed status lookup is rejected.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(command, error))) {
        return std::unexpected(
            untrusted(fmt::format("{} holds no {}/{}, so it is not an archive of the vorpa command",
                                  release.archive_url, kArchiveDirectory, kCommandName)));
    }
    // The command is test-run before anything is moved. A command that does not run, or reports
    // another version, never replaces the executable.
    VORPA_TRY(test_run(command, release));
    return replace_executable(context.executable, command);
}

error::Result<UpdateOutcome> update_executable(const UpdateContext& context, std::uint64_t now) {
    const std::filesystem::path directory = context.executable.parent_path();
    // A bare relative name such as "vorpa" has an empty parent path and is rejected.
    if (directory.empty() || !context.executable.has_filename()) {
        return std::unexpected(unavailable(
            fmt::format("{} is not a file in a directory", display(context.executable))));
    }
    // The marker is checked before any network access, so package-managed installs fail fast.
    VORPA_TRY(check_marker(directory));

    auto resolved = fetch_release_manifest(context.fetch, context.base_url,
                                           TrustAnchors{context.root_keys, context.environment},
                                           context.channel, context.platform, now);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    const auto* release = std::get_if<ResolvedRelease>(&*resolved);
    // A channel with no latest version is the NothingPublished alternative.
    if (release == nullptr) {
        return std::unexpected(
            unavailable(fmt::format("no vorpa release is published on the {} channel at {} yet",
                                    context.channel, context.base_url)));
    }
    const auto newest = parse_release_version(release->version);
    // A bad manifest version counts as untrusted. A bad running version is reported as an
    // environment error instead.
    if (!newest) {
        return std::unexpected(
            untrusted(fmt::format("the release manifest's latest version is {}", newest.error())));
    }
    const auto running = parse_release_version(context.version);
    if (!running) {
        return std::unexpected(
            DriverError::Environment{fmt::format("this vorpa's version is {}", running.error())});
    }
    // Equal or older versions install nothing. Running 1.4.2 against a manifest's 1.4.2 or 1.3.9
    // returns before == after == "1.4.2".
    if (!(*newest > *running)) return UpdateOutcome{context.version, context.version};

    const std::filesystem::path update_dir = directory / kUpdateDirName;
    if (auto cleared = platform::remove_tree(update_dir); !cleared) {
        return std::unexpected(
            io(fmt::format("cannot clear {}, which an earlier update left", display(update_dir)),
               cleared.error()));
    }
    std::error_code error;
    // create_directory returns false without an error when the path already exists. file_exists
    // fills that case so the message still has a cause.
    if (!std::filesystem::create_directory(update_dir, error) || error) {
        if (!error) error = std::make_error_code(std::errc::file_exists);
        return std::unexpected(
            io(fmt::format("cannot write in {}, where this vorpa is installed, so it cannot be "
                           "replaced there (run the update with the rights that installed it)",
                           display(directory)),
               error));
    }
    auto installed = install_release(context, *release, update_dir);
    // The scratch directory is removed whatever the installation's result. An installation error
    // takes precedence over a cleanup error.
    auto removed = platform::remove_tree(update_dir);
    if (!installed) return std::unexpected(std::move(installed.error()));
    if (!removed) {
        return std::unexpected(
            io(fmt::format("cannot remove {}", display(update_dir)), removed.error()));
    }
    return UpdateOutcome{context.version, release->version};
}

error::Result<UpdateOutcome> self_update() {
    const auto line = baked_release_line();
    // Without a compiled-in release line there is no base URL, channel or root keys to update
    // from.
    if (!line) {
        return std::unexpected(unavailable(
            "this vorpa is a development build, made from its sources without a release line, "
            "so there is no release to update it from: update its sources (`git pull` in a "
            "checkout) and build it again, or install a release"));
    }
    std::error_code error;
    // Uses the Linux /proc link to the running executable rather than argv, so the path does not
    // depend on how vorpa was started.
    const std::filesystem::path located = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(io("cannot tell where this vorpa is", error));
    // Canonicalizing means a symlink to vorpa leads to the real file, which is the file that gets
    // replaced and beside which the marker is looked for.
    auto executable = driver::canonicalize(located);
    if (!executable) {
        return std::unexpected(
            io(fmt::format("cannot resolve {}", display(located)), executable.error()));
    }
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A negative count would wrap when converted to unsigned seconds, which would break the
    // certificate validity checks.
    if (since_epoch.count() < 0) {
        return std::unexpected(DriverError::Environment{
            "the clock is before 1970, so no certificate's validity can be checked"});
    }
    const distribution::HttpsClient& client = distribution::tool_https_client();
    const UpdateContext context{
        [&client](std::string_view url) { return fetch_release_file(client, url); },
        line->base_url,
        line->channel,
        line->root_keys,
        line->environment,
        *std::move(executable),
        std::string(kVersion),
        std::string(release_platform())};
    return update_executable(context, seconds_since_epoch(since_epoch));
}

}  // namespace vorpa::selfupdate

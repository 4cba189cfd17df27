/*
 * Resolves the Lean toolchain a project pins and fingerprints it. A pin comes from the project's
 * lean-toolchain file and is accepted only as a single UTF-8 name listed in kSupportedToolchains.
 * resolve_toolchain then locates the sysroot, either a given directory or elan's toolchains
 * directory, optionally installs it through elan, and runs its lean --version, which must match
 * the part of the pin after ":v". The resulting Toolchain also carries a digest of file metadata
 * in the sysroot, so a changed installation yields a different identity.
 */
#include "driver/toolchain.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "driver/paths.h"
#include "error/try.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vorpa::driver {
namespace {

std::vector<std::string> supported_list() {
    return {std::begin(kSupportedToolchains), std::end(kSupportedToolchains)};
}

bool is_supported(std::string_view name) {
    return std::ranges::find(kSupportedToolchains, name) != std::end(kSupportedToolchains);
}

// Decodes code points so that Unicode white space inside the name counts, not only ASCII;
// positions that fail to decode are skipped rather than treated as white space.
bool has_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid;
        const char32_t c = platform::decode_utf8(text, pos, valid);
        if (valid && platform::is_white_space(c)) return true;
    }
    return false;
}

// elan's home: ELAN_HOME, else .elan in the user's home directory.
error::Result<std::filesystem::path> elan_home() {
    // ELAN_HOME is taken whenever it is set, even to an empty value, while HOME is used only when
    // non-empty.
    if (const char* configured = std::getenv("ELAN_HOME")) {
        return std::filesystem::path(configured);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".elan";
    }
    return std::unexpected(error::DriverError::Environment{
        "cannot locate the elan installation: neither ELAN_HOME nor the home directory is set"});
}

error::Result<void> install_with_elan(std::string_view pin) {
    platform::Command elan("elan");
    // All three streams are inherited so elan's output reaches the user directly; hence the
    // failure below carries no captured output.
    elan.args({"toolchain", "install", std::string(pin)})
        .stdin_inherit()
        .stdout_to(platform::Stream::Inherit)
        .stderr_to(platform::Stream::Inherit);
    const auto ran = platform::run(elan);
    if (!ran) return std::unexpected(error::DriverError::io("cannot run elan", ran.error()));
    if (!ran->status.success()) {
        return std::unexpected(error::DriverError::CommandFailed{
            fmt::format("elan toolchain install {}", pin), ran->status.text(), ""});
    }
    return {};
}

error::Result<LeanVersion> ask_lean_version(const std::filesystem::path& lean) {
    platform::Command command(lean);
    command.arg("--version");
    const auto ran = platform::run(command);
    if (!ran)
        return std::unexpected(error::DriverError::io("cannot run " + display(lean), ran.error()));
    if (!ran->status.success()) {
        return std::unexpected(error::DriverError::CommandFailed{
            display(lean) + " --version", ran->status.text(), platform::utf8_lossy(ran->err)});
    }
    // Only stdout is parsed, after lossy UTF-8 conversion; stderr is reported only when lean exits
    // unsuccessfully.
    const std::string output = platform::utf8_lossy(ran->out);
    auto parsed = parse_lean_version(output);
    if (!parsed) {
        return std::unexpected(error::DriverError::Environment{
            "unexpected `lean --version` output: " + platform::quote_text(output)});
    }
    return *std::move(parsed);
}

// The version a pin names: what follows its last ":v" (the whole pin without one).
std::string_view pinned_version(std::string_view pin) {
    // For leanprover/lean4:v4.34.1 the last ":v" is followed by 4.34.1, which is what lean
    // --version must then report.
    const std::size_t marker = pin.rfind(":v");
    return marker == std::string_view::npos ? pin : pin.substr(marker + 2);
}

// Nanoseconds since the epoch; 0 for times before it.
unsigned __int128 modification_nanoseconds(const struct stat& info) {
    // The product is taken in 128 bits because a 64-bit seconds count times 10^9 can exceed 64
    // bits; negative seconds give 0 rather than a wrapped value.
    if (info.st_mtim.tv_sec < 0) return 0;
    return static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1'000'000'000u +
           static_cast<unsigned __int128>(info.st_mtim.tv_nsec);
}

}  // namespace

error::Result<std::string> read_toolchain_pin(const std::filesystem::path& project_root) {
    const std::filesystem::path file = project_root / "lean-toolchain";
    const auto bytes = platform::read_file(file, platform::kMaxSmallFileSize);
    if (!bytes)
        return std::unexpected(
            error::DriverError::io("cannot read " + display(file), bytes.error()));
    return parse_toolchain_pin(*bytes, display(file));
}

error::Result<std::string> parse_toolchain_pin(std::string_view bytes, const std::string& shown) {
    if (!platform::is_utf8(bytes)) {
        return std::unexpected(error::DriverError::io_message(
            "cannot read " + shown, "stream did not contain valid UTF-8"));
    }
    // Checks run in order: UTF-8, then trimming, then exactly one word, then membership. For
    // example "leanprover/lean4:v4.34.1\n" passes as the bare name, while "a b" or an empty file
    // is InvalidProject.
    const std::string_view name = platform::trim_white_space(bytes);
    if (name.empty() || has_white_space(name)) {
        return std::unexpected(error::DriverError::InvalidProject{
            shown + " does not contain a single toolchain name"});
    }
    if (!is_supported(name)) {
        return std::unexpected(
            error::DriverError::UnsupportedToolchain{std::string(name), supported_list()});
    }
    return std::string(name);
}

error::Result<Toolchain> resolve_supported_toolchain(
    std::string_view name, const std::optional<std::filesystem::path>& directory, bool install) {
    if (!is_supported(name)) {
        return std::unexpected(
            error::DriverError::UnsupportedToolchain{std::string(name), supported_list()});
    }
    return resolve_toolchain(name, directory, install);
}

error::Result<Toolchain> resolve_toolchain(std::string_view pin,
                                           const std::optional<std::filesystem::path>& directory,
                                           bool install) {
    std::filesystem::path candidate;
    if (directory) {
        candidate = *directory;
    } else {
        VORPA_TRY_ASSIGN(home, elan_home());
        candidate = home / "toolchains" / toolchain_dir_name(pin);
    }

    std::error_code missing;
    // The error code is ignored: any failure to inspect bin/lean counts as not installed.
    if (!std::filesystem::is_regular_file(candidate / "bin" / "lean", missing)) {
        // An explicit directory is never installed into, and without install a missing toolchain
        // is an error naming the path that was checked.
        if (directory || !install) {
            return std::unexpected(
                error::DriverError::ToolchainNotInstalled{std::string(pin), candidate});
        }
        // After elan installs it, the flow continues with the same candidate path into
        // canonicalization and the version check below.
        VORPA_TRY(install_with_elan(pin));
    }

    // The Toolchain's directory, lean and lake paths are all built from the canonicalized
    // directory rather than the candidate as given.
    const auto canonical = canonicalize(candidate);
    if (!canonical) {
        return std::unexpected(
            error::DriverError::io("cannot resolve " + display(candidate), canonical.error()));
    }
    Toolchain toolchain;
    toolchain.name = std::string(pin);
    toolchain.directory = *canonical;
    toolchain.lean = *canonical / "bin" / "lean";
    toolchain.lake = *canonical / "bin" / "lake";

    VORPA_TRY_ASSIGN(version, ask_lean_version(toolchain.lean));
    // The comparison is exact: a toolchain reporting 4.34.1 satisfies the pin
    // leanprover/lean4:v4.34.1, but one reporting 4.34.1-rc1 does not.
    if (version.version != pinned_version(pin)) {
        return std::unexpected(error::DriverError::Environment{
            fmt::format("the toolchain at {} is Lean {}, but the project pins {}",
                        display(toolchain.directory), version.version, pin)});
    }
    toolchain.lean_version = std::move(version.version);
    toolchain.lean_githash = std::move(version.commit);
    toolchain.sysroot_identity = sysroot_identity(toolchain.directory);
    return toolchain;
}

std::string toolchain_dir_name(std::string_view pin) {
    std::string name;
    for (const char c : pin) {
        if (c == '/') {
            name += "--";
        } else if (c == ':') {
            name += "---";
        } else {
            name += c;
        }
    }
    return name;
}

// Trace for "Lean (version 4.34.1, linux, commit abc, Release)": rest starts at 4.34.1, the
// version is the trimmed text before its first comma, 4.34.1, and the commit is the text after
// "commit ", cut at any further "commit " and then at the first comma or parenthesis, giving abc.
std::optional<LeanVersion> parse_lean_version(std::string_view text) {
    static constexpr std::string_view kPrefix = "Lean (version ";
    static constexpr std::string_view kCommit = "commit ";
    const std::string_view line = platform::trim_white_space(text);
    if (!line.starts_with(kPrefix)) return std::nullopt;
    const std::string_view rest = line.substr(kPrefix.size());
    const std::size_t commit_at = rest.find(kCommit);
    if (commit_at == std::string_view::npos) return std::nullopt;

    std::string_view commit = rest.substr(commit_at + kCommit.size());
    commit = commit.substr(0, commit.find(kCommit));
    commit = commit.substr(0, commit.find_first_of(",)"));
    return LeanVersion{
        .version = std::string(platform::trim_white_space(rest.substr(0, rest.find(',')))),
        .commit = std::string(platform::trim_white_space(commit)),
    };
}

std::string sysroot_identity(const std::filesystem::path& directory) {
    platform::FramedDigest digest("sysroot");
    // The directory path itself is hashed first, so the same files at another location give a
    // different identity.
    digest.field_path(directory);
    // Subdirectories that are missing or unreadable end their iteration silently and contribute
    // nothing; lib's entries include lean, which is skipped below as a directory.
    for (const char* subdirectory : {"bin", "lib/lean", "lib"}) {
        std::vector<std::filesystem::path> entries;
        std::error_code error;
        for (std::filesystem::directory_iterator it(directory / subdirectory, error), end;
             !error && it != end; it.increment(error)) {
            entries.push_back(it->path());
        }
        // Sorting makes the digest independent of the order in which the file system lists
        // entries.
        std::ranges::sort(entries);
        for (const std::filesystem::path& entry : entries) {
            struct stat info;
            // stat follows links, so a link is hashed with its target's size and time; directories
            // and entries that cannot be stat'ed are left out.
            if (::stat(entry.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
            digest.field_path(entry.filename())
                .field_u64(static_cast<std::uint64_t>(info.st_size))
                .field_u128(modification_nanoseconds(info));
        }
    }
    return digest.finish_hex();
}

}  // namespace vorpa::driver

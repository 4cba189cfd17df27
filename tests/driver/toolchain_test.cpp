// Toolchain discovery against the stand-in toolchain of tests/standin.
#include "driver/toolchain.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::driver {
namespace {

using test::kStandinLeanCommit;
using test::kStandinPin;
using test::StandinEnvironment;

// A std::string copy of the pin, so the cases below can join it with other text using +.
const std::string kPin(kStandinPin);

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    // Binary mode writes "\r\n" byte for byte, and each call truncates, so every case replaces the
    // file left by the one before.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Turns a success into a marker string, so comparing against an expected error prints a readable
// mismatch instead of calling error() on a value.
std::string error_text(const auto& result) {
    return result ? std::string("<no error>") : result.error().text();
}

bool elan_ran(const StandinEnvironment& standin) {
    // The environment's log records each run with a "program: name" line, so finding elan's line
    // means elan was started at least once.
    return standin.log().find("program: elan\n") != std::string::npos;
}

TEST(ReadToolchainPin, AcceptsOnlyOneSupportedName) {
    const StandinEnvironment standin;
    const std::filesystem::path file = standin.root() / "lean-toolchain";
    const std::string not_single = "error[VRP0101]: invalid Lean project: " + file.string() +
                                   " does not contain a single toolchain name";
    const auto unsupported = [](std::string_view quoted) {
        return "error[VRP0102]: the Lean project pins toolchain " + std::string(quoted) +
               ", which this bridge does not support.\nSupported toolchains: "
               "leanprover/lean4:v4.34.1\nPin one of them in lean-toolchain.";
    };
    struct Case {
        std::string contents;
        std::string pin_or_error;
    };
    // Taken together, the cases show that white space, including \r, is trimmed on both ends, that
    // exactly one non-empty name is required, that the name is compared case-sensitively, and that
    // bytes that are not valid UTF-8 make the read itself fail.
    const Case cases[] = {
        {kPin, kPin},
        {kPin + "\r\n", kPin},
        {"\t " + kPin + "\n\n", kPin},
        {kPin + "\n" + kPin + "\n", not_single},
        {"", not_single},
        {" \r\n\t", not_single},
        {"leanprover/lean4:v4.0.0\n", unsupported(R"("leanprover/lean4:v4.0.0")")},
        {"Leanprover/lean4:v4.34.1", unsupported(R"("Leanprover/lean4:v4.34.1")")},
        // A byte-order mark is not white space: it stays part of the name.
        {"\xEF\xBB\xBF" + kPin, unsupported(R"("\u{feff}leanprover/lean4:v4.34.1")")},
        {"lean\\prover\x01", unsupported(R"("lean\\prover\u{1}")")},
        {"\xFF" + kPin,
         "error[VRP0105]: cannot read " + file.string() + ": stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        write_file(file, c.contents);
        const auto pin = read_toolchain_pin(standin.root());
        EXPECT_EQ(pin ? *pin : pin.error().text(), c.pin_or_error) << c.contents;
    }
    // The last case left bytes that are not valid UTF-8 in the file, so this read fails with the
    // Io code, the same one behind VRP0105.
    EXPECT_EQ(read_toolchain_pin(standin.root()).error().code(), error::DiagnosticCode::Io);

    std::filesystem::remove(file);
    EXPECT_EQ(error_text(read_toolchain_pin(standin.root())),
              "error[VRP0105]: cannot read " + file.string() +
                  ": No such file or directory (os error 2)");
}

TEST(ResolveToolchain, FindsTheInstalledStandin) {
    const StandinEnvironment standin;
    standin.install_toolchain();
    // No directory is given, so the toolchain is looked up under elan's home; false forbids
    // installing it.
    const auto toolchain = resolve_toolchain(kPin, std::nullopt, false);
    ASSERT_TRUE(toolchain.has_value()) << toolchain.error().text();

    const std::filesystem::path directory = standin.toolchain_dir();
    EXPECT_EQ(toolchain->name, kPin);
    EXPECT_EQ(toolchain->directory, directory);
    EXPECT_EQ(toolchain->lean, directory / "bin" / "lean");
    EXPECT_EQ(toolchain->lake, directory / "bin" / "lake");
    EXPECT_EQ(toolchain->lean_version, "4.34.1");
    EXPECT_EQ(toolchain->lean_githash, kStandinLeanCommit);
    // The digest is computed again from the same directory, so the stored identity must match a
    // fresh computation.
    EXPECT_EQ(toolchain->sysroot_identity, sysroot_identity(directory));
    EXPECT_FALSE(elan_ran(standin));
    // lean ran once, with --version only.
    EXPECT_NE(standin.log().find("program: lean\ncwd: "), std::string::npos);
    EXPECT_NE(standin.log().find("arg: --version\nenv: "), std::string::npos);
}

TEST(ResolveToolchain, MissingToolchainIsNeverInstalledUnasked) {
    const StandinEnvironment standin;
    const std::string expected =
        "error[VRP0103]: Lean toolchain leanprover/lean4:v4.34.1 is not installed (expected at " +
        standin.toolchain_dir().string() +
        ").\nInstall it explicitly with `elan toolchain install leanprover/lean4:v4.34.1` or "
        "`vorpa setup`; builds never install toolchains implicitly.";
    // Without permission to install, a missing directory ends in VRP0103 naming the path that was
    // expected, and elan never runs.
    EXPECT_EQ(error_text(resolve_toolchain(kPin, std::nullopt, false)), expected);
    EXPECT_FALSE(elan_ran(standin));

    // A toolchain directory that was given is used as it is: elan is not consulted, even when
    // installing is allowed.
    const std::filesystem::path given = standin.root() / "given";
    // A given directory takes precedence even with installing allowed: its absence is reported at
    // that path instead of being repaired.
    EXPECT_EQ(resolve_toolchain(kPin, given, true).error().text(),
              "error[VRP0103]: Lean toolchain leanprover/lean4:v4.34.1 is not installed (expected "
              "at " +
                  given.string() +
                  ").\nInstall it explicitly with `elan toolchain install "
                  "leanprover/lean4:v4.34.1` or `vorpa setup`; builds never install toolchains "
                  "implicitly.");
    EXPECT_FALSE(elan_ran(standin));
}

TEST(ResolveToolchain, InstallsWithElanWhenAllowed) {
    const StandinEnvironment standin;
    // Nothing is installed beforehand; true lets resolution run elan to install the pin, after
    // which the directory exists at the usual place.
    const auto toolchain = resolve_toolchain(kPin, std::nullopt, true);
    ASSERT_TRUE(toolchain.has_value()) << toolchain.error().text();
    EXPECT_EQ(toolchain->directory, standin.toolchain_dir());
    EXPECT_EQ(toolchain->lean_githash, kStandinLeanCommit);
    EXPECT_TRUE(elan_ran(standin));
    // The log lists arguments one per line in order, so this matches the exact command `elan
    // toolchain install <pin>`.
    EXPECT_NE(standin.log().find("\narg: toolchain\narg: install\narg: " + kPin + "\nenv: "),
              std::string::npos)
        << standin.log();
}

TEST(ResolveToolchain, ElanFailures) {
    StandinEnvironment standin;
    // With elan made to exit 1, the error gives the command and exit code, and the command's
    // output follows the newline; here that output is empty.
    standin.env().set("VORPA_STANDIN_FAIL", "elan");
    EXPECT_EQ(error_text(resolve_toolchain(kPin, std::nullopt, true)),
              "error[VRP0106]: `elan toolchain install leanprover/lean4:v4.34.1` failed (exit "
              "code: 1)\n");

    // When elan cannot be found on PATH, it cannot even be started, which is an I/O error
    // (VRP0105) rather than a failed command (VRP0106).
    standin.env().set("PATH", "/nonexistent");
    EXPECT_EQ(error_text(resolve_toolchain(kPin, std::nullopt, true)),
              "error[VRP0105]: cannot run elan: No such file or directory (os error 2)");
}

TEST(ResolveToolchain, ElanHome) {
    StandinEnvironment standin;
    // Without ELAN_HOME, elan's home is .elan in the user's home directory.
    standin.env().unset("ELAN_HOME");
    // The directory name shows the mapping tested further down: "leanprover/lean4:v4.34.1" becomes
    // "leanprover--lean4---v4.34.1".
    const std::string expected_at =
        "(expected at " +
        (standin.home() / ".elan" / "toolchains" / "leanprover--lean4---v4.34.1").string() + ")";
    EXPECT_NE(error_text(resolve_toolchain(kPin, std::nullopt, false)).find(expected_at),
              std::string::npos);

    // With neither ELAN_HOME nor HOME set, resolution fails with VRP0104 before trying to install,
    // even though installing is allowed.
    standin.env().unset("HOME");
    EXPECT_EQ(error_text(resolve_toolchain(kPin, std::nullopt, true)),
              "error[VRP0104]: cannot locate the elan installation: neither ELAN_HOME nor the "
              "home directory is set");

    // A given directory needs neither.
    standin.install_toolchain();
    EXPECT_TRUE(resolve_toolchain(kPin, standin.toolchain_dir(), false).has_value());
}

TEST(ResolveToolchain, LeanMustReportThePinnedVersion) {
    StandinEnvironment standin;
    standin.install_toolchain();
    const std::filesystem::path directory = standin.toolchain_dir();
    const std::string lean = (directory / "bin" / "lean").string();
    struct Case {
        std::string version_line;
        std::string error;
    };
    // The first two lines are rejected as unparsable and quoted in full, including the trailing
    // newline; the third parses but reports a version other than the pinned one.
    const Case cases[] = {
        {"Lean (version 4.34.1)", R"(error[VRP0104]: unexpected `lean --version` output: "Lean )"
                                  R"((version 4.34.1)\n")"},
        {"lean (version 4.34.1, commit abc)",
         R"(error[VRP0104]: unexpected `lean --version` output: "lean (version 4.34.1, commit )"
         R"(abc)\n")"},
        {"Lean (version 4.0.0, x86_64-unknown-linux-gnu, commit abc, Release)",
         "error[VRP0104]: the toolchain at " + directory.string() +
             " is Lean 4.0.0, but the project pins leanprover/lean4:v4.34.1"},
    };
    for (const Case& c : cases) {
        standin.env().set("VORPA_STANDIN_LEAN_VERSION_LINE", c.version_line);
        // Each case changes only what the environment's lean prints for --version; the rest of the
        // installed toolchain stays the same.
        EXPECT_EQ(error_text(resolve_toolchain(kPin, std::nullopt, false)), c.error);
    }

    // An empty commit is accepted.
    standin.env().set("VORPA_STANDIN_LEAN_VERSION_LINE", "Lean (version 4.34.1, commit )");
    const auto no_commit = resolve_toolchain(kPin, std::nullopt, false);
    ASSERT_TRUE(no_commit.has_value()) << no_commit.error().text();
    EXPECT_EQ(no_commit->lean_githash, "");

    // When lean exits 1, the error names lean by its full path and appends what lean printed.
    standin.env().set("VORPA_STANDIN_FAIL", "lean");
    EXPECT_EQ(error_text(resolve_toolchain(kPin, std::nullopt, false)),
              "error[VRP0106]: `" + lean +
                  " --version` failed (exit code: 1)\nstand-in lean: failing on request\n");

    // A directory where the lean binary should be counts as a toolchain that is not installed, not
    // as a failed run.
    std::filesystem::remove(directory / "bin" / "lean");
    std::filesystem::create_directory(directory / "bin" / "lean");
    EXPECT_EQ(resolve_toolchain(kPin, std::nullopt, false).error().code(),
              error::DiagnosticCode::ToolchainNotInstalled);
}

TEST(ResolveSupportedToolchain, TakesTheNameAsItIs) {
    const StandinEnvironment standin;
    standin.install_toolchain();
    // The name is checked against the supported list exactly as given, without trimming, and the
    // check fails before any installing, so elan is not run even though installing is allowed.
    EXPECT_TRUE(resolve_supported_toolchain(kPin, std::nullopt, false).has_value());
    EXPECT_EQ(resolve_supported_toolchain(" " + kPin, std::nullopt, true).error().text(),
              "error[VRP0102]: the Lean project pins toolchain \" leanprover/lean4:v4.34.1\", "
              "which this bridge does not support.\nSupported toolchains: "
              "leanprover/lean4:v4.34.1\nPin one of them in lean-toolchain.");
    EXPECT_FALSE(elan_ran(standin));
}

TEST(ParseLeanVersion, FirstLineOfLeanVersion) {
    struct Case {
        std::string text;
        std::optional<LeanVersion> parsed;
    };
    // The line is trimmed, must start with "Lean (version" and must contain "commit"; the version
    // runs to the first comma or the end of the line, and the commit is the first word after
    // "commit", so "4.34.1 commit x" is taken whole as the version.
    const Case cases[] = {
        {"Lean (version 4.34.1, x86_64-unknown-linux-gnu, commit 0123abc, Release)\n",
         LeanVersion{"4.34.1", "0123abc"}},
        {"  Lean (version 4.34.1, commit abc)  ", LeanVersion{"4.34.1", "abc"}},
        {"Lean (version 4.34.1, commit )", LeanVersion{"4.34.1", ""}},
        {"Lean (version 4.34.1, commit abc commit def)", LeanVersion{"4.34.1", "abc"}},
        {"Lean (version  4.34.1 commit x", LeanVersion{"4.34.1 commit x", "x"}},
        {"Lean (version , commit c)", LeanVersion{"", "c"}},
        {"Lean (version 4.34.1)", std::nullopt},
        {"lean (version 4.34.1, commit abc)", std::nullopt},
        {"Lean (version", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_lean_version(c.text), c.parsed) << c.text;
    }
}

TEST(ToolchainDirName, ElanNaming) {
    // Each '/' becomes "--" and each ':' becomes "---"; tracing "a/b/c:d:e" gives a--b--c---d---e.
    EXPECT_EQ(toolchain_dir_name("leanprover/lean4:v4.34.1"), "leanprover--lean4---v4.34.1");
    EXPECT_EQ(toolchain_dir_name("a/b/c:d:e"), "a--b--c---d---e");
}

// The sysroot digest computed by python3 from os.stat and hashed by b3sum.
std::string independent_sysroot_identity(const std::filesystem::path& directory) {
    // The script writes "vorpa:", then the length-prefixed "sysroot" and root path; then, for each
    // of bin, lib/lean and lib in turn, the names sorted by their bytes, each followed by its size
    // and its mtime in nanoseconds (clamped at zero), every field length-prefixed. Entries whose
    // os.stat fails, which includes dangling links, and entries that are directories are skipped,
    // as is a folder that cannot be listed.
    platform::Command python("python3");
    python.args({"-c", R"(import os, stat, sys
def f(b): return len(b).to_bytes(8, 'little') + b
root = sys.argv[1]
out = b'vorpa:' + f(b'sysroot') + f(os.fsencode(root))
for sub in ['bin', 'lib/lean', 'lib']:
    folder = os.path.join(root, sub)
    try:
        names = sorted(os.listdir(folder), key=os.fsencode)
    except OSError:
        continue
    for name in names:
        try:
            info = os.stat(os.path.join(folder, name))
        except OSError:
            continue
        if stat.S_ISDIR(info.st_mode):
            continue
        out += f(os.fsencode(name)) + f(info.st_size.to_bytes(8, 'little'))
        out += f(max(info.st_mtime_ns, 0).to_bytes(16, 'little'))
sys.stdout.buffer.write(out)
)",
                 directory.string()});
    const auto stream = platform::run(python);
    // A failure returns a message that can never equal a 64-character digest, so the comparison in
    // the test fails visibly.
    if (!stream || !stream->status.success()) return "python3 failed";
    platform::Command b3sum("b3sum");
    b3sum.arg("--no-names").stdin_bytes(stream->out);
    const auto digest = platform::run(b3sum);
    if (!digest || !digest->status.success()) return "b3sum failed";
    // With --no-names, b3sum prints only the hex digest and a newline; the first 64 characters are
    // the 32-byte hash.
    return digest->out.substr(0, 64);
}

TEST(SysrootIdentity, CoversFilesDirectlyInBinLibLeanAndLib) {
    const StandinEnvironment standin;
    standin.install_toolchain();
    const std::filesystem::path dir = standin.toolchain_dir();
    // Upper case sorts before lower case; a dangling link is left out.
    write_file(dir / "lib" / "Zeta.a", "z");
    // os.stat follows links, so a link to a missing target fails and its entry is left out.
    std::filesystem::create_symlink(dir / "nowhere", dir / "bin" / "dangling");
    const std::string before = sysroot_identity(dir);
    EXPECT_EQ(before, independent_sysroot_identity(dir));

    const auto touch = [](const std::filesystem::path& file) {
        // Moving the mtime one second forward changes the nanosecond mtime field, while the size
        // stays the same.
        std::filesystem::last_write_time(
            file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
    };
    // Below a subdirectory, and directories themselves, do not count.
    touch(dir / "lib" / "lean" / "Init" / "Prelude.olean");
    std::filesystem::create_directory(dir / "lib" / "extra");
    // Prelude.olean lies two levels below lib/lean and lib/extra is a directory, so neither enters
    // the digest.
    EXPECT_EQ(sysroot_identity(dir), before);

    // libleanshared.so sits directly in lib, so its new mtime changes the digest.
    touch(dir / "lib" / "libleanshared.so");
    const std::string touched = sysroot_identity(dir);
    EXPECT_NE(touched, before);
    EXPECT_EQ(touched, independent_sysroot_identity(dir));

    write_file(dir / "lib" / "lean" / "New.olean", "");
    // A new entry directly in lib/lean adds its name, size and mtime, so even an empty file
    // changes the digest.
    EXPECT_NE(sysroot_identity(dir), touched);

    // A toolchain without lib/lean still resolves; a missing directory adds nothing.
    std::filesystem::remove_all(dir / "lib" / "lean");
    // A folder that cannot be listed is skipped, so the digest covers only bin and lib.
    EXPECT_EQ(sysroot_identity(dir), independent_sysroot_identity(dir));
    EXPECT_TRUE(resolve_toolchain(kPin, std::nullopt, false).has_value());
}

}  // namespace
}  // namespace vorpa::driver

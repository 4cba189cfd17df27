/*
 * Exercises the self-update steps against a temporary directory holding a vorpa file whose text is
 * "old command". install_release unpacks a zip built in memory with libarchive, checks what the
 * unpacked command prints, and swaps it in while keeping the previous file as vorpa.old.
 * replace_executable restores the old file when the swap fails. update_executable refuses before
 * any download when an installed-by marker is present. parse_release_version accepts only three
 * decimal numbers. context() serves every fetch from a map and records each URL in fetched_.
 */
#include "selfupdate/self_update.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::selfupdate {
namespace {

namespace fs = std::filesystem;

// Prints "vorpa 2.0.0", the line install_release expects from the 2.0.0 release made by
// release_of.
const std::string kScript = "#!/bin/sh\necho vorpa 2.0.0\n";

// A zip archive of `entries` (path, mode, content), written with libarchive.
std::string zip_of(const std::vector<std::tuple<std::string, unsigned, std::string>>& entries) {
    // A 64 KiB buffer that archive_write_open_memory fills, reporting the byte count in used.
    std::string bytes(1 << 16, '\0');
    std::size_t used = 0;
    const std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                         archive_write_free);
    archive_write_set_format_zip(writer.get());
    archive_write_open_memory(writer.get(), bytes.data(), bytes.size(), &used);
    for (const auto& [path, mode, content] : entries) {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(
            archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), path.c_str());
        archive_entry_set_mode(entry.get(), mode);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
        archive_write_header(writer.get(), entry.get());
        archive_write_data(writer.get(), content.data(), content.size());
    }
    // Closing writes the zip's trailing records, so used is final only after this call.
    archive_write_close(writer.get());
    bytes.resize(used);
    return bytes;
}

class SelfUpdateTest : public ::testing::Test {
  protected:
    SelfUpdateTest() {
        executable_ = fs::path(directory_.path()) / "vorpa";
        EXPECT_TRUE(platform::write_file(executable_, "old command"));
    }

    // The fetcher captures files by value, so the returned context stays usable after this call
    // returns. The map keeps the default comparator, so each URL is copied into a std::string for
    // lookup.
    UpdateContext context(std::map<std::string, std::string> files = {}) {
        return UpdateContext{
            [this, files](std::string_view url) -> error::Result<std::optional<std::string>> {
                fetched_.emplace_back(url);
                const auto found = files.find(std::string(url));
                if (found == files.end()) return std::nullopt;
                return found->second;
            },
            "https://r.test",
            "release",
            {},
            "prod",
            executable_,
            "1.108.38",
            "windows-x86_64"};
    }

    // Digest and size are computed from the archive itself, so every case gets past the download
    // checks and reaches unpacking.
    static ResolvedRelease release_of(const std::string& archive, bool zip) {
        return ResolvedRelease{"2.0.0", "https://r.test/a", platform::sha256_hex(archive),
                               archive.size(), zip};
    }

    std::string installed() { return *platform::read_file(executable_); }

    test::TempDirectory directory_;
    fs::path executable_;
    std::vector<std::string> fetched_;
};

TEST_F(SelfUpdateTest, AZipReleaseIsUnpackedTestedAndPutInPlace) {
    // A directory entry, the command at vorpa/vorpa, and an unrelated README that is not
    // installed.
    const std::string archive = zip_of({{"vorpa/", AE_IFDIR | 0755, ""},
                                        {"vorpa/vorpa", AE_IFREG | 0755, kScript},
                                        {"vorpa/README", AE_IFREG | 0644, "read me"}});
    // Unpacking happens in .vorpa-update beside the executable.
    const fs::path update_dir = fs::path(directory_.path()) / ".vorpa-update";
    auto installed_release = install_release(context({{"https://r.test/a", archive}}),
                                             release_of(archive, true), update_dir);
    ASSERT_TRUE(installed_release.has_value()) << installed_release.error().text();
    EXPECT_EQ(installed(), kScript);
    // The replaced command is kept next to the new one as vorpa.old.
    EXPECT_EQ(*platform::read_file(fs::path(directory_.path()) / "vorpa.old"), "old command");
    // The installed file keeps the owner execute bit from the archive entry.
    EXPECT_NE(fs::status(executable_).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(SelfUpdateTest, ArchivesThatAreNotTheCommandLeaveItInPlace) {
    // A path that climbs out of the unpack directory, an archive without vorpa/vorpa, and a
    // command that prints a different version line.
    const std::string escaping = zip_of({{"../vorpa", AE_IFREG | 0755, kScript}});
    const std::string without = zip_of({{"vorpa/other", AE_IFREG | 0755, kScript}});
    const std::string lying =
        zip_of({{"vorpa/vorpa", AE_IFREG | 0755, "#!/bin/sh\necho 'vorpa\t1'\n"}});
    const struct {
        std::string archive;
        std::string error;
    } cases[] = {
        {escaping, "error[VRP0105]: cannot unpack https://r.test/a: "},
        {without,
         "error[VRP0112]: https://r.test/a holds no vorpa/vorpa, so it is not an archive "
         "of the vorpa command"},
        {lying,
         "error[VRP0112]: the vorpa in https://r.test/a says \"vorpa\\t1\", not \"vorpa "
         "2.0.0\""},
        {"not a zip", "error[VRP0105]: cannot unpack https://r.test/a: "},
    };
    // Every failure must leave the old command in place with no vorpa.old. The update directory is
    // removed each time so the next case starts without it.
    for (const auto& c : cases) {
        const fs::path update_dir = fs::path(directory_.path()) / ".vorpa-update";
        auto result = install_release(context({{"https://r.test/a", c.archive}}),
                                      release_of(c.archive, true), update_dir);
        ASSERT_FALSE(result.has_value());
        // Only a prefix is compared, because unpack errors end with libarchive's own message.
        EXPECT_TRUE(result.error().text().starts_with(c.error)) << result.error().text();
        EXPECT_EQ(installed(), "old command");
        EXPECT_FALSE(fs::exists(fs::path(directory_.path()) / "vorpa.old"));
        EXPECT_TRUE(platform::remove_tree(update_dir));
    }
}

// An earlier vorpa.old exists, and the new file lies in a directory that does not exist, so the
// swap fails.
TEST_F(SelfUpdateTest, AFailedSwapPutsTheOldCommandBack) {
    ASSERT_TRUE(platform::write_file(fs::path(directory_.path()) / "vorpa.old", "older"));
    const fs::path missing = fs::path(directory_.path()) / "nowhere" / "vorpa";
    auto result = replace_executable(executable_, missing);
    ASSERT_FALSE(result.has_value());
    // The reason carries the operating system's message and error number.
    EXPECT_EQ(result.error().text(), "error[VRP0105]: cannot replace " + executable_.string() +
                                         ": No such file or directory (os error 2)");
    EXPECT_EQ(installed(), "old command");
    // The previous ".old" made room for this one's.
    EXPECT_FALSE(fs::exists(fs::path(directory_.path()) / "vorpa.old"));
}

// The marker sits beside the executable. Surrounding whitespace is trimmed, and names are
// case-sensitive: a known name gets its own update command and an unknown one a generic hint. A
// blank marker, or one with more than one line, names no manager.
TEST_F(SelfUpdateTest, APackageManagersMarkerRefusesBeforeAnyDownload) {
    const fs::path marker = fs::path(directory_.path()) / "installed-by";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {" dnf\n",
         "this vorpa was installed by dnf, which is what updates it: `sudo dnf upgrade "
         "vorpa`"},
        {"Homebrew",
         "this vorpa was installed by Homebrew, which is what updates it: `brew "
         "upgrade tarnwick/tap/vorpa`"},
        {"homebrew",
         "this vorpa was installed by homebrew, which is what updates it: update the "
         "vorpa package with homebrew"},
        {" \n", marker.string() + " marks this vorpa as a package's and does not name the "
                                  "package manager"},
        {"apt\nsnap", marker.string() + " marks this vorpa as a package's and does not name the "
                                        "package manager"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::write_file(marker, c.text));
        auto result = update_executable(context(), 0);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), "error[VRP0111]: " + c.error);
    }
    // A byte that is not valid UTF-8 makes reading the marker itself fail, under VRP0105.
    ASSERT_TRUE(platform::write_file(marker, "\xff"));
    EXPECT_EQ(update_executable(context(), 0).error().text(),
              "error[VRP0105]: cannot read " + marker.string() +
                  ": Invalid or incomplete multibyte or wide character (os error 84)");
    // Across all cases no URL was fetched and the command was never touched.
    EXPECT_TRUE(fetched_.empty());
    EXPECT_EQ(installed(), "old command");
}

TEST(ReleaseVersionTest, ThreeNumbersOnly) {
    // Leading zeros are accepted, and each part may reach the largest 64-bit value.
    EXPECT_EQ(parse_release_version("1.108.38"), ReleaseVersion(1, 108, 38));
    EXPECT_EQ(parse_release_version("01.0.18446744073709551615"),
              ReleaseVersion(1, 0, 18446744073709551615ULL));
    // Rejects a wrong part count, an empty part, a suffix, a sign or a prefix letter, the empty
    // string, a value one past the 64-bit maximum, and a space inside a part.
    for (const char* text : {"1.2", "1.2.3.4", "1..3", "1.2.3-rc1", "+1.2.3", "v1.2.3", "",
                             "1.2.18446744073709551616", "1.2. 3"}) {
        EXPECT_EQ(parse_release_version(text).error(),
                  platform::quote_text(text) + ", which is not three numbers");
    }
}

}  // namespace
}  // namespace vorpa::selfupdate

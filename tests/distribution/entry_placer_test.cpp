// Unpacking archives made by Python's tarfile: what lands where, and what is refused.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "distribution/unpack_archive.h"
#include "platform/fs.h"
#include "tests/distribution/archives.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::distribution {
namespace {

using test::make_tar;
using test::tree;

// Reads a whole file for comparison; value() makes a failed read end the test instead of comparing
// as some other text.
std::string read(const std::filesystem::path& path) {
    return platform::read_file(path).value();
}

// The entries cover the cases a normal archive brings: leading "./" prefixes that must vanish from
// the placed paths, a duplicate entry whose later copy wins, relative links that stay inside, and
// a hard link to a file named earlier.
TEST(UnpackArchive, PlacesFilesDirectoriesAndLinksInsideTheDestination) {
    const test::TempDirectory temp;
    // Neither "a" nor "b" exists beforehand, so unpacking must create the whole destination path.
    const std::filesystem::path destination = temp.path() / "a" / "b";
    const std::string archive = make_tar(R"([
        {"name": "./", "type": "dir"},
        {"name": "top", "type": "dir"},
        {"name": "./top/bin/tool", "data": "#!/bin/sh\n", "mode": 2541},
        {"name": "top/lib/libx.so.1", "data": "first"},
        {"name": "top/lib/libx.so.1", "data": "second"},
        {"name": "top/lib/libx.so", "type": "symlink", "target": "libx.so.1"},
        {"name": "top/lib/deep/up", "type": "symlink", "target": "../../bin/./tool"},
        {"name": "top/lib/copy", "type": "hardlink", "target": "top/lib/libx.so.1"}
    ])");
    ASSERT_TRUE(unpack_archive(archive, destination)) << "unpacking failed";

    // tree() lists links as entries without descending, so the "./" root entry leaves no name of
    // its own and "top/lib/deep/up" appears once.
    EXPECT_THAT(tree(destination),
                testing::ElementsAre("top", "top/bin", "top/bin/tool", "top/lib", "top/lib/copy",
                                     "top/lib/deep", "top/lib/deep/up", "top/lib/libx.so",
                                     "top/lib/libx.so.1"));
    // The link reads "second": the later duplicate of libx.so.1 replaced the first.
    EXPECT_EQ(read(destination / "top/lib/libx.so"), "second");
    // The hard link is made after both duplicates, so it shares the bytes of the second one.
    EXPECT_EQ(read(destination / "top/lib/copy"), "second");
    // From top/lib/deep, "../../bin/./tool" climbs two levels to top/bin/tool, still inside the
    // destination.
    EXPECT_EQ(read(destination / "top/lib/deep/up"), "#!/bin/sh\n");
    struct stat status {};
    ASSERT_EQ(::stat((destination / "top/bin/tool").c_str(), &status), 0);
    // 2541 is 04755: the set-user-ID bit is dropped.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// One refused archive; name must be a valid gtest parameter name, since it becomes the suffix of
// each test's name.
struct Hostile {
    const char* name;
    std::string entries;  // "@OUT@" stands for a directory outside the destination
    std::string message;
};

// Found by gtest through argument lookup, so a failure prints the case's name rather than the
// struct's bytes.
void PrintTo(const Hostile& hostile, std::ostream* out) {
    *out << hostile.name;
}

class HostileArchive : public testing::TestWithParam<Hostile> {};

TEST_P(HostileArchive, IsRefusedAndWritesNothingOutside) {
    const test::TempDirectory temp;
    // outside is a sibling of download, so a path that climbs out of dest by two levels reaches
    // it, and one that climbs by one level lands in download itself.
    const std::filesystem::path outside = temp.path() / "outside";
    const std::filesystem::path destination = temp.path() / "download" / "dest";
    std::filesystem::create_directories(outside);
    temp.write("outside/secret", "kept");

    // Applied to both the entries and the expected message, so an absolute path in the archive and
    // the same path in the error text match exactly; 5 is the length of "@OUT@".
    auto substitute = [&](std::string text) {
        for (std::size_t at; (at = text.find("@OUT@")) != std::string::npos;) {
            text.replace(at, 5, outside.string());
        }
        return text;
    };
    const auto unpacked = unpack_archive(make_tar(substitute(GetParam().entries)), destination);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().text(), substitute(GetParam().message));
    // The secret file is still the only entry outside, with its bytes unchanged: nothing was
    // written or linked over it.
    EXPECT_THAT(tree(outside), testing::ElementsAre("secret"));
    EXPECT_EQ(read(outside / "secret"), "kept");
    // Anything placed beside the destination, such as download/evil from "../evil", would not
    // start with "dest"; an empty download directory also passes.
    EXPECT_THAT(tree(temp.path() / "download"), testing::Each(testing::StartsWith("dest")));
}

// Besides paths that climb out or are absolute, the cases show stricter rules: an entry may not
// pass through any link placed earlier, even one pointing inside (ThroughAnInsideLink); a link
// target is refused when it climbs through another link (LinkClimbingThroughALink); a hard link
// must name a regular file; and any type other than file, directory or link is refused. The last
// argument names each instance after Hostile::name.
INSTANTIATE_TEST_SUITE_P(
    Refused, HostileArchive,
    testing::Values(
        Hostile{"DotDot", R"([{"name": "../evil", "data": "x"}])",
                "the archive has an unsafe path ../evil"},
        Hostile{"DotDotInside", R"([{"name": "top/../../evil", "data": "x"}])",
                "the archive has an unsafe path top/../../evil"},
        Hostile{"Absolute", R"([{"name": "@OUT@/evil", "data": "x"}])",
                "the archive has an unsafe path @OUT@/evil"},
        Hostile{"AbsoluteLinkThenThroughIt",
                R"([{"name": "link", "type": "symlink", "target": "@OUT@"},
                    {"name": "link/x", "data": "x"}])",
                "the archive has an unsafe link link -> @OUT@"},
        Hostile{"ThroughAnInsideLink",
                R"([{"name": "sub", "type": "dir"},
                    {"name": "link", "type": "symlink", "target": "sub"},
                    {"name": "link/x", "data": "x"}])",
                "the archive has an unsafe path link/x"},
        Hostile{"LinkClimbingOut", R"([{"name": "top/up", "type": "symlink", "target": "../.."}])",
                "the archive has an unsafe link top/up -> ../.."},
        Hostile{"LinkClimbingThroughALink",
                R"([{"name": "here", "type": "symlink", "target": "."},
                    {"name": "up", "type": "symlink", "target": "here/../outside"}])",
                "the archive has an unsafe link up -> here/../outside"},
        Hostile{"HardLinkOutside",
                R"([{"name": "top/h", "type": "hardlink", "target": "../outside/secret"}])",
                "the archive has an unsafe link top/h -> ../outside/secret"},
        Hostile{"HardLinkAbsolute",
                R"([{"name": "top/h", "type": "hardlink", "target": "@OUT@/secret"}])",
                "the archive has an unsafe link top/h -> @OUT@/secret"},
        Hostile{"HardLinkToALink",
                R"([{"name": "a/b/l", "type": "symlink", "target": "../x"},
                    {"name": "l2", "type": "hardlink", "target": "a/b/l"}])",
                "the archive links l2 to a/b/l, which is not a regular file"},
        Hostile{"Fifo", R"([{"name": "top/pipe", "type": "fifo"}])",
                "the archive has an entry top/pipe that is neither a file, a directory nor a "
                "link"}),
    [](const testing::TestParamInfo<Hostile>& info) { return info.param.name; });

TEST(UnpackArchive, ReadsGzipCompressedTarOnly) {
    const test::TempDirectory temp;
    // true asks make_tar for an uncompressed tar, which must be refused by its format, not by its
    // contents.
    const std::string plain = make_tar(R"([{"name": "top/a", "data": "x"}])", true);
    const auto unpacked = unpack_archive(plain, temp.path() / "dest");
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().text(), "the archive is not gzip-compressed");

    std::string cut = make_tar(R"([{"name": "top/a", "data": "x"}])");
    // Half the bytes cut the gzip stream; only failure is checked, not its message.
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(unpack_archive(cut, temp.path() / "cut"));
}

// The same entries as a zip archive, made by Python's zipfile.
std::string make_zip(const std::string& entries_json) {
    // A directory entry gets a trailing slash, which is how zipfile stores a directory; entries
    // without data are written empty, and links have no form here, so cases with links skip zip
    // below.
    const test::ProgramRun made = test::run_program(
        "python3", {"-c",
                    "import io, json, sys, zipfile\n"
                    "buffer = io.BytesIO()\n"
                    "with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as archive:\n"
                    "    for entry in json.loads(sys.argv[1]):\n"
                    "        directory = entry.get('type') == 'dir'\n"
                    "        name = entry['name'] + ('/' if directory else '')\n"
                    "        archive.writestr(name, entry.get('data', ''))\n"
                    "sys.stdout.buffer.write(buffer.getvalue())\n",
                    entries_json});
    // Throws with Python's standard error so a broken helper fails the test visibly instead of
    // yielding empty bytes.
    if (made.status != 0) throw std::runtime_error("zipfile failed: " + made.err);
    return made.out;
}

// An archive that unpacks beyond its limits (a small download of gigabytes, or of countless
// entries) stops before the entry that passes them is written; within them it unpacks.
TEST(UnpackArchive, StopsAtTheLimitsOfSizeAndEntries) {
    // 1000 bytes and 4 entries, as the expected messages below show.
    const UnpackLimits limits{1000, 4};
    // 400 bytes, so two of these fit within the byte limit and three do not.
    const std::string kb = std::string(400, 'x');
    struct Case {
        const char* name;
        std::string entries;
        const char* error;  // empty: unpacks
        std::vector<std::string> placed;
    };
    // Worked numbers: "at the limits" writes 400 + 400 + 200 = 1000 bytes in 4 entries, exactly at
    // both limits, and succeeds; "too many bytes" reaches 800 after t/b, and t/c would make 1200,
    // so it is never written; a single 1001-byte file leaves nothing, not even its directory t;
    // the fifth entry "e" passes the limit of 4, the link "d" counting as one entry.
    const Case cases[] = {
        {"at the limits",
         R"([{"name": "t", "type": "dir"}, {"name": "t/a", "data": ")" + kb + R"("},
             {"name": "t/b", "data": ")" +
             kb + R"("}, {"name": "t/c", "data": ")" + std::string(200, 'y') + R"("}])",
         "",
         {"t", "t/a", "t/b", "t/c"}},
        {"too many bytes over several files",
         R"([{"name": "t/a", "data": ")" + kb + R"("}, {"name": "t/b", "data": ")" + kb +
             R"("}, {"name": "t/c", "data": ")" + kb + R"("}])",
         "the archive unpacks to more than 1000 bytes",
         {"t", "t/a", "t/b"}},
        {"one file too large",
         R"([{"name": "t/a", "data": ")" + std::string(1001, 'z') + R"("}])",
         "the archive unpacks to more than 1000 bytes",
         {}},
        {"too many entries",
         R"([{"name": "a"}, {"name": "b"}, {"name": "c", "type": "dir"}, {"name": "d",
             "type": "symlink", "target": "a"}, {"name": "e"}])",
         "the archive holds more than 4 entries",
         {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        for (const bool zip : {false, true}) {
            // make_zip cannot express a link, so such cases run for tar only.
            if (zip && c.entries.find("symlink") != std::string::npos) continue;
            SCOPED_TRACE(std::string(c.name) + (zip ? " (zip)" : " (tar)"));
            const test::TempDirectory temp;
            const std::filesystem::path destination = temp.path() / "dest";
            const auto unpacked = zip ? unpack_zip(make_zip(c.entries), destination, limits)
                                      : unpack_archive(make_tar(c.entries), destination, limits);
            // An empty error string marks a case that must unpack.
            if (*c.error == '\0') {
                EXPECT_TRUE(unpacked) << (unpacked ? "" : unpacked.error().text());
            } else {
                ASSERT_FALSE(unpacked);
                EXPECT_EQ(unpacked.error().text(), c.error);
            }
            // The placed tree is compared only for tar; a zip case checks the outcome alone.
            if (!zip) {
                EXPECT_EQ(tree(destination), c.placed);
            }
        }
    }
}

TEST(UnpackArchive, ADirectoryIsNotReplacedByAFile) {
    const test::TempDirectory temp;
    // The same name first as a directory and then as a file.
    const auto unpacked = unpack_archive(
        make_tar(R"([{"name": "top/a", "type": "dir"}, {"name": "top/a", "data": "x"}])"),
        temp.path() / "dest");
    ASSERT_FALSE(unpacked);
    // The refusal comes from the file system, as the raw OS message prefixed by the entry's path,
    // not from an archive rule.
    EXPECT_EQ(unpacked.error().text(), "top/a: Is a directory (os error 21)");
}

}  // namespace
}  // namespace vorpa::distribution

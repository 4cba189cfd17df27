/*
 * Exercises the build record kept in an output directory as build-info.json: writing it as
 * pretty-printed JSON, reading it strictly, making it from a project and an analysis, digesting an
 * output tree, and judging whether a build is still current. A record goes from sample_info or
 * make_build_info through build_info_text into out/build-info.json. read_build_info, given the
 * output and project directories, then turns the relative input keys into paths. build_is_current
 * compares those inputs and the output tree with what is on disk. Each case works in its own
 * TempDirectory, so no state carries from one case to the next.
 */
#include "driver/build_record.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/digest.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::driver {
namespace {

namespace fs = std::filesystem;

// Every member is set. The githash holds a quote and a backslash to exercise escaping, and
// input_digests is given out of key order to show that the written object comes out sorted.
BuildInfo sample_info() {
    BuildInfo info;
    info.build_key = std::string(64, 'a');
    info.lean_version = "4.34.1";
    info.lean_githash = "abc\"\\";
    info.bir_version = 3;
    info.adapter_version = 2;
    info.vorpa_version = "1.108.38";
    info.runtime_abi = 2;
    info.worker_identity = std::string(64, 'b');
    info.input_digests = {{"Main.lean", "d1"}, {"A.lean", "d0"}};
    info.project = "p";
    info.output_digests = {{"x/y.h", "d2"}};
    info.platform_products = {"lib.a"};
    info.language = "python";
    return info;
}

// Members come out in a fixed order, indented by two spaces and followed by a final newline. Map
// members are sorted (A.lean before Main.lean), and an empty link_directives is still written as
// []. The round trip at the end shows the escaped githash reads back unchanged.
TEST(BuildRecordTest, WritesTheMembersInOrderPrettyPrinted) {
    EXPECT_EQ(build_info_text(sample_info()),
              "{\n"
              "  \"build_key\": \"" +
                  std::string(64, 'a') +
                  "\",\n"
                  "  \"lean_version\": \"4.34.1\",\n"
                  "  \"lean_githash\": \"abc\\\"\\\\\",\n"
                  "  \"bir_version\": 3,\n"
                  "  \"adapter_version\": 2,\n"
                  "  \"vorpa_version\": \"1.108.38\",\n"
                  "  \"runtime_abi\": 2,\n"
                  "  \"worker_identity\": \"" +
                  std::string(64, 'b') +
                  "\",\n"
                  "  \"input_digests\": {\n"
                  "    \"A.lean\": \"d0\",\n"
                  "    \"Main.lean\": \"d1\"\n"
                  "  },\n"
                  "  \"project\": \"p\",\n"
                  "  \"link_directives\": [],\n"
                  "  \"output_digests\": {\n"
                  "    \"x/y.h\": \"d2\"\n"
                  "  },\n"
                  "  \"platform_products\": [\n"
                  "    \"lib.a\"\n"
                  "  ],\n"
                  "  \"language\": \"python\"\n"
                  "}\n");
    EXPECT_EQ(parse_build_info(build_info_text(sample_info())), sample_info());
}

// The compact record text with one member's value replaced (or the member left out).
std::string record_with(std::string_view name, std::string_view value) {
    // The thirteen required members in record order, each with a minimal value, and no language,
    // since records may lack it. An empty value leaves its member out and an empty name matches
    // none. So record_with("", "") is the complete record, and record_with("bir_version", "") is
    // the same record without bir_version.
    const std::pair<std::string_view, std::string_view> members[] = {
        {"build_key", "\"k\""},      {"lean_version", "\"v\""},    {"lean_githash", "\"g\""},
        {"bir_version", "3"},        {"adapter_version", "2"},     {"vorpa_version", "\"x\""},
        {"runtime_abi", "2"},        {"worker_identity", "\"w\""}, {"input_digests", "{}"},
        {"project", "\"\""},         {"link_directives", "[]"},    {"output_digests", "{}"},
        {"platform_products", "[]"},
    };
    std::string text = "{";
    for (const auto& [member, standard] : members) {
        const std::string_view written = member == name ? value : standard;
        if (written.empty()) continue;
        // A comma is needed only once a member has been written, which is when the text is longer
        // than the opening brace.
        if (text.size() > 1) text += ",";
        text += "\"" + std::string(member) + "\":" + std::string(written);
    }
    return text + "}";
}

TEST(BuildRecordTest, ReadingRules) {
    struct Case {
        std::string text;
        bool readable;
    };
    // Rules shown by the cases: - language is optional, but text when present. - Every other
    // member is required. - bir_version must be an integer from 0 to 4294967295. - project must be
    // a string, not null. - Digest values must be strings and directives must be strings. -
    // Trailing whitespace is allowed, other trailing text is not. - Unknown members are skipped
    // even with nested values. - A repeated top-level member is refused. - A 13-element array in
    // member order is read, a 12-element one is not. - Empty input and null are refused.
    const Case cases[] = {
        {record_with("", ""), true},
        // Records of earlier releases have no language; a later one's is text.
        {record_with("", "").substr(0, record_with("", "").size() - 1) + ",\"language\":\"c\"}",
         true},
        {record_with("", "").substr(0, record_with("", "").size() - 1) + ",\"language\":1}", false},
        {record_with("bir_version", ""), false},
        {record_with("platform_products", ""), false},
        {record_with("bir_version", "-1"), false},
        {record_with("bir_version", "2.5"), false},
        {record_with("bir_version", "4294967296"), false},
        {record_with("bir_version", "4294967295"), true},
        {record_with("project", "null"), false},
        {record_with("input_digests", "{\"a\":1}"), false},
        {record_with("link_directives", "[\"x\",null]"), false},
        {record_with("", "") + " \t\r\n", true},
        {record_with("", "") + " x", false},
        {record_with("", "") + "{}", false},
        {"{\"extra\":[1,{\"b\":null}]," + record_with("", "").substr(1), true},
        {"{\"build_key\":\"k\"," + record_with("", "").substr(1), false},
        {"[\"k\",\"v\",\"g\",3,2,\"x\",2,\"w\",{},\"\",[],{},[]]", true},
        {"[\"k\",\"v\",\"g\",3,2,\"x\",2,\"w\",{},\"\",[],{}]", false},
        {"", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_build_info(c.text).has_value(), c.readable) << c.text;
    }
    // Inside a digest object a repeated key is not refused; the later value wins. This differs
    // from a repeated member of the record itself.
    const auto later = parse_build_info(record_with("output_digests", "{\"a\":\"1\",\"a\":\"2\"}"));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->output_digests.at("a"), "2");
}

TEST(BuildRecordTest, MakesTheRecordWithOneEntryPerRelativeInput) {
    const test::TempDirectory temp;
    const fs::path main = temp.write("proj/Main.lean", "def main := 1");
    LeanProject project;
    project.root = temp.path() / "proj";
    project.worker_identity = std::string(64, 'c');
    project.project_path = "proj";
    Analysis analysis;
    analysis.toolchain.lean_version = "4.34.1";
    analysis.toolchain.lean_githash = "g";
    analysis.toolchain.adapter_version = 2;
    analysis.success.bir.bir_version = 3;

    // Both paths name one file, one of them through a "." component, and yield a single Main.lean
    // entry. Inputs are keyed by path relative to the project root, each with the BLAKE3 digest of
    // the file's bytes. The versions come from the analysis and the language from the second
    // argument.
    const auto info = make_build_info("key", "c", project, analysis,
                                      {main, project.root / "." / "Main.lean"}, {});
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(
        info->input_digests,
        (std::map<std::string, std::string>{{"Main.lean", platform::blake3_hex("def main := 1")}}));
    EXPECT_EQ(info->vorpa_version, "1.108.38");
    EXPECT_EQ(info->runtime_abi, 2u);
    EXPECT_EQ(info->bir_version, 3u);
    EXPECT_TRUE(info->link_directives.empty());
    EXPECT_TRUE(info->output_digests.empty());
    EXPECT_EQ(info->language, "c");

    // An unreadable input fails the whole record, and the error names its absolute path.
    const auto missing =
        make_build_info("key", "c", project, analysis, {project.root / "Gone.lean"}, {});
    ASSERT_FALSE(missing);
    EXPECT_NE(
        missing.error().text().find("cannot read input " + (project.root / "Gone.lean").string()),
        std::string::npos)
        << missing.error().text();
}

// A missing directory gives an empty tree, not an error. Only the record at the root is left out;
// one in a subdirectory is listed like any other file. Empty directories add nothing, and entries
// are keyed by their path relative to the root.
TEST(BuildRecordTest, DigestTreeListsFilesButTheRootRecord) {
    const test::TempDirectory temp;
    EXPECT_EQ(digest_tree(temp.path() / "missing"), FileTree{});
    temp.write("out/build-info.json", "{}");
    EXPECT_EQ(digest_tree(temp.path() / "out"), FileTree{});
    temp.write("out/a.h", "A");
    temp.write("out/sub/build-info.json", "S");
    fs::create_directories(temp.path() / "out/empty");
    EXPECT_EQ(digest_tree(temp.path() / "out"),
              (FileTree{{"a.h", {"A"}}, {"sub/build-info.json", {"S"}}}));
}

// Links are listed as links and never followed, so neither a loop nor a link to a device or
// to a file outside the directory is entered; what is not a file, a link or a directory is
// refused unread.
TEST(BuildRecordTest, DigestTreeListsLinksAsLinksAndRefusesDevicesAndFifos) {
    const test::TempDirectory temp;
    temp.write("out/a", "A");
    temp.write("secret", "S");
    fs::create_directory_symlink("..", temp.path() / "out/loop");
    fs::create_symlink("/dev/zero", temp.path() / "out/zero");
    fs::create_symlink("../secret", temp.path() / "out/outside");
    // Each link appears under its own name with its target text as written and the link flag set.
    // The loop, /dev/zero and the file outside out are never entered or read.
    EXPECT_EQ(digest_tree(temp.path() / "out"), (FileTree{{"a", {"A"}},
                                                          {"loop", {"..", true}},
                                                          {"outside", {"../secret", true}},
                                                          {"zero", {"/dev/zero", true}}}));

    struct Special {
        const char* name;
        bool (*make)(const fs::path&);
    };
    // Each special file is made inside a subdirectory of a fresh directory that also holds an
    // ordinary file, so the refusal must come from the walk descending into sub.
    const Special specials[] = {
        {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"socket",
         [](const fs::path& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // address is zero-initialised, and at most sizeof(sun_path) - 1 bytes are copied, so
             // a terminating NUL always follows the path.
             p.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
             const bool bound =
                 ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
             ::close(fd);
             return bound;
         }},
        // Making a device needs the right to; without it the row proves nothing and is passed.
        {"device",
         [](const fs::path& p) {
             return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;  // like /dev/zero
         }},
    };
    for (const Special& special : specials) {
        SCOPED_TRACE(special.name);
        const test::TempDirectory out;
        out.write("a", "A");
        const fs::path path = out.path() / "sub" / special.name;
        fs::create_directories(path.parent_path());
        // Only the device row may fail to be made; if making a fifo or socket fails, the test
        // fails with errno's text.
        if (!special.make(path)) {
            ASSERT_STREQ(special.name, "device") << std::strerror(errno);
            continue;
        }
        const auto tree = digest_tree(out.path());
        ASSERT_FALSE(tree);
        // The whole walk fails with VRP0105, naming the special file's full path.
        EXPECT_EQ(tree.error().text(),
                  "error[VRP0105]: cannot read " + path.string() + ": not a regular file");
    }
}

// Each case starts from a fresh record with Main.lean as input, a.h as output and lib.a as a
// platform product, then applies one change. Inputs are judged by the bytes they lead to, so a
// link to an identical copy stays current. The output tree compares links as links, so an output
// replaced by a link does not. Platform products and the root record are not compared, but any
// added output file breaks currency, even a nested build-info.json.
TEST(BuildRecordTest, CurrencyHoldsOnlyForRecordedInputsAndFiles) {
    struct Case {
        std::string name;
        void (*change)(const test::TempDirectory&);
        bool current;
    };
    const Case cases[] = {
        {"unchanged", [](const test::TempDirectory&) {}, true},
        {"input edited", [](const test::TempDirectory& t) { t.write("proj/Main.lean", "x"); },
         false},
        {"input deleted",
         [](const test::TempDirectory& t) { fs::remove(t.path() / "proj/Main.lean"); }, false},
        {"file added", [](const test::TempDirectory& t) { t.write("out/new.h", ""); }, false},
        {"nested record added",
         [](const test::TempDirectory& t) { t.write("out/sub/build-info.json", ""); }, false},
        {"file edited", [](const test::TempDirectory& t) { t.write("out/a.h", "B"); }, false},
        {"file deleted", [](const test::TempDirectory& t) { fs::remove(t.path() / "out/a.h"); },
         false},
        {"product edited", [](const test::TempDirectory& t) { t.write("out/lib.a", "changed"); },
         true},
        {"product deleted",
         [](const test::TempDirectory& t) { fs::remove(t.path() / "out/lib.a"); }, true},
        {"record edited",
         [](const test::TempDirectory& t) { t.write("out/build-info.json", "junk"); }, true},
        {"input replaced by a link to a device",
         [](const test::TempDirectory& t) {
             fs::remove(t.path() / "proj/Main.lean");
             fs::create_symlink("/dev/zero", t.path() / "proj/Main.lean");
         },
         false},
        {"input replaced by a link to the same bytes",
         [](const test::TempDirectory& t) {
             t.write("proj/copy.lean", "def main := 1");
             fs::remove(t.path() / "proj/Main.lean");
             fs::create_symlink("copy.lean", t.path() / "proj/Main.lean");
         },
         true},
        {"file replaced by a link to the same bytes",
         [](const test::TempDirectory& t) {
             t.write("A", "A");
             fs::remove(t.path() / "out/a.h");
             fs::create_symlink("../A", t.path() / "out/a.h");
         },
         false},
        {"link to a device added",
         [](const test::TempDirectory& t) {
             fs::create_symlink("/dev/zero", t.path() / "out/zero");
         },
         false},
    };
    for (const auto& c : cases) {
        const test::TempDirectory temp;
        temp.write("proj/Main.lean", "def main := 1");
        temp.write("out/a.h", "A");
        temp.write("out/lib.a", "archive");
        BuildInfo info = sample_info();
        info.input_digests = {{"Main.lean", platform::blake3_hex("def main := 1")}};
        info.output_digests = {{"a.h", platform::blake3_hex("A")}};
        info.platform_products = {"lib.a"};
        temp.write("out/build-info.json", build_info_text(info));
        const auto stored = read_build_info(temp.path() / "out", temp.path() / "proj");
        ASSERT_TRUE(stored) << c.name;
        // read_build_info turns the relative input key into an absolute path under the project
        // directory, and that path is what build_is_current later reads.
        EXPECT_EQ(stored->input_paths,
                  std::vector<std::string>{(temp.path() / "proj/Main.lean").string()});
        c.change(temp);
        EXPECT_EQ(build_is_current(temp.path() / "out", *stored), c.current) << c.name;
    }
}

// The currency check reads every input the record names, so a record that names a file
// outside the project and its local dependencies is no record at all.
TEST(BuildRecordTest, InputKeysNameFilesOfTheProjectOrItsLocalDependencies) {
    // The manifest below declares a path package util at ../util. Accepted keys are relative and
    // contain no ".", empty or ".." components, except for the ../util prefix of that dependency.
    // A key must name something below a directory, so "..", "../util" and a key with an embedded
    // NUL are refused. No input file is ever created, so reading the record only checks its keys
    // and never reads the inputs.
    const std::pair<std::string, bool> cases[] = {
        {"Main.lean", true},
        {"src/A.lean", true},
        {"../util/Util.lean", true},
        {"../util/sub/B.lean", true},
        {"/etc/passwd", false},
        {"../other/X.lean", false},
        {"../../etc/passwd", false},
        {"src/../../x", false},
        {"../util/../other/X.lean", false},
        {"./Main.lean", false},
        {"a//b", false},
        {"", false},
        {"..", false},
        {"../util", false},
        {std::string("Main.lean\0x", 11), false},
    };
    for (const auto& [key, accepted] : cases) {
        SCOPED_TRACE(key);
        const test::TempDirectory temp;
        temp.write("proj/lake-manifest.json",
                   R"({"version": "1.1.0", "packagesDir": ".lake/packages", "name": "proj",
                       "lakeDir": ".lake", "packages": [{"type": "path", "scope": "",
                       "name": "util", "manifestFile": "lake-manifest.json", "inherited": false,
                       "dir": "../util", "configFile": "lakefile.toml"}]})");
        BuildInfo info = sample_info();
        info.input_digests = {{key, platform::blake3_hex("x")}};
        temp.write("out/build-info.json", build_info_text(info));
        EXPECT_EQ(read_build_info(temp.path() / "out", temp.path() / "proj").has_value(), accepted);
    }
    // Without the manifest's entry the dependency's files are outside.
    const test::TempDirectory temp;
    BuildInfo info = sample_info();
    info.input_digests = {{"../util/Util.lean", platform::blake3_hex("x")}};
    temp.write("out/build-info.json", build_info_text(info));
    // The key is accepted in the loop above, but with no manifest ../util is no dependency, so the
    // record is refused as a whole.
    EXPECT_FALSE(read_build_info(temp.path() / "out", temp.path() / "proj"));
}

// A missing record and one cut off in the middle of its JSON both read as no record.
TEST(BuildRecordTest, AMissingOrDamagedRecordIsNoRecord) {
    const test::TempDirectory temp;
    EXPECT_FALSE(read_build_info(temp.path() / "out", temp.path()));
    temp.write("out/build-info.json", "{\"build_key\":");
    EXPECT_FALSE(read_build_info(temp.path() / "out", temp.path()));
}

}  // namespace
}  // namespace vorpa::driver

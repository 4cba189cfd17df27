#include "builds/publish.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/digest.h"
#include "platform/fs.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::builds {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    return platform::read_file(path).value_or("<absent>");
}

// Every entry below the directory in path order, with its bytes for files, as one text.
std::string listing(const fs::path& directory) {
    std::set<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        std::string line = entry.path().lexically_relative(directory).string();
        if (entry.is_regular_file()) line += "=" + read(entry.path());
        lines.insert(std::move(line));
    }
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

driver::BuildInfo record() {
    driver::BuildInfo info;
    info.build_key = "k";
    return info;
}

TEST(PublishTest, RelativePathRule) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"a", "a"},
        {"./a", "a"},
        {"a/./b", "a/b"},
        {"a/b.h", "a/b.h"},
        {"", std::nullopt},
        {"/a", std::nullopt},
        {"a//b", std::nullopt},
        {"a/", std::nullopt},
        {"../a", std::nullopt},
        {"a/../b", std::nullopt},
        {".", std::nullopt},
        {"é/ü.txt", "é/ü.txt"},
        {std::string_view("a\0b", 3), std::nullopt},
        {"assurance.json\n", std::nullopt},
        {"a/\tb", std::nullopt},
        {"\x1b[2J", std::nullopt},
        {"del\x7f", std::nullopt},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(output_relative_path(key), expected) << key;
}

TEST(PublishTest, WritesANewOutputWithItsRecordAndReplacesAGeneratedOne) {
    const test::TempDirectory temp;
    const fs::path out = temp.path() / "deep/out";
    ASSERT_TRUE(
        publish_outputs(out, {{"./a.h", "A"}, {"sub/b.c", "B"}}, {{"lib.a", "L"}}, record()));
    const auto stored = driver::read_build_info(out, temp.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->output_digests,
              (std::map<std::string, std::string>{{"a.h", platform::blake3_hex("A")},
                                                  {"sub/b.c", platform::blake3_hex("B")}}));
    EXPECT_EQ(stored->platform_products, std::vector<std::string>{"lib.a"});
    EXPECT_TRUE(driver::build_is_current(out, *stored));

    ASSERT_TRUE(publish_outputs(out, {{"c.h", "C"}}, {}, record()));
    EXPECT_EQ(listing(out), "build-info.json=" + read(out / "build-info.json") + "\nc.h=C\n");
    for (const auto& entry : fs::directory_iterator(temp.path() / "deep")) {
        EXPECT_EQ(entry.path().filename(), "out") << "leftover " << entry.path();
    }
}

TEST(PublishTest, ReplacesAnEmptyDirectoryAndRefusesOneOfTheUsers) {
    const test::TempDirectory temp;
    fs::create_directories(temp.path() / "empty");
    EXPECT_TRUE(publish_outputs(temp.path() / "empty", {{"a", "A"}}, {}, record()));
    EXPECT_EQ(read(temp.path() / "empty/a"), "A");

    temp.write("mine/notes.txt", "keep me");
    const auto refused = publish_outputs(temp.path() / "mine", {{"a", "A"}}, {}, record());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "error[VRP0107]: refusing to replace " + (temp.path() / "mine").string() +
                  ": it is not a directory vorpa generated (it has no build-info.json); choose an "
                  "empty or new output directory")
        << refused.error().text();
    EXPECT_EQ(listing(temp.path() / "mine"), "notes.txt=keep me\n");
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".mine."), std::string::npos)
            << "leftover " << entry.path();
    }
}

// Publishing `files` over an output of one file fails with `message` and leaves the output
// as it was.
void expect_refused_untouched(const fs::path& out, const codegen::GeneratedFiles& files,
                              const std::string& message) {
    ASSERT_TRUE(publish_outputs(out, {{"old", "O"}}, {}, record()));
    const std::string before = listing(out);
    const auto failed = publish_outputs(out, files, {}, record());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text().find(message), std::string::npos) << failed.error().text();
    EXPECT_EQ(listing(out), before);
}

TEST(PublishTest, RefusedFilesLeaveTheOutputUntouched) {
    struct Case {
        codegen::GeneratedFiles files;
        std::string message;
    };
    const Case cases[] = {
        {{{"a//b", "x"}}, "refusing to write generated file outside the output directory: a//b"},
        {{{"../a", "x"}}, "refusing to write generated file outside the output directory: ../a"},
        {{{"a", "x"}, {"e.h", ""}}, "generated file e.h is empty"},
    };
    for (const auto& c : cases) {
        const test::TempDirectory temp;
        expect_refused_untouched(temp.path() / "out", c.files, c.message);
    }
}

// Names and paths longer than the file system takes are refused up front, naming the file;
// whatever fails once the staging directory exists, the staging directory goes.
TEST(PublishTest, FailuresLeaveNothingBesideTheOutput) {
    std::string deep;
    for (int i = 0; i < 20; ++i)
        deep += std::string(250, 'd') + "/";
    deep += "f";
    struct Case {
        codegen::GeneratedFiles files;
        std::string message;
    };
    const Case cases[] = {
        {{{"a", "x"}, {"sub/" + std::string(256, 'n'), "x"}},
         "generated file sub/" + std::string(256, 'n') +
             " has a name of 256 bytes, longer than a file system takes (255)"},
        {{{"a", "x"}, {deep, "x"}}, "generated file " + deep + " is too deep to write"},
        // A file where another needs a directory fails while staging.
        {{{"a", "x"}, {"a/b", "x"}}, "cannot create "},
    };
    for (const auto& c : cases) {
        const test::TempDirectory temp;
        expect_refused_untouched(temp.path() / "out", c.files, c.message);
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            EXPECT_EQ(entry.path().filename(), "out") << "leftover " << entry.path();
        }
    }
}

TEST(PublishTest, AFailedSwapRestoresThePreviousOutput) {
    const test::TempDirectory temp;
    const fs::path out = temp.path() / "out";
    ASSERT_TRUE(publish_outputs(out, {{"old", "O"}}, {}, record()));
    const std::string before = listing(out);
    // A directory that appears at the output's place makes the rename of the staging
    // directory fail.
    const auto failed = detail::publish_outputs(out, {{"new", "N"}}, {}, record(), [&] {
        fs::create_directories(out / "intruder");
        std::ofstream(out / "intruder/x") << "x";
    });
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text().find("cannot publish " + out.string()), std::string::npos)
        << failed.error().text();
    // The intruder kept the place, so the previous output stays beside it, whole.
    bool previous_kept = false;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        if (entry.path().filename().string().starts_with(".out.vorpa-previous-")) {
            previous_kept = listing(entry.path()) == before;
        }
    }
    EXPECT_TRUE(previous_kept);

    // Without an intruder the restoring rename succeeds.
    const test::TempDirectory second;
    const fs::path out2 = second.path() / "out";
    ASSERT_TRUE(publish_outputs(out2, {{"old", "O"}}, {}, record()));
    const std::string before2 = listing(out2);
    const auto staging_gone = detail::publish_outputs(out2, {{"new", "N"}}, {}, record(), [&] {
        for (const auto& entry : fs::directory_iterator(second.path())) {
            if (entry.path().filename().string().starts_with(".out.vorpa-staging-")) {
                fs::rename(entry.path(), second.path() / "stolen");
            }
        }
    });
    ASSERT_FALSE(staging_gone);
    EXPECT_EQ(listing(out2), before2);
}

// A run killed while publishing leaves its staging and set-aside directories; the next run
// of the same output clears those of processes that have ended, and nothing else.
TEST(PublishTest, ClearsWhatKilledRunsOfTheSameOutputLeft) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string ended = std::to_string(child);
    const std::string running = std::to_string(::getppid());
    const test::TempDirectory temp;
    const std::pair<std::string, bool> leftovers[] = {
        {".out.vorpa-staging-" + ended, false},  {".out.vorpa-previous-" + ended, false},
        {".out.vorpa-staging-" + running, true}, {".out.vorpa-previous-" + running, true},
        {".other.vorpa-staging-" + ended, true}, {".out.vorpa-staging-" + ended + "x", true},
        {".out.vorpa-staging-", true},
    };
    for (const auto& [name, kept] : leftovers)
        temp.write(name + "/a/file", "left");
    ASSERT_TRUE(publish_outputs(temp.path() / "out", {{"a", "A"}}, {}, record()));
    for (const auto& [name, kept] : leftovers) {
        EXPECT_EQ(fs::exists(temp.path() / name), kept) << name;
    }
    EXPECT_EQ(read(temp.path() / "out/a"), "A");
}

TEST(PublishTest, LinksProductsIntoAGeneratedOutputOnly) {
    const test::TempDirectory temp;
    const fs::path out = temp.path() / "out";
    temp.write("plain/x", "x");
    const auto refused = publish_platform_products(temp.path() / "plain", {{"program.wasm", "W"}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find(
                  (temp.path() / "plain").string() +
                  " is not a directory vorpa generated (it has no build-info.json); run `vorpa "
                  "generate` first"),
              std::string::npos)
        << refused.error().text();
    EXPECT_EQ(listing(temp.path() / "plain"), "x=x\n");

    ASSERT_TRUE(publish_outputs(out, {{"a", "A"}}, {}, record()));
    const std::string record_bytes = read(out / "build-info.json");
    ASSERT_TRUE(publish_platform_products(out, {}));
    ASSERT_TRUE(publish_platform_products(out, {{"program.wasm", "old"}}));
    ASSERT_TRUE(publish_platform_products(out, {{"program.wasm", "new"}, {"lib/p.a", "P"}}));
    EXPECT_EQ(listing(out),
              "a=A\nbuild-info.json=" + record_bytes + "\nlib\nlib/p.a=P\nprogram.wasm=new\n");
    const auto stored = driver::read_build_info(out, temp.path());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(driver::build_is_current(out, *stored));  // linked products are not recorded

    EXPECT_NE(publish_platform_products(out, {{"/abs", "x"}})
                  .error()
                  .text()
                  .find("refusing to write a product outside the output directory: /abs"),
              std::string::npos);
    EXPECT_NE(publish_platform_products(out, {{"e", ""}})
                  .error()
                  .text()
                  .find("linked product e is empty"),
              std::string::npos);
}

}  // namespace
}  // namespace vorpa::builds

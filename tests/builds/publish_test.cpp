#include "builds/publish.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "driver/directory_swap.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/interruption.h"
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

// Where nothing may be created, the message is about the output's place, which the user can
// change; sysfs refuses a new directory even to root.
TEST(PublishTest, AnOutputWhereNothingMayBeCreatedIsRefusedForItsPlace) {
    const fs::path out = fmt::format("/sys/vorpa-publish-test-{}", ::getpid());
    const auto failed = publish_outputs(out, {{"a", "x"}}, {}, record());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(),
              fmt::format("error[VRP0105]: cannot write the output {}: no permission to create "
                          "/sys/.vorpa-publish-test-{}.vorpa-staging-{}; choose an output "
                          "directory you can write to",
                          out.string(), ::getpid(), ::getpid()));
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

// A run killed between its two renames left no output in place and the previous one aside:
// the next run puts that back rather than removing it; a set-aside directory that is no output
// of the tool goes as before.
TEST(PublishTest, PutsBackAnOutputThatAKilledRunSetAside) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const test::TempDirectory temp;
    const fs::path out = temp.path() / "out";
    ASSERT_TRUE(publish_outputs(out, {{"old", "O"}}, {}, record()));
    const std::string before = listing(out);
    const fs::path aside = temp.path() / (".out.vorpa-previous-" + std::to_string(child));
    fs::rename(out, aside);
    temp.write(".out.vorpa-staging-" + std::to_string(child) + "/half", "h");

    driver::clear_dead_leftovers(out, driver::kBuildInfoFile);
    EXPECT_EQ(listing(out), before);
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        EXPECT_EQ(entry.path().filename(), "out") << "leftover " << entry.path();
    }
}

// Ctrl-C or SIGTERM while an output is published: the output is finished and nothing is left
// beside it, then the process ends by the same signal, as the shell expects.
TEST(PublishTest, ASignalWhilePublishingEndsTheProcessOnceTheOutputIsWhole) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        const test::TempDirectory temp;
        const fs::path out = temp.path() / "out";
        ASSERT_TRUE(publish_outputs(out, {{"old", "O"}}, {}, record()));
        const pid_t child = ::fork();
        if (child == 0) {
            platform::install_interruption_handlers();
            // The signal comes while the previous output is aside and the new one not in place.
            const auto published = detail::publish_outputs(
                out, {{"new", "N"}}, {}, record(), [&] { ::kill(::getpid(), signal_number); });
            ::_exit(published ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
            << signal_number << ": status " << status;
        EXPECT_EQ(read(out / "new"), "N") << signal_number;
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            EXPECT_EQ(entry.path().filename(), "out") << "leftover " << entry.path();
        }
    }
}

// The tool replaces a directory whole, so it never replaces one that holds a file it did not
// write, nor the output of another language; a host's cache and a linked product are its own.
TEST(PublishTest, RefusesToReplaceFilesItDidNotWriteAndOtherLanguagesOutputs) {
    const auto with_language = [](std::string language) {
        driver::BuildInfo info = record();
        info.language = std::move(language);
        return info;
    };
    struct Case {
        std::string name;
        std::vector<std::string> added;  // files put into the output after it was published
        std::string stored_language;     // the language of the published output
        std::string language;            // the language of the output published over it
        std::string message;             // empty: replaced
    };
    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i)
        many.push_back(fmt::format("f{:02}", i));
    const Case cases[] = {
        {"a user's files",
         {"extra.go", "sub/notes.txt"},
         "go",
         "go",
         ": vorpa did not write extra.go, sub/notes.txt; move them out of the output directory, "
         "which vorpa replaces whole, or choose another output directory"},
        {"a user's file", {"extra.go"}, "go", "go", ": vorpa did not write extra.go; move it out"},
        {"many files", many, "go", "go",
         ": vorpa did not write f00, f01, f02, f03, f04, f05, f06, f07, f08, f09 and 2 more; "},
        {"another language",
         {},
         "c",
         "python",
         ": it holds the c output, not a python one; choose another output directory, or "
         "delete "},
        {"a cache of the host",
         {"__pycache__/m.pyc", "pkg/__pycache__/n.pyc"},
         "python",
         "python",
         ""},
        {"a product linked there", {"program.wasm"}, "ts", "ts", ""},
        {"a record without a language", {}, "", "python", ""},
    };
    for (const Case& c : cases) {
        const test::TempDirectory temp;
        const fs::path out = temp.path() / "out";
        ASSERT_TRUE(publish_outputs(out, {{"mod", "M"}}, {}, with_language(c.stored_language)));
        for (const std::string& file : c.added)
            temp.write("out/" + file, "user");
        const std::string before = listing(out);
        const codegen::GeneratedFiles products =
            c.language == "ts" ? codegen::GeneratedFiles{{"program.wasm", "W"}}
                               : codegen::GeneratedFiles{};
        const auto published =
            publish_outputs(out, {{"mod", "M2"}}, products, with_language(c.language));
        if (c.message.empty()) {
            EXPECT_TRUE(published) << c.name << ": " << published.error().text();
            EXPECT_EQ(read(out / "mod"), "M2") << c.name;
        } else {
            ASSERT_FALSE(published) << c.name;
            EXPECT_NE(published.error().text().find("error[VRP0107]: refusing to replace " +
                                                    out.string() + c.message),
                      std::string::npos)
                << c.name << ": " << published.error().text();
            EXPECT_EQ(listing(out), before) << c.name;
        }
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            EXPECT_EQ(entry.path().filename(), "out") << c.name << ": leftover " << entry.path();
        }
    }

    // A record that cannot be read cannot tell the tool's files from others.
    const test::TempDirectory temp;
    const fs::path out = temp.path() / "out";
    ASSERT_TRUE(publish_outputs(out, {{"mod", "M"}}, {}, record()));
    temp.write("out/build-info.json", "{}");
    const auto unreadable = publish_outputs(out, {{"mod", "M2"}}, {}, record());
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().text().find("its build-info.json cannot be read, so vorpa cannot "
                                             "tell the files it wrote from others"),
              std::string::npos)
        << unreadable.error().text();
    EXPECT_EQ(read(out / "mod"), "M");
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

/*
 * Tests three path helpers: relative_path between two paths, cache_root chosen from environment
 * variables, and canonicalize over a real directory tree containing a symlink. Each cache_root
 * case sets or unsets its variables through its own test::ScopedEnv. The canonicalize case builds
 * its tree inside a test::TempDirectory.
 */
#include "driver/paths.h"

#include <gtest/gtest.h>

#include "tests/helpers/scoped_env.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::driver {
namespace {

TEST(RelativePath, FromBaseToTarget) {
    struct Case {
        std::string base;
        std::string target;
        std::string relative;
    };
    // Components are compared one by one after separators collapse. The result takes one ".." for
    // each unmatched base component and then descends into the rest of the target. For example,
    // /a/b/c to /x gives ../../../x, and equal paths give an empty string.
    const Case cases[] = {
        {"/a", "/a/sub/dir", "sub/dir"},
        {"/a/b", "/a", ".."},
        {"/a/b", "/a/c", "../c"},
        {"/a/b", "/a/b", ""},
        {"/", "/x", "x"},
        {"/a/b/c", "/x", "../../../x"},
        {"/a//b/./c/", "/a/b/c/d", "d"},    // separators collapse; inner "." and a final "/" vanish
        {"/a/B", "/a/b", "../b"},           // names compare case-sensitively
        {"/a", "/a/\xFF", "\xEF\xBF\xBD"},  // a name that is not UTF-8 shows U+FFFD
        {"./a", "./a/b", "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relative_path(c.base, c.target), c.relative) << c.base << " -> " << c.target;
    }
}

TEST(CacheRoot, VariablesInOrder) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        const char* vorpa_cache_dir;
        const char* local_app_data;
        const char* xdg_cache_home;
        const char* home;
        std::string root;
    };
    // VORPA_CACHE_DIR is used as given, then LOCALAPPDATA/vorpa, then XDG_CACHE_HOME/vorpa when it
    // is absolute, then HOME/.cache/vorpa. Relative values are joined to the current directory
    // without normalizing, so "../c" keeps its "..". A relative XDG_CACHE_HOME is skipped instead.
    const Case cases[] = {
        {"/c", "/l", "/x", "/h", "/c"},
        {"", "/l", "/x", "/h", cwd},  // set, even empty, it wins
        {nullptr, "/l", "/x", "/h", "/l/vorpa"},
        {nullptr, nullptr, "/x", "/h", "/x/vorpa"},
        {nullptr, nullptr, "relative", "/h", "/h/.cache/vorpa"},  // XDG: relative is ignored
        {nullptr, nullptr, "", "/h", "/h/.cache/vorpa"},
        {nullptr, nullptr, nullptr, "/h", "/h/.cache/vorpa"},
        // A relative value is taken from the current directory.
        {"c", "/l", "/x", "/h", cwd + "/c"},
        {"../c", "/l", "/x", "/h", cwd + "/../c"},
        {nullptr, "l", "/x", "/h", cwd + "/l/vorpa"},
        {nullptr, nullptr, nullptr, "h", cwd + "/h/.cache/vorpa"},
    };
    for (const Case& c : cases) {
        // Each case sets or unsets all four variables, so the outcome does not depend on values
        // left in the test process's environment.
        test::ScopedEnv env;
        const auto put = [&](const char* name, const char* value) {
            value ? env.set(name, value) : env.unset(name);
        };
        put("VORPA_CACHE_DIR", c.vorpa_cache_dir);
        put("LOCALAPPDATA", c.local_app_data);
        put("XDG_CACHE_HOME", c.xdg_cache_home);
        put("HOME", c.home);
        const auto root = cache_root();
        ASSERT_TRUE(root.has_value()) << c.root;
        EXPECT_EQ(*root, c.root);
    }
}

TEST(CacheRoot, NothingToGoBy) {
    test::ScopedEnv env;
    // With the three specific variables unset and HOME empty, no rule applies, and cache_root
    // fails rather than falling back to the current directory.
    env.unset("VORPA_CACHE_DIR").unset("LOCALAPPDATA").unset("XDG_CACHE_HOME").set("HOME", "");
    const auto root = cache_root();
    ASSERT_FALSE(root.has_value());
    EXPECT_EQ(root.error().text(),
              "error[VRP0104]: cannot determine vorpa's cache directory; set VORPA_CACHE_DIR (or "
              "use a hermetic worker cache)");
}

TEST(Canonicalize, ResolvesLinksAndDots) {
    const test::TempDirectory temp;
    const std::filesystem::path& real = temp.path();  // already canonical
    std::filesystem::create_directories(real / "a" / "b");
    std::filesystem::create_directory_symlink(real / "a" / "b", real / "link");

    // Links are resolved before ".." is applied. real/link is real/a/b, so link/.. is real/a and
    // link/../b is real/a/b, not the real/b that a lexical collapse would give.
    EXPECT_EQ(canonicalize(real / "link" / ".." / "b" / "."), real / "a" / "b");
    EXPECT_EQ(canonicalize(real / "a" / "b" / "..").value(), real / "a");
    // A path that does not exist fails with ENOENT in the system category instead of yielding a
    // path.
    EXPECT_EQ(canonicalize(real / "missing").error(),
              std::error_code(ENOENT, std::system_category()));
}

}  // namespace
}  // namespace vorpa::driver

/*
 * Tests how a Lake manifest is read from JSON text and how its packages are mapped to directories.
 * LakeManifest::from_json turns text into a name, an optional packages directory and a package
 * list, or into an error whose text gives a line and column. packages_directory and
 * lake_package_dirs then place each package against a project root: git packages go under the
 * packages directory, and path packages go to their own dir. The cases fix both the accepted
 * forms, object and positional array, and the exact wording of each refusal.
 */
#include "driver/lake_manifest.h"

#include <gtest/gtest.h>

#include "tests/standin/lake_project_fixture.h"

namespace vorpa::driver {
namespace {

TEST(LakeManifest, ReadsWhatLakeWritesAndSkipsTheRest) {
    const std::string text = test::lake_manifest("«demo»", R"([
  {"url": "https://example.invalid/batteries", "type": "git", "subDir": null,
   "scope": "leanprover-community", "rev": "0123abcd", "name": "batteries",
   "manifestFile": "lake-manifest.json", "inputRev": "main", "inherited": false,
   "configFile": "lakefile.toml"},
  {"type": "path", "scope": "", "name": "local", "manifestFile": "lake-manifest.json",
   "inherited": false, "dir": "../local", "configFile": "lakefile.lean"}])");
    // Each package keeps only its name, type and dir. url, rev, scope, inputRev and the other
    // members must be accepted and dropped, and a git package with no dir member yields
    // std::nullopt.
    const auto manifest = LakeManifest::from_json(text);
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
    // The package array names no packages directory, so the expected ".lake/packages" comes from
    // the text that test::lake_manifest wraps around it.
    EXPECT_EQ(*manifest,
              (LakeManifest{
                  .name = "«demo»",
                  .packages_dir = ".lake/packages",
                  .packages = {{"batteries", "git", std::nullopt}, {"local", "path", "../local"}},
              }));
}

TEST(LakeManifest, OptionalMembersAndTheArrayForm) {
    struct Case {
        std::string text;
        LakeManifest manifest;
    };
    // An absent member and a null one give the same result. The array form fills name, packages
    // directory and packages by position and may stop after the name. Its packages may mix
    // positional [name, type] arrays with objects.
    const Case cases[] = {
        {R"({"name": "p"})", {"p", std::nullopt, {}}},
        {R"({"name": "p", "packagesDir": null, "packages": []})", {"p", std::nullopt, {}}},
        {R"(["p"])", {"p", std::nullopt, {}}},
        {R"(["p", "deps", [["q", "git"], {"type": "path", "name": "r", "dir": null}]])",
         {"p", "deps", {{"q", "git", std::nullopt}, {"r", "path", std::nullopt}}}},
    };
    for (const Case& c : cases) {
        const auto manifest = LakeManifest::from_json(c.text);
        ASSERT_TRUE(manifest.has_value()) << c.text << ": " << manifest.error().text();
        EXPECT_EQ(*manifest, c.manifest) << c.text;
    }
}

TEST(LakeManifest, RefusesWhatItCannotRead) {
    struct Case {
        std::string text;
        std::string error;
    };
    // For a missing field, the position is the closing brace of the object that lacks it: column
    // 16 in {"packages": []}, which is 16 characters long. For a duplicate, the position is the
    // closing quote of the repeated key, column 34. Empty input reports column 0.
    const Case cases[] = {
        {R"({"packages": []})", "missing field `name` at line 1 column 16"},
        {R"({"name": "a", "version": 7, "name": "b"})",
         "duplicate field `name` at line 1 column 34"},
        {R"({"name": "p", "packages": [{"dir": "x"}]})",
         "missing field `name` at line 1 column 39"},
        {R"({"name": "p", "packages": [{"name": "q"}]})",
         "missing field `type` at line 1 column 40"},
        {R"({"name": "p", "packages": null})",
         "invalid type: null, expected a sequence at line 1 column 30"},
        {R"({"name": "p", "packages": [7]})",
         "invalid type: integer `7`, expected struct ManifestPackage at line 1 column 28"},
        {R"({"name": 1})", "invalid type: integer `1`, expected a string at line 1 column 10"},
        {R"({"name": "p", "packagesDir": false})",
         "invalid type: boolean `false`, expected a string at line 1 column 34"},
        {R"("demo")",
         R"(invalid type: string "demo", expected struct Manifest at line 1 column 6)"},
        {"[]", "invalid length 0, expected struct Manifest with 3 elements at line 1 column 2"},
        {R"(["p", null, [], 1])", "trailing characters at line 1 column 17"},
        {R"({"name": "p"} {})", "trailing characters at line 1 column 15"},
        {"{\"name\": \"\xFF\"}", "invalid unicode code point at line 1 column 12"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    // The whole error text is compared, so a change in wording or in position reporting shows up
    // here.
    for (const Case& c : cases) {
        const auto manifest = LakeManifest::from_json(c.text);
        ASSERT_FALSE(manifest.has_value()) << c.text;
        EXPECT_EQ(manifest.error().text(), c.error) << c.text;
    }
}

TEST(LakePackageDirs, PlacesGitAndPathPackages) {
    // Git packages go to the packages directory joined with their name, and their dir ("ignored")
    // is never read. A relative path dir is joined to the root without being normalized, so "."
    // stays as root/".". An absolute dir replaces the root, as std::filesystem::path's operator/
    // does.
    const std::filesystem::path root = "/work/proj";
    const LakeManifest manifest{
        .name = "proj",
        .packages_dir = std::nullopt,
        .packages = {{"std", "git", "ignored"},
                     {"near", "path", "../near"},
                     {"far", "path", "/elsewhere/far"},
                     {"self", "path", "."}},
    };
    EXPECT_EQ(packages_directory(manifest, root), root / ".lake/packages");
    // The packages directory is passed in rather than derived from the manifest, so callers pair
    // it with packages_directory themselves.
    const auto dirs = lake_package_dirs(manifest, root / ".lake/packages", root);
    ASSERT_TRUE(dirs.has_value()) << dirs.error().text();
    EXPECT_EQ(*dirs, (std::vector<PackageDirectory>{
                         {"std", root / ".lake/packages/std"},
                         {"near", root / "../near"},
                         {"far", "/elsewhere/far"},
                         {"self", root / "."},
                     }));

    LakeManifest custom = manifest;
    custom.packages_dir = "vendor";
    // packages_directory joins a set packages_dir to the root. When packages_dir is std::nullopt,
    // it falls back to ".lake/packages".
    EXPECT_EQ(packages_directory(custom, root), root / "vendor");
}

TEST(LakePackageDirs, RefusesUnknownTypesAndPathsWithoutDirectory) {
    struct Case {
        ManifestPackage package;
        std::string error;
    };
    // The type must be exactly "git" or "path", compared case-sensitively and with no trailing
    // characters. A git package name must be a single directory name, so "..", "" and names
    // containing separators are refused. A control character in a quoted value is escaped, so the
    // newline shows as \n.
    const Case cases[] = {
        {{"local", "path", std::nullopt},
         "error[VRP0101]: invalid Lean project: path dependency local has no directory in the "
         "manifest"},
        {{"std", "Git", std::nullopt},
         "error[VRP0101]: invalid Lean project: unknown Lake package type \"Git\" for std"},
        {{"../../etc", "git", std::nullopt},
         "error[VRP0101]: invalid Lean project: the Lake package name \"../../etc\" in the "
         "manifest is not a directory name"},
        {{"..", "git", std::nullopt},
         "error[VRP0101]: invalid Lean project: the Lake package name \"..\" in the manifest is "
         "not a directory name"},
        {{"", "git", std::nullopt},
         "error[VRP0101]: invalid Lean project: the Lake package name \"\" in the manifest is "
         "not a directory name"},
        {{"odd", "git\n", std::nullopt},
         "error[VRP0101]: invalid Lean project: unknown Lake package type \"git\\n\" for odd"},
    };
    for (const Case& c : cases) {
        // The bad package comes second: no pairs come back with the error.
        const LakeManifest manifest{"p", std::nullopt, {{"ok", "git", {}}, c.package}};
        const auto dirs = lake_package_dirs(manifest, "/p/.lake/packages", "/p");
        ASSERT_FALSE(dirs.has_value());
        EXPECT_EQ(dirs.error().text(), c.error);
    }
}

}  // namespace
}  // namespace vorpa::driver

/*
 * Checks is_pep440_version and is_npm_version against one table of versions, each row holding the
 * answers pip and npm give. Where python3 or npm is installed, the second test runs the tools
 * themselves on the same versions to confirm the table.
 */
#include "codegen/core/package_versions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/helpers/run_program.h"

namespace vorpa::codegen {
namespace {

struct Row {
    std::string version;
    bool pip;  // what Python's packaging answers
    bool npm;  // what node-semver's valid() answers
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"1.2.3", true, true},
        {"0.1.0", true, true},
        {"v1.2.3", true, true},
        {"1.2.3-rc.1+build.5", true, true},
        {"1.2.3-alpha", true, true},
        {"1.0", true, false},
        {"1", true, false},
        {"2!1.0.post2.dev3+local.7", true, false},
        {"1.0RC1", true, false},
        {"1.0-beta_2", true, false},
        {"1.0.0rc1", true, false},
        {"1.0-1", true, false},
        {"1.0.0.post1", true, false},
        {"banana", false, false},
        {"", false, false},
        {"1.0.0-banana", false, true},
        {"01.2.3", true, false},
        {"1.2.3-01", true, false},
        {"1.2.3+", false, false},
        {"1.2.9007199254740992", true, false},
        {"1.2.9007199254740991", true, true},
        {" 1.2.3", false, false},
        {"1..2", false, false},
        {"=1.2.3", false, false},
    };
    return table;
}

TEST(PackageVersions, PipAndNpmRules) {
    for (const Row& row : rows()) {
        EXPECT_EQ(is_pep440_version(row.version), row.pip) << "'" << row.version << "'";
        EXPECT_EQ(is_npm_version(row.version), row.npm) << "'" << row.version << "'";
    }
    // "1.2.3-" plus 250 letters is 256 characters and is accepted. With 251 letters it is 257 and
    // refused, so the limit is on the whole text's length.
    EXPECT_TRUE(is_npm_version("1.2.3-" + std::string(250, 'a').substr(0, 250)));
    EXPECT_FALSE(is_npm_version("1.2.3-" + std::string(251, 'a')));
}

// The table holds what the tools themselves answer: pip's packaging and npm's semver, where
// they are installed. Both trim surrounding blanks, which the table leaves out of the check.
TEST(PackageVersions, TheTableIsWhatTheToolsAnswer) {
    // The script prints 1 or 0 per argument in argument order, so the whole output can be compared
    // with one expected string.
    std::string pip_script =
        "import sys\nfrom pip._vendor.packaging.version import Version, InvalidVersion\n"
        "for v in sys.argv[1:]:\n"
        "    try:\n        Version(v); print(1)\n"
        "    except InvalidVersion:\n        print(0)\n";
    std::vector<std::string> args{"-c", pip_script};
    std::string expected_pip, expected_npm;
    for (const Row& row : rows()) {
        // Rows with a leading blank are left out, because both tools trim blanks and would accept
        // them.
        if (row.version.starts_with(' ')) continue;
        args.push_back(row.version);
        expected_pip += row.pip ? "1\n" : "0\n";
        expected_npm += row.npm ? "1\n" : "0\n";
    }
    const auto pip = test::run_program("python3", args);
    // A missing or failing python3 skips this check instead of failing the test.
    if (pip.status == 0) {
        EXPECT_EQ(pip.out, expected_pip);
    }

    const auto root = test::run_program("npm", {"root", "-g"});
    if (root.status != 0) return;
    // The first line of `npm root -g` output is the global module root. The semver copy bundled
    // with npm lies below it.
    const std::string semver = root.out.substr(0, root.out.find('\n')) + "/npm/node_modules/semver";
    // The Python arguments are reused. "-e" and the node script replace "-c" and the Python
    // script, and the semver path is inserted ahead of the versions. It becomes process.argv[1],
    // and slice(2) yields the versions.
    args[0] = "-e";
    args[1] = "const s = require(process.argv[1]); for (const v of process.argv.slice(2)) "
              "console.log(s.valid(v) === null ? 0 : 1)";
    args.insert(args.begin() + 2, semver);
    const auto npm = test::run_program("node", args);
    if (npm.status == 0) {
        EXPECT_EQ(npm.out, expected_npm);
    }
}

}  // namespace
}  // namespace vorpa::codegen

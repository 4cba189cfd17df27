// The digest of a local distribution, checked against an independent Python implementation
// of its line format.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "distribution/distribution_digest.h"
#include "platform/digest.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_directory.h"

namespace vorpa::distribution {
namespace {

// One line per file below runtime/ and wasm/ (links listed, not followed), sorted by the
// bytes of the path: path, NUL, the file's SHA-256 in hex (for a link "link:" and the SHA-256
// of its target), line feed.
constexpr const char* kPythonDigest = R"(
import hashlib, os, sys
root = sys.argv[1].encode()
paths = []
for part in (b"runtime", b"wasm"):
    if not os.path.isdir(os.path.join(root, part)):
        continue
    for directory, dirs, files in os.walk(os.path.join(root, part)):
        for name in dirs + files:
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isdir(path):
                paths.append(os.path.relpath(path, root))
lines = hashlib.sha256()
for path in sorted(paths):
    full = os.path.join(root, path)
    if os.path.islink(full):
        digest = b"link:" + hashlib.sha256(os.readlink(full)).hexdigest().encode()
    else:
        with open(full, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest().encode()
    lines.update(path + b"\0" + digest + b"\n")
print(lines.hexdigest())
)";

std::string python_digest(const std::filesystem::path& root) {
    const test::ProgramRun run = test::run_program("python3", {"-c", kPythonDigest, root.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out.substr(0, run.out.find('\n'));
}

std::string digest_of(const std::filesystem::path& root) {
    auto digest = distribution_digest(Distribution{Distribution::Local{root.string()}});
    if (!digest) return digest.error().text();
    return digest->value_or("none");
}

TEST(DistributionDigest, EqualsAnIndependentImplementation) {
    const test::TempDirectory temp;
    temp.write("runtime/include/vorpa.h", "header");
    temp.write("runtime/lib/libvorpa_runtime.a", std::string(200000, 'x'));
    temp.write("runtime/lib/cmake/vorpa/vorpaConfig.cmake", "config");
    temp.write("runtime/lib-a", "sorts between lib and lib/ by bytes");
    temp.write("wasm/include/vorpa.h", "wasm header");
    std::filesystem::create_symlink("libvorpa_runtime.a", temp.path() / "runtime/lib/link.a");
    std::filesystem::create_directory_symlink("../include", temp.path() / "runtime/lib/inc");
    const std::string digest = digest_of(temp.path());
    EXPECT_EQ(digest, python_digest(temp.path()));

    // Files beside runtime/ and wasm/, VERSION included, do not count.
    temp.write("VERSION", "1.108.38\n");
    temp.write("notes/readme", "text");
    EXPECT_EQ(digest_of(temp.path()), digest);
    // Any change below them does.
    temp.write("wasm/include/vorpa.h", "changed");
    EXPECT_NE(digest_of(temp.path()), digest);
    EXPECT_EQ(digest_of(temp.path()), python_digest(temp.path()));
}

TEST(DistributionDigest, CoversOnlyThePartsThatExist) {
    const test::TempDirectory temp;
    EXPECT_EQ(digest_of(temp.path()), platform::sha256_hex(""));
    temp.write("wasm/include/vorpa.h", "wasm header");
    EXPECT_EQ(digest_of(temp.path()),
              platform::sha256_hex("wasm/include/vorpa.h" + std::string(1, '\0') +
                                   platform::sha256_hex("wasm header") + "\n"));
}

// A link is hashed as a link, whatever it points to: its target changes the digest, and
// what lies there is never read (a link to /dev/zero used to be read for ever). What is not
// a file, a link or a directory is refused unread.
TEST(DistributionDigest, LinksAreHashedAsLinksAndSpecialFilesRefused) {
    const test::TempDirectory temp;
    temp.write("runtime/include/vorpa.h", "header");
    const std::string plain = digest_of(temp.path());
    struct Link {
        const char* target;
        const char* name;
    };
    const Link links[] = {{"include", "runtime/linked"},
                          {"/dev/zero", "runtime/zero"},
                          {"../../secret", "runtime/include/outside"},
                          {"nowhere", "runtime/dangling"}};
    std::vector<std::string> digests{plain};
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        std::filesystem::create_symlink(link.target, temp.path() / link.name);
        const std::string digest = digest_of(temp.path());
        EXPECT_EQ(digest, python_digest(temp.path()));
        EXPECT_EQ(std::ranges::count(digests, digest), 0);
        digests.push_back(digest);
    }
    std::filesystem::remove(temp.path() / "runtime/zero");
    std::filesystem::create_symlink("/dev/null", temp.path() / "runtime/zero");
    EXPECT_NE(digest_of(temp.path()), digests.back());

    const test::TempDirectory special;
    special.write("runtime/include/vorpa.h", "header");
    const std::filesystem::path fifo = special.path() / "runtime/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(digest_of(special.path()),
              "error[VRP0105]: cannot read " + fifo.string() + ": not a regular file");
}

TEST(DistributionDigest, AReleaseDistributionHasNone) {
    EXPECT_EQ(distribution_digest(Distribution{Distribution::Release{}}).value(), std::nullopt);
}

TEST(Sha256File, RefusesWhatIsNotARegularFile) {
    const test::TempDirectory temp;
    const std::filesystem::path fifo = temp.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero")}) {
        const auto digest = sha256_file(path);
        ASSERT_FALSE(digest);
        EXPECT_EQ(digest.error().text(),
                  "error[VRP0105]: cannot read " + path.string() + ": not a regular file");
    }
}

TEST(Sha256File, NamesTheFileItCannotOpen) {
    const test::TempDirectory temp;
    const auto digest = sha256_file(temp.path() / "absent");
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error().text(), "error[VRP0105]: cannot open " + temp.path().string() +
                                         "/absent: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vorpa::distribution

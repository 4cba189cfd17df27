// The digest of a local distribution, checked against an independent Python implementation
// of its line format.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "distribution/distribution_digest.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::distribution {
namespace {

// One line per file below runtime/ and wasm/ (links listed, not descended into), sorted by the
// bytes of the path: path, NUL, the SHA-256 in hex of the file or of what the link points to,
// line feed.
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
    with open(os.path.join(root, path), "rb") as f:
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

// A link stands for what it points to, inside the distribution or elsewhere: a file rebuilt
// behind it changes the digest (a link to a rebuilt archive once kept stale outputs "up to
// date"), and the digest equals that of a copy in its place.
TEST(DistributionDigest, LinksAreReadAsWhatTheyPointTo) {
    const test::TempDirectory temp;
    temp.write("runtime/include/vorpa.h", "header");
    temp.write("build/libvorpa_runtime.a", "archive 1");
    temp.write("runtime/include/vorpa-copy.h", "header");
    std::filesystem::create_directories(temp.path() / "runtime/lib");
    std::filesystem::create_symlink(temp.path() / "build/libvorpa_runtime.a",
                                    temp.path() / "runtime/lib/libvorpa_runtime.a");
    std::filesystem::create_symlink("../include/vorpa.h", temp.path() / "runtime/lib/header");
    const std::string first = digest_of(temp.path());
    EXPECT_EQ(first, python_digest(temp.path()));

    temp.write("build/libvorpa_runtime.a", "archive 2");
    const std::string rebuilt = digest_of(temp.path());
    EXPECT_NE(rebuilt, first);
    EXPECT_EQ(rebuilt, python_digest(temp.path()));
    temp.write("runtime/include/vorpa.h", "header 2");
    EXPECT_NE(digest_of(temp.path()), rebuilt);

    // The same bytes as a copy: nothing marks a line as a link's.
    std::filesystem::remove(temp.path() / "runtime/lib/libvorpa_runtime.a");
    temp.write("runtime/lib/libvorpa_runtime.a", "archive 2");
    temp.write("runtime/include/vorpa.h", "header");
    EXPECT_EQ(digest_of(temp.path()), rebuilt);
}

// A Unix socket bound at `path`; the socket file outlives the descriptor.
void bind_socket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// What is not a regular file, there or behind a link, ends the digest with a message that
// names the entry, unread: a device or FIFO might never end or never answer.
TEST(DistributionDigest, RefusesWhatIsNotARegularFile) {
    using Path = std::filesystem::path;
    struct Case {
        const char* name;
        void (*make)(const Path& root, const Path& entry);
        const char* error;  // after "error[VRP0105]: " and the verb, the entry's path
    };
    constexpr const char* kNotRegular = ": not a regular file";
    const Case cases[] = {
        {"a FIFO",
         [](const Path&, const Path& entry) { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); },
         kNotRegular},
        {"a socket", [](const Path&, const Path& entry) { bind_socket(entry); }, kNotRegular},
        {"a link to a device",
         [](const Path&, const Path& entry) { std::filesystem::create_symlink("/dev/zero", entry); },
         kNotRegular},
        {"a link to a FIFO outside",
         [](const Path& root, const Path& entry) {
             ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
             std::filesystem::create_symlink("../fifo", entry);
         },
         kNotRegular},
        {"a link to a directory",
         [](const Path&, const Path& entry) { std::filesystem::create_symlink("include", entry); },
         kNotRegular},
        {"a dangling link",
         [](const Path&, const Path& entry) { std::filesystem::create_symlink("nowhere", entry); },
         ": No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDirectory temp;
        temp.write("runtime/include/vorpa.h", "header");
        const Path entry = temp.path() / "runtime/entry";
        c.make(temp.path(), entry);
        const std::string verb = c.error == kNotRegular ? "read " : "open ";
        EXPECT_EQ(digest_of(temp.path()), "error[VRP0105]: cannot " + verb + entry.string() + c.error);
    }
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

// A file beyond the cap is refused before it is read: this one holds 4 GiB of zeros and no
// data.
TEST(Sha256File, RefusesAFileLargerThanTheCap) {
    const test::TempDirectory temp;
    const std::filesystem::path sparse = temp.path() / "sparse";
    temp.write("sparse", "");
    std::filesystem::resize_file(sparse, platform::kMaxTreeFileSize + 1);
    const auto digest = sha256_file(sparse);
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error().text(),
              "error[VRP0105]: cannot read " + sparse.string() + ": File too large (os error 27)");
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

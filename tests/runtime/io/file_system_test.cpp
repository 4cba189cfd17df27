// The file-system primitives on a temporary directory: metadata, directories, links,
// renames, temporary files, and the errors that name their path.

#include "runtime/io/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "runtime/io/file_handle.h"
#include "runtime/io/time_values.h"
#include "runtime/values/array.h"
#include "runtime/values/nat_int.h"
#include "tests/helpers/scoped_env.h"
#include "tests/helpers/temp_directory.h"
#include "tests/runtime/io/io_test_support.h"

namespace vorpa::runtime {
namespace {

using test::expect_ok;
using test::ExportCall;
using test::failure_call;
using test::ok_value;
using test::text;
using test::text_of;

// Metadata's scalar area begins after its two object fields, the access and modification times, so
// on a 64-bit build the scalars start at byte offset 16.
constexpr size_t kScalars = 2 * sizeof(vorpa_obj);

class FileSystem : public testing::Test {
  protected:
    void SetUp() override { test::register_stub_exports(); }

    // Runs a primitive on the path String of `path` and releases the String.
    template <class Primitive>
    vorpa_obj on(const std::string& path, Primitive primitive) {
        vorpa_obj s = text(path);
        vorpa_obj result = primitive(s);
        vorpa_dec(s);
        return result;
    }

    // Absolute path of name inside the test's temporary directory.
    std::string at(const char* name) const { return (dir_.path() / name).string(); }

    test::TempDirectory dir_;
};

TEST_F(FileSystem, MetadataKindsSizesAndTimes) {
    dir_.write("file", "12345");
    ASSERT_EQ(::symlink("file", at("link").c_str()), 0);
    // utimensat takes the access time first and the modification time second, giving different
    // seconds and nanoseconds to check in each field.
    struct timespec times[2] = {{1000, 5}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("file").c_str(), times, 0), 0);

    const struct {
        const char* name;
        bool follow;
        uint8_t kind;
    } cases[] = {{"file", true, 1}, {"link", true, 1}, {"link", false, 2}, {".", true, 0}};
    for (const auto& c : cases) {
        vorpa_obj metadata = ok_value(on(at(c.name), [&](vorpa_obj p) {
            return c.follow ? vorpa_lean_io_metadata(p) : vorpa_lean_io_symlink_metadata(p);
        }));
        // The kind byte follows two 64-bit scalars, the first holding the size (5 bytes of
        // "12345") and the second expected to be 1.
        EXPECT_EQ(vorpa_ctor_get_uint8(metadata, kScalars + 16), c.kind) << c.name;
        if (c.kind == 1) {
            EXPECT_EQ(vorpa_ctor_get_uint64(metadata, kScalars), 5u);
            EXPECT_EQ(vorpa_ctor_get_uint64(metadata, kScalars + 8), 1u);
            vorpa_obj accessed = vorpa_ctor_get(metadata, 0);
            vorpa_obj modified = vorpa_ctor_get(metadata, 1);
            // Each time object holds its seconds as an Int in field 0 and its nanoseconds as a
            // uint32 right after that one object field.
            EXPECT_EQ(int_scalar_value(vorpa_ctor_get(accessed, 0)), 1000);
            EXPECT_EQ(vorpa_ctor_get_uint32(accessed, sizeof(vorpa_obj)), 5u);
            EXPECT_EQ(int_scalar_value(vorpa_ctor_get(modified, 0)), 1700000000);
            EXPECT_EQ(vorpa_ctor_get_uint32(modified, sizeof(vorpa_obj)), 123456789u);
        }
        vorpa_dec(metadata);
    }
}

// A path with a NUL gives the same invalid-argument failure, with errno 22 and the full path, from
// each of these four primitives.
TEST_F(FileSystem, PathsWithNulAreRefusedBeforeAnyCall) {
    const std::string path("a\0b", 3);
    test::stub_export_calls().clear();
    const ExportCall expected{"lean_mk_io_error_invalid_argument_file", 22,
                              "string contains NUL bytes", path};
    EXPECT_EQ(failure_call(on(path, vorpa_lean_io_metadata)), expected);
    EXPECT_EQ(failure_call(on(path, vorpa_lean_io_create_dir)), expected);
    EXPECT_EQ(failure_call(on(path, vorpa_lean_io_remove_file)), expected);
    EXPECT_EQ(failure_call(on(path, vorpa_lean_io_read_dir)), expected);
}

TEST_F(FileSystem, FailuresNameThePath) {
    const std::string missing = at("missing");
    test::stub_export_calls().clear();
    EXPECT_EQ(failure_call(on(missing, vorpa_lean_io_metadata)),
              (ExportCall{"lean_mk_io_error_no_file_or_directory", 2, "no such file or directory",
                          missing}));
    // Creating the test directory again fails with errno 17, and removing it as a file fails; both
    // failures name the path.
    const std::string here = dir_.path().string();
    EXPECT_EQ(
        failure_call(on(here, vorpa_lean_io_create_dir)),
        (ExportCall{"lean_mk_io_error_already_exists_file", 17, "file already exists", here}));
    EXPECT_EQ(failure_call(on(here, vorpa_lean_io_remove_file)).file, here);
    vorpa_obj path = text(missing);
    EXPECT_EQ(failure_call(vorpa_lean_io_realpath(path)).file, missing);
}

TEST_F(FileSystem, DirectoriesAreMadeListedAndRemoved) {
    expect_ok(on(at("d"), vorpa_lean_io_create_dir));
    dir_.write("d/x", "");
    dir_.write("d/y", "");
    // Each entry carries the directory path as given in field 0 and the bare name in field 1; the
    // set makes the check independent of listing order.
    vorpa_obj entries = ok_value(on(at("d"), vorpa_lean_io_read_dir));
    std::set<std::string> names;
    for (vorpa_obj entry : array_elements(entries)) {
        EXPECT_EQ(text_of(vorpa_ctor_get(entry, 0)), at("d"));
        names.insert(text_of(vorpa_ctor_get(entry, 1)));
    }
    vorpa_dec(entries);
    EXPECT_EQ(names, (std::set<std::string>{"x", "y"}));
    test::stub_export_calls().clear();
    // A non-empty directory cannot be removed and fails as unsatisfied constraints; once both
    // files are gone, the removal succeeds.
    EXPECT_EQ(failure_call(on(at("d"), vorpa_lean_io_remove_dir)).symbol,
              "lean_mk_io_error_unsatisfied_constraints");
    expect_ok(on(at("d/x"), vorpa_lean_io_remove_file));
    expect_ok(on(at("d/y"), vorpa_lean_io_remove_file));
    expect_ok(on(at("d"), vorpa_lean_io_remove_dir));
    EXPECT_FALSE(std::filesystem::exists(at("d")));
}

TEST_F(FileSystem, RenamesLinksModesAndRealPaths) {
    dir_.write("a", "data");
    vorpa_obj a = text(at("a"));
    vorpa_obj b = text(at("b"));
    vorpa_obj c = text(at("c"));
    expect_ok(vorpa_lean_io_rename(a, b));
    expect_ok(vorpa_lean_io_hard_link(b, c));
    struct stat info;
    ASSERT_EQ(::stat(at("c").c_str(), &info), 0);
    // The hard link makes b and c one inode, so the link count is 2 and the chmod through c shows
    // up when b is checked.
    EXPECT_EQ(info.st_nlink, 2u);
    expect_ok(vorpa_lean_chmod(c, 0640));
    ASSERT_EQ(::stat(at("b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    test::stub_export_calls().clear();
    // a was renamed away, so renaming it again fails and names the source path, not the
    // destination.
    EXPECT_EQ(failure_call(vorpa_lean_io_rename(a, c)).file, at("a"));
    vorpa_dec(a);
    vorpa_dec(b);
    vorpa_dec(c);

    // realpath drops the "./" step, leaving the plain path of b.
    vorpa_obj real = ok_value(vorpa_lean_io_realpath(text(at("./b"))));
    EXPECT_EQ(text_of(real), at("b"));
    vorpa_dec(real);
}

TEST_F(FileSystem, TheAppPathIsThisProgram) {
    vorpa_obj path = ok_value(vorpa_lean_io_app_path());
    // The application path must match the target of /proc/self/exe.
    EXPECT_EQ(text_of(path), std::filesystem::read_symlink("/proc/self/exe").string());
    vorpa_dec(path);
}

TEST_F(FileSystem, TemporaryNamesFollowTheTemplate) {
    test::ScopedEnv env;
    const struct {
        std::optional<std::string> tmpdir;
        std::string directory;
    } cases[] = {{dir_.path().string(), dir_.path().string()},
                 {dir_.path().string() + "/", dir_.path().string()},
                 {std::string(), "/tmp"},
                 {std::nullopt, "/tmp"},
                 {"/", ""}};
    // One trailing slash is dropped, an empty or unset TMPDIR falls back to /tmp, and "/" becomes
    // "" so the template is "/tmp.XXXXXXXX".
    for (const auto& c : cases) {
        if (c.tmpdir) {
            env.set("TMPDIR", *c.tmpdir);
        } else {
            env.unset("TMPDIR");
        }
        EXPECT_EQ(temp_template(), c.directory + "/tmp.XXXXXXXX");
    }
    // The first two X of the template stay literal and only the last six are replaced by letters
    // or digits; at least 46 of 50 draws must differ.
    const std::regex name("^/x/tmp\\.XX[A-Za-z0-9]{6}$");
    std::set<std::string> drawn;
    for (int i = 0; i < 50; ++i) {
        const std::string one = random_temp_name("/x/tmp.XXXXXXXX");
        EXPECT_TRUE(std::regex_match(one, name)) << one;
        drawn.insert(one);
    }
    EXPECT_GT(drawn.size(), 45u);
}

TEST_F(FileSystem, TemporaryFilesAndDirectoriesAreNewAndPrivate) {
    test::ScopedEnv env;
    env.set("TMPDIR", dir_.path().string());
    std::string pattern = dir_.path().string();
    // The dot is escaped, and regex_match must match the whole name.
    pattern.append("/tmp\\.XX[A-Za-z0-9]{6}");
    const std::regex name(pattern);

    // The pair holds the handle in field 0 and the path in field 1; the file is readable and
    // writable by its owner alone.
    vorpa_obj pair = ok_value(vorpa_lean_io_create_tempfile());
    const std::string file = text_of(vorpa_ctor_get(pair, 1));
    EXPECT_TRUE(std::regex_match(file, name)) << file;
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    vorpa_obj handle = vorpa_ctor_get(pair, 0);
    vorpa_obj bytes = test::byte_array("temp");
    expect_ok(vorpa_lean_io_prim_handle_write(handle, bytes));
    vorpa_dec(bytes);
    expect_ok(vorpa_lean_io_prim_handle_rewind(handle));
    vorpa_obj back = ok_value(vorpa_lean_io_prim_handle_read(handle, 10));
    EXPECT_EQ(test::bytes_of(back), "temp");
    vorpa_dec(back);
    vorpa_dec(pair);

    vorpa_obj made = ok_value(vorpa_lean_io_create_tempdir());
    const std::string directory = text_of(made);
    vorpa_dec(made);
    EXPECT_TRUE(std::regex_match(directory, name)) << directory;
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // A temporary directory is created with mode 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(FileSystem, CreationFailuresNameTheAttempt) {
    test::ScopedEnv env;
    env.set("TMPDIR", at("missing"));
    test::stub_export_calls().clear();
    const ExportCall call = failure_call(vorpa_lean_io_create_tempdir());
    EXPECT_EQ(call.symbol, "lean_mk_io_error_no_file_or_directory");
    // The random suffix cannot be predicted, so the check only asks that the reported name start
    // with the template prefix under the missing directory.
    EXPECT_EQ(call.file->rfind(at("missing") + "/tmp.XX", 0), 0u);
}

// Cases show file times counting 100-nanosecond units: 1 gives 100 ns, and 116444736000000000 is
// Unix second 0. One unit less floors to second -1 with 999999900 ns. UINT64_MAX splits into
// 1844674407370 s and 9551615 units, which is 955161500 ns.
TEST(FileTimes, FileTimesSplitIntoUnixSecondsAndNanoseconds) {
    const struct {
        uint64_t filetime;
        int64_t seconds;
        uint32_t nanoseconds;
    } cases[] = {
        {0, -11644473600, 0},
        {116444736000000000, 0, 0},
        {116444736000000001, 0, 100},
        {116444735999999999, -1, 999999900},
        {UINT64_MAX, 1844674407370 - 11644473600, 955161500},
    };
    for (const auto& c : cases) {
        const UnixTime t = unix_time_from_filetime(c.filetime);
        EXPECT_EQ(t.seconds, c.seconds) << c.filetime;
        EXPECT_EQ(t.nanoseconds, c.nanoseconds) << c.filetime;
    }
}

TEST(FileTimes, SecondsBeyond32BitsAreBignums) {
    // -11644473600 does not fit in 32 bits, so the seconds field becomes a negative bignum whose
    // single digit is the magnitude, while INT32_MIN is still a scalar.
    vorpa_obj early = mk_system_time(-11644473600, 0);
    vorpa_obj seconds = vorpa_ctor_get(early, 0);
    ASSERT_FALSE(vorpa_is_scalar(seconds));
    BigInt value = int_to_bigint(seconds);
    EXPECT_EQ(value.sign, BigSign::Negative);
    EXPECT_EQ(bigint_digits(value)[0], 11644473600u);
    free_bigint(value);
    vorpa_dec(early);
    vorpa_obj edge = int_from_i64(INT32_MIN);
    EXPECT_TRUE(vorpa_is_scalar(edge));
    EXPECT_EQ(int_scalar_value(edge), INT32_MIN);
}

}  // namespace
}  // namespace vorpa::runtime

// IO errors as the program's exported constructors receive them: which constructor, which
// error number, which message and which file name.

#include "runtime/io/io_result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "runtime/io/platform_services.h"
#include "runtime/values/string.h"
#include "tests/runtime/io/io_test_support.h"
#include "tests/runtime/stub_exports.h"

namespace vorpa::runtime {
namespace {

using test::ExportCall;
using test::stub_export_calls;

using vorpa::test::string_of;

class IoErrors : public testing::Test {
  protected:
    void SetUp() override { test::register_stub_exports(); }
    void TearDown() override { vorpa_dec(file_); }

    // The one constructor call that `make` (given the file name) causes; the error it made
    // is released.
    template <typename Make>
    ExportCall only_call(Make make) {
        // Clearing first ensures that the count and the returned call come from make alone; the rc
        // check shows the constructors leave the caller's reference to file_ untouched.
        stub_export_calls().clear();
        vorpa_dec(make(file_));
        EXPECT_EQ(stub_export_calls().size(), 1u);
        EXPECT_EQ(vorpa_get_rc(file_), 1) << "the file name's count is unchanged";
        return stub_export_calls().empty() ? ExportCall{} : stub_export_calls().back();
    }

    vorpa_obj file_ = string_of("/tmp/x");
};

// Expected text for a code with no known message; the number shown is the code passed to the text
// lookup.
std::string unknown(int code) {
    return "Unknown system error " + std::to_string(code);
}

// For each code the reported number is its negation. with_file selects the file-carrying
// constructor only where one exists: no_file_or_directory always takes a file, "" when none is
// given. Other, hardware and unsupported errors never carry one, and codes without a message get
// the unknown text.
TEST_F(IoErrors, ConstructorNumberMessageAndFile) {
    const std::string file = "/tmp/x";
    const struct {
        int32_t code;
        bool with_file;
        ExportCall call;
    } cases[] = {
        {-4058,
         true,
         {"lean_mk_io_error_no_file_or_directory", 4058, "no such file or directory", file}},
        {-4058,
         false,
         {"lean_mk_io_error_no_file_or_directory", 4058, "no such file or directory", ""}},
        {-4072, false, {"lean_mk_io_error_interrupted", 4072, "interrupted system call", ""}},
        {-4075, false, {"lean_mk_io_error_already_exists", 4075, "file already exists", {}}},
        {-4075, true, {"lean_mk_io_error_already_exists_file", 4075, "file already exists", file}},
        {-4095, true, {"lean_mk_io_error_other_error", 4095, "end of file", {}}},
        {-3008, false, {"lean_mk_io_error_other_error", 3008, "unknown node or service", {}}},
        {-4087, false, {"lean_mk_io_error_other_error", 4087, unknown(-4087), {}}},
        {-3012, false, {"lean_mk_io_error_other_error", 3012, unknown(-3012), {}}},
        {-4070, true, {"lean_mk_io_error_hardware_fault", 4070, "i/o error", {}}},
        {-4022, true, {"lean_mk_io_error_invalid_argument_file", 4022, "exec format error", file}},
        {-4049,
         true,
         {"lean_mk_io_error_unsupported_operation", 4049, "operation not supported on socket", {}}},
        {-4080, false, {"lean_mk_io_error_other_error", 4080, "invalid Unicode character", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(only_call([&](vorpa_obj f) { return io_error_from_uv(c.code, c.with_file, f); }),
                  c.call);
    }
}

TEST_F(IoErrors, FromErrnoKeepsTheErrnoAsNumber) {
    // From errno the number is the errno itself, 2, not a negation; an unmapped 103 becomes an
    // other error whose text is looked up as -103, and 0 gives the unknown text for 0.
    EXPECT_EQ(only_call([](vorpa_obj f) { return io_error_from_errno(2, true, f); }),
              (ExportCall{"lean_mk_io_error_no_file_or_directory", 2, "no such file or directory",
                          "/tmp/x"}));
    EXPECT_EQ(only_call([](vorpa_obj f) { return io_error_from_errno(103, true, f); }),
              (ExportCall{"lean_mk_io_error_other_error", 103, unknown(-103), {}}));
    EXPECT_EQ(only_call([](vorpa_obj f) { return io_error_from_errno(0, false, f); }),
              (ExportCall{"lean_mk_io_error_other_error", 0, unknown(0), {}}));
}

TEST_F(IoErrors, UnknownTextsAreMadeOnce) {
    const char* first = uv_error_text(-4087);
    EXPECT_EQ(std::string(first), unknown(-4087));
    // A second lookup returns the same pointer, so an unknown text is built once and then reused;
    // a positive code also gets the unknown text.
    EXPECT_EQ(uv_error_text(-4087), first);
    EXPECT_EQ(std::string(uv_error_text(7)), unknown(7));
}

TEST_F(IoErrors, WindowsErrorsThroughTheCRuntimeErrno) {
    // errno_from_windows_error gives 8 for 195 and 17 for 183, and those errno values then pick
    // the constructors shown.
    EXPECT_EQ(errno_from_windows_error(195), 8);
    EXPECT_EQ(only_call([](vorpa_obj f) {
                  return io_error_from_errno(errno_from_windows_error(195), false, f);
              }),
              (ExportCall{"lean_mk_io_error_invalid_argument", 8, "exec format error", {}}));
    EXPECT_EQ(
        only_call([](vorpa_obj f) {
            return io_error_from_errno(errno_from_windows_error(183), true, f);
        }),
        (ExportCall{"lean_mk_io_error_already_exists_file", 17, "file already exists", "/tmp/x"}));
}

TEST_F(IoErrors, OsErrorResults) {
    vorpa_obj result = os_error_result(SysError::from_os(ENOENT), true, file_);
    EXPECT_EQ(vorpa_ptr_tag(result), 1);
    // On this route ENOENT is reported with number 4058, while the errno route below reports
    // ENOTEMPTY as 41.
    EXPECT_EQ(stub_export_calls().back(), (ExportCall{"lean_mk_io_error_no_file_or_directory", 4058,
                                                      "no such file or directory", "/tmp/x"}));
    vorpa_dec(result);

    result = os_error_result_by_errno(SysError::from_os(ENOTEMPTY), false, file_);
    EXPECT_EQ(
        stub_export_calls().back(),
        (ExportCall{"lean_mk_io_error_unsatisfied_constraints", 41, "directory not empty", {}}));
    vorpa_dec(result);

    EXPECT_EQ(os_code_text(SysError::from_os(5)), "5");
    // os_code_text prints the code as an unsigned 32-bit value, so -1 becomes 4294967295; a user
    // error carries only that text.
    EXPECT_EQ(os_code_text(SysError::from_os(-1)), "4294967295");
    result = io_result_os_code_user_error(SysError::from_os(5));
    EXPECT_EQ(stub_export_calls().back(), (ExportCall{"lean_mk_io_user_error", {}, "5", {}}));
    vorpa_dec(result);
}

TEST_F(IoErrors, CommonResults) {
    vorpa_obj result = io_result_invalid_argument("bad mode");
    EXPECT_EQ(vorpa_ptr_tag(result), 1);
    EXPECT_EQ(stub_export_calls().back(),
              (ExportCall{"lean_mk_io_error_invalid_argument", 22, "bad mode", {}}));
    vorpa_dec(result);

    result = io_result_user_error("no");
    EXPECT_EQ(stub_export_calls().back(), (ExportCall{"lean_mk_io_user_error", {}, "no", {}}));
    vorpa_dec(result);

    result = io_result_nul_path(file_);
    EXPECT_EQ(stub_export_calls().back(), (ExportCall{"lean_mk_io_error_invalid_argument_file", 22,
                                                      "string contains NUL bytes", "/tmp/x"}));
    vorpa_dec(result);
    // Building the NUL-path error leaves the caller's reference to file_ untouched.
    EXPECT_EQ(vorpa_get_rc(file_), 1);

    result = io_result_ok_unit();
    // A success has tag 0 and holds the boxed unit 0 in field 0.
    EXPECT_EQ(vorpa_ptr_tag(result), 0);
    EXPECT_EQ(vorpa_ctor_get(result, 0), vorpa_box(0));
    vorpa_dec(result);
}

TEST(IoErrorsDeathTest, ErrorsWithoutAnOsCode) {
    // An error with no OS code cannot be mapped, so the runtime exits with code 1 after this exact
    // panic line.
    EXPECT_EXIT(os_error_result(SysError{SysError::Kind::invalid_data, 0, "bad address"}, false,
                                vorpa_box(0)),
                testing::ExitedWithCode(1),
                "^INTERNAL PANIC: I/O error without an OS error code: bad address\n$");
}

TEST(IoErrorsDeathTest, ConstructorsMustBeRegistered) {
    // The threadsafe style re-runs the test binary for the child, so stubs registered by earlier
    // tests are absent and the missing constructor is reported.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(io_error_from_uv(-4075, false, vorpa_box(0)), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: the Lean definition exported as "
                "`lean_mk_io_error_already_exists` is not part of the compiled program\n$");
}

}  // namespace
}  // namespace vorpa::runtime

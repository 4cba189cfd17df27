// Lean-level panics: what is reported, where it goes, and whether the program goes on.

#include "runtime/io/lean_panic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "runtime/values/string.h"
#include "tests/helpers/scoped_env.h"
#include "tests/runtime/io/io_test_support.h"
#include "tests/runtime/stub_exports.h"

namespace vorpa::runtime {
namespace {

using test::ExportCall;
using test::stub_export_calls;
using testing::ElementsAre;

using vorpa::test::string_of;

// Each recorded stub call must be lean_io_eprintln, so any other export a panic reaches fails the
// test; the messages come back in call order.
std::vector<std::string> printed_lines() {
    std::vector<std::string> lines;
    for (const ExportCall& call : stub_export_calls()) {
        EXPECT_EQ(call.symbol, "lean_io_eprintln");
        lines.push_back(call.message);
    }
    return lines;
}

class LeanPanic : public testing::Test {
  protected:
    void SetUp() override {
        // The threadsafe style runs each EXPECT_EXIT in a fresh execution of the test binary.
        testing::FLAGS_gtest_death_test_style = "threadsafe";
        // Both variables are unset so every test starts from the defaults and sets only what it
        // needs.
        env_.unset("LEAN_ABORT_ON_PANIC").unset("LEAN_BACKTRACE");
        test::register_stub_exports();
    }
    // Restores the two switches some tests flip, so later tests print messages and do not exit.
    void TearDown() override {
        set_panic_messages(true);
        set_exit_on_panic(false);
    }

    test::ScopedEnv env_;
};

TEST_F(LeanPanic, ReportsMessageAndBacktraceThenReturnsTheDefault) {
    vorpa_obj fallback = string_of("fallback");
    vorpa_obj result = vorpa_lean_panic_fn_borrowed(fallback, string_of("PANIC at f: boom"));
    // The default is borrowed and the result owned: one reference more.
    EXPECT_EQ(result, fallback);
    // Two references: the caller's own and the one the result holds.
    EXPECT_EQ(vorpa_get_rc(fallback), 2);
    vorpa_dec(result);
    vorpa_dec(fallback);

    const std::vector<std::string> lines = printed_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "PANIC at f: boom");
    EXPECT_EQ(lines[1], "backtrace:");
    // Every line after "backtrace:" is a frame and must be non-empty.
    for (size_t i = 2; i < lines.size(); ++i)
        EXPECT_FALSE(lines[i].empty());
}

TEST_F(LeanPanic, BacktraceUnlessSettingIsExactlyZero) {
    // Only the exact text "0" turns the backtrace off; "00", "no", an empty value and " 0" with a
    // leading space all keep it.
    const struct {
        const char* setting;
        bool backtrace;
    } cases[] = {{"0", false}, {"00", true}, {"no", true}, {"", true}, {" 0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        env_.set("LEAN_BACKTRACE", c.setting);
        // Cleared per case so printed_lines sees only this case's report.
        stub_export_calls().clear();
        raise_lean_panic("boom");
        const std::vector<std::string> lines = printed_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "boom");
        // A backtrace shows up as any line beyond the message itself.
        EXPECT_EQ(lines.size() > 1, c.backtrace);
    }
}

TEST_F(LeanPanic, NothingPrintedWhenMessagesAreOff) {
    set_panic_messages(false);
    raise_lean_panic("boom");
    EXPECT_TRUE(stub_export_calls().empty());
}

TEST_F(LeanPanic, ArrayPanicsKeepTheArrayAndReleaseTheValue) {
    env_.set("LEAN_BACKTRACE", "0");
    vorpa_obj array = string_of("stands in for an array");
    vorpa_obj value = string_of("value");
    // value gets an extra reference; its count returning to 1 shows array_set_panic released one,
    // while the array comes back as the same object with its count still 1.
    vorpa_inc(value);
    EXPECT_EQ(array_set_panic(array, value), array);
    EXPECT_EQ(vorpa_get_rc(array), 1);
    EXPECT_EQ(vorpa_get_rc(value), 1);
    // A boxed scalar has nothing to release, and array_get_panic hands back the default it is
    // given.
    EXPECT_EQ(array_set_panic(array, vorpa_box(7)), array);
    EXPECT_EQ(array_get_panic(vorpa_box(3)), vorpa_box(3));
    // Three panics, one line each, since LEAN_BACKTRACE is 0.
    EXPECT_THAT(printed_lines(),
                ElementsAre("Error: index out of bounds", "Error: index out of bounds",
                            "Error: index out of bounds"));
    vorpa_dec(value);
    vorpa_dec(array);
}

TEST_F(LeanPanic, ExitOnPanicWritesStraightToStandardErrorAndExits) {
    set_exit_on_panic(true);
    env_.set("LEAN_BACKTRACE", "0");
    EXPECT_EXIT(raise_lean_panic("boom"), testing::ExitedWithCode(1), "^boom\n$");
    env_.unset("LEAN_BACKTRACE");
    // With LEAN_BACKTRACE unset, frames follow "backtrace:" on standard error.
    EXPECT_EXIT(raise_lean_panic("boom"), testing::ExitedWithCode(1), "^boom\nbacktrace:\n.+");
    set_panic_messages(false);
    // With messages off the process still exits with 1, but nothing is written.
    EXPECT_EXIT(raise_lean_panic("boom"), testing::ExitedWithCode(1), "^$");
}

TEST_F(LeanPanic, AbortsWhenAskedEvenByAnEmptySetting) {
    // An empty value still counts as set: the report is printed, then the process ends by SIGABRT.
    env_.set("LEAN_ABORT_ON_PANIC", "").set("LEAN_BACKTRACE", "0");
    EXPECT_EXIT(vorpa_lean_panic_fn_borrowed(vorpa_box(0), string_of("boom")),
                testing::KilledBySignal(SIGABRT), "^boom\n$");
}

TEST_F(LeanPanic, ReportGoesThroughTheProgramWhileItContinues) {
    env_.set("LEAN_BACKTRACE", "0");
    // Without exit on panic raise_lean_panic returns, so exit(0) is reached; the report reaches
    // standard error through the registered eprintln, prefixed "program: ".
    EXPECT_EXIT(
        {
            raise_lean_panic("boom");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^program: boom\n$");
}

// No fixture here: executing sorry ends the process with status 1 and an internal panic.
TEST(LeanPanicDeathTest, SorryIsAnInternalPanic) {
    EXPECT_EXIT(vorpa_lean_sorry(0), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: executed 'sorry'\n$");
}

TEST(LeanPanicDeathTest, PrintingWithoutTheProgramsEprintlnIsAnInternalPanic) {
    // No fixture, so no stub exports are registered and the death test style must be set here.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(raise_lean_panic("boom"), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: the Lean definition exported as `lean_io_eprintln` is not part "
                "of the compiled program\n$");
}

TEST(PanicReportLines, SplitAtNewlines) {
    // Only "\n" and "\r\n" end a line; a lone "\r" stays inside it. A final terminator adds no
    // empty line, so "a\n" is one line but "\n" is one empty line, and "" is none.
    const struct {
        std::string_view text;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"", {}},
        {"a\n", {"a"}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {"a\rb\r", {"a\rb\r"}},
        {"a\r", {"a\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(report_lines(c.text), c.lines);
    }
}

}  // namespace
}  // namespace vorpa::runtime

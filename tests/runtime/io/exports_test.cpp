// The Lean definitions the runtime calls: registration by symbol, the calls through the
// slots, and the report of an uncaught exception.

#include "runtime/io/exports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/io/io_result.h"
#include "runtime/values/string.h"
#include "runtime/wire/runtime_exports.h"
#include "tests/runtime/io/io_test_support.h"
#include "tests/runtime/stub_exports.h"

namespace vorpa::runtime {
namespace {

using vorpa::test::string_of;

// shout drops the reference it receives and answers a fixed text, which shows which registration
// of the symbol ran.
vorpa_obj shout(vorpa_obj error) {
    vorpa_dec(error);
    return string_of("replaced");
}

TEST(Exports, SlotsFollowTheTable) {
    // Slot n must name the symbol at index n of the wire table, so the enum's order has to follow
    // that table.
    for (int slot = 0; slot < kExportSlotCount; ++slot) {
        EXPECT_EQ(export_symbol(static_cast<ExportSlot>(slot)),
                  wire::kRuntimeCalledExports[slot].symbol);
    }
    EXPECT_STREQ(export_symbol(ExportSlot::io_eprintln), "lean_io_eprintln");
    EXPECT_STREQ(export_symbol(ExportSlot::unsupported_operation),
                 "lean_mk_io_error_unsupported_operation");
}

TEST(Exports, ErrorTextsThroughTheProgram) {
    vorpa::test::register_stub_exports();
    vorpa_obj error = io_error_from_uv(-4075, false, vorpa_box(0));
    EXPECT_EQ(io_error_to_string(error), "file already exists");
    // A count of 1 after the call shows that io_error_to_string left the caller's one reference in
    // place.
    EXPECT_EQ(vorpa_get_rc(error), 1) << "borrowed";

    // A later registration of a symbol replaces the earlier one.
    vorpa_register_export("lean_io_error_to_string", reinterpret_cast<void*>(&shout));
    EXPECT_EQ(io_error_to_string(error), "replaced");
    vorpa_dec(error);
}

int flushes = 0;

void count_flush() {
    ++flushes;
    std::fputs("flushed\n", stderr);
}

TEST(Exports, UncaughtExceptionAfterTheHandlesAreFlushed) {
    vorpa::test::register_stub_exports();
    vorpa_obj result = io_result_error(io_error_from_uv(-4058, false, vorpa_box(0)));
    // The hook is set only for this call and cleared afterwards, so later tests never reach
    // count_flush. The expected text shows the flush comes before the message.
    flush_open_handles = &count_flush;
    testing::internal::CaptureStderr();
    report_uncaught_exception(result);
    const std::string err = testing::internal::GetCapturedStderr();
    flush_open_handles = nullptr;
    EXPECT_EQ(err, "flushed\nuncaught exception: no such file or directory\n");
    EXPECT_EQ(flushes, 1);
    vorpa_dec(result);
}

TEST(ExportsDeathTest, UnknownSymbol) {
    // These near misses, one character short and one character long, show that registration needs
    // an exact symbol and exits with code 1 otherwise.
    EXPECT_EXIT(vorpa_register_export("lean_io_error_to_strin", nullptr),
                testing::ExitedWithCode(1),
                "^INTERNAL PANIC: `lean_io_error_to_strin` is not an export the vorpa runtime "
                "calls\n$");
    EXPECT_EXIT(vorpa_register_export("lean_io_error_to_string_", nullptr),
                testing::ExitedWithCode(1), "`lean_io_error_to_string_` is not an export");
}

TEST(ExportsDeathTest, EmptySlot) {
    // The threadsafe style re-executes the test binary for just this test. The child therefore
    // starts with no exports registered by the earlier tests, and the slot is empty.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(io_error_to_string(vorpa_box(0)), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: the Lean definition exported as `lean_io_error_to_string` is "
                "not part of the compiled program\n$");
}

}  // namespace
}  // namespace vorpa::runtime

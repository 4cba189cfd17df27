// Time zones against ICU's zone data: transitions, fixed-offset zones, the rules in force
// now, the failures of each step, and the system's default zone.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/values/nat_int.h"
#include "tests/runtime/io/io_test_support.h"

namespace vorpa::runtime {
namespace {

using test::ExportCall;
using test::failure_call;
using test::ok_value;
using test::text;
using test::text_of;

// Holds the four fields of a zone's rules as the runtime reports them: the offset from UTC in
// seconds (for example -18000 for EST, five hours west), the long name, the abbreviation and the
// daylight-saving flag byte.
struct ZoneRules {
    int32_t offset;
    std::string name;
    std::string abbreviation;
    uint8_t dst;

    bool operator==(const ZoneRules& o) const {
        return offset == o.offset && name == o.name && abbreviation == o.abbreviation &&
               dst == o.dst;
    }
};

// Reads fields 0 to 2 as objects and the flag from the scalar area that starts right after the
// three object fields, hence the byte offset 3 * sizeof(vorpa_obj); `rules` is only read, not
// released.
ZoneRules rules_of(vorpa_obj rules) {
    return {int_scalar_value(vorpa_ctor_get(rules, 0)), text_of(vorpa_ctor_get(rules, 1)),
            text_of(vorpa_ctor_get(rules, 2)), vorpa_ctor_get_uint8(rules, 3 * sizeof(vorpa_obj))};
}

// The primitive gets the time as an unsigned word, so a negative time arrives wrapped; the id
// stays the caller's and is released here once the call has returned.
vorpa_obj next_transition(const std::string& zone, int64_t time, bool use_now) {
    vorpa_obj id = text(zone);
    vorpa_obj result =
        vorpa_lean_windows_get_next_transition(id, static_cast<uint64_t>(time), use_now);
    vorpa_dec(id);
    return result;
}

class TimeZones : public testing::Test {
  protected:
    // The stubs are registered before every test so that a failing call builds its error through
    // the recording stubs.
    void SetUp() override { test::register_stub_exports(); }
};

TEST_F(TimeZones, TheNextTransitionAndTheRulesAtTheRequestedTime) {
    const struct {
        const char* zone;
        int64_t time;
        int64_t transition;
        ZoneRules rules;
    } cases[] = {
        {"America/New_York", 1609459200, 1615705200, {-18000, "Eastern Standard Time", "EST", 0}},
        {"America/New_York", 1625097600, 1636264800, {-14400, "Eastern Daylight Time", "EDT", 1}},
        {"Europe/Berlin",
         1609459200,
         1616893200,
         {3600, "Central European Standard Time", "GMT+1", 0}},
    };
    // Each answer is an Option in an ok result: tag 1 is some, holding a pair of the next
    // transition and the rules in force at the requested time, so New York at 1609459200 gives
    // 1615705200 with EST rules.
    for (const auto& c : cases) {
        vorpa_obj some = ok_value(next_transition(c.zone, c.time, false));
        ASSERT_EQ(vorpa_ptr_tag(some), 1u) << c.zone;
        vorpa_obj pair = vorpa_ctor_get(some, 0);
        EXPECT_EQ(static_cast<int64_t>(vorpa_unbox_uint64(vorpa_ctor_get(pair, 0))), c.transition);
        EXPECT_EQ(rules_of(vorpa_ctor_get(pair, 1)), c.rules) << c.zone << " " << c.time;
        // `some` owns the pair, so one release after both reads is enough.
        vorpa_dec(some);
    }
}

TEST_F(TimeZones, AFixedOffsetZoneHasNoTransitionUnlessAskedForNow) {
    // With use_now false a fixed-offset zone answers none (unit); with use_now true it answers
    // some with transition 0 and the current rules, and Etc/GMT+1 lies one hour west of UTC, hence
    // -3600.
    EXPECT_EQ(ok_value(next_transition("Etc/GMT+1", 1609459200, false)), vorpa_box(0));
    vorpa_obj some = ok_value(next_transition("Etc/GMT+1", 1609459200, true));
    ASSERT_EQ(vorpa_ptr_tag(some), 1u);
    vorpa_obj pair = vorpa_ctor_get(some, 0);
    EXPECT_EQ(vorpa_unbox_uint64(vorpa_ctor_get(pair, 0)), 0u);
    const ZoneRules rules = rules_of(vorpa_ctor_get(pair, 1));
    EXPECT_EQ(rules.offset, -3600);
    EXPECT_EQ(rules.dst, 0);
    vorpa_dec(some);
}

TEST_F(TimeZones, IdentifiersThatCannotBeReadFail) {
    test::stub_export_calls().clear();
    const ExportCall expected{"lean_mk_io_error_invalid_argument", 22, "failed to read identifier",
                              std::nullopt};
    // A byte that is not valid UTF-8 and an identifier of 256 units both fail with the same
    // invalid-argument call.
    EXPECT_EQ(failure_call(next_transition("Europe/\xff", 0, false)), expected);
    EXPECT_EQ(failure_call(next_transition(std::string(256, 'A'), 0, false)), expected);
    // 255 units and the terminating zero fit: ICU then answers for an unknown zone.
    vorpa_dec(ok_value(next_transition(std::string(255, 'A'), 0, true)));
}

// ICU reads the default zone once per process, so the check runs in a fresh one.
TEST_F(TimeZones, TheSystemsZoneIdComesFromTz) {
    // The threadsafe style runs the child as a new execution of the test binary, so TZ is set
    // there before its first zone lookup; the child exits with 0 only on a match, and its stderr
    // line must match too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("TZ", "Asia/Tokyo", 1);
            test::register_stub_exports();
            vorpa_obj id = ok_value(vorpa_lean_get_windows_local_timezone_id_at(1609459200));
            const std::string got = text_of(id);
            vorpa_dec(id);
            std::fprintf(stderr, "local zone: %s\n", got.c_str());
            std::exit(got == "Asia/Tokyo" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "local zone: Asia/Tokyo");
}

}  // namespace
}  // namespace vorpa::runtime

// Time zones, answered by ICU's calendar: the rules of a named zone at its next transition,
// and the id of the system's default zone. Every ICU failure is an invalidArgument error
// naming the step that failed.

#include <unicode/ucal.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "runtime/core/object.h"
#include "runtime/io/io_result.h"
#include "runtime/io/time_values.h"
#include "runtime/values/string.h"

using namespace vorpa::runtime;

namespace {

// Buffer sizes in UTF-16 units for zone ids and display names, and in bytes for their UTF-8 forms;
// an id must leave room for its terminating zero.
constexpr int32_t kIdUnits = 256;
constexpr int32_t kNameUnits = 32;
constexpr int32_t kUtf8Bytes = 256;
// Display names are always requested in this locale.
constexpr char kDisplayLocale[] = "en_US";

// Lets a Calendar close its ICU calendar on every return path, including each early error return.
struct CalendarCloser {
    void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};
using Calendar = std::unique_ptr<UCalendar, CalendarCloser>;

// Warnings (negative codes) count as success.
bool failed(UErrorCode status) {
    return U_FAILURE(status);
}

// The seconds of an ICU instant, rounded up; NaN gives 0, values out of range the nearest
// limit.
int64_t seconds_rounded_up(UDate milliseconds) {
    // Dividing before ceil rounds the seconds up: -1500 ms gives -1 and 1001 ms gives 2. The upper
    // literal becomes 2^63 as a double, so any value the cast could not hold is clamped first.
    const double seconds = std::ceil(milliseconds / 1000.0);
    if (std::isnan(seconds)) return 0;
    if (seconds >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (seconds <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(seconds);
}

// A display name of the calendar's zone as a String, or nothing on failure; then
// `conversion_failed` tells whether ICU's name or its UTF-8 form failed.
std::optional<vorpa_obj> display_name(UCalendar* calendar, UCalendarDisplayNameType kind,
                                      bool& conversion_failed) {
    UChar name[kNameUnits];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t units =
        ucal_getTimeZoneDisplayName(calendar, kind, kDisplayLocale, name, kNameUnits, &status);
    // Cleared first, so a failure of ICU's own lookup leaves it false.
    conversion_failed = false;
    if (failed(status)) return std::nullopt;
    char utf8[kUtf8Bytes];
    int32_t bytes = 0;
    // The status carries on from the lookup, which succeeded, and `units` gives the name's length,
    // so the conversion does not rely on a terminating zero.
    u_strToUTF8(utf8, kUtf8Bytes, &bytes, name, units, &status);
    if (failed(status)) {
        conversion_failed = true;
        return std::nullopt;
    }
    return mk_string_object_lossy(reinterpret_cast<const uint8_t*>(utf8),
                                  static_cast<size_t>(bytes));
}

vorpa_obj zone_rules(UCalendar* calendar, int64_t transition_seconds) {
    UErrorCode status = U_ZERO_ERROR;
    // A nonzero daylight offset at the calendar's current time picks the daylight names below and
    // sets the rules' flag.
    const int32_t dst_offset = ucal_get(calendar, UCAL_DST_OFFSET, &status);
    if (failed(status)) return io_result_invalid_argument("failed to get dst_offset");
    const bool dst = dst_offset != 0;
    bool conversion_failed = false;
    std::optional<vorpa_obj> long_name =
        display_name(calendar, dst ? UCAL_DST : UCAL_STANDARD, conversion_failed);
    if (!long_name) {
        return io_result_invalid_argument(conversion_failed ? "failed to convert DST name to UTF-8"
                                                            : "failed to timezone identifier");
    }
    std::optional<vorpa_obj> abbreviation =
        display_name(calendar, dst ? UCAL_SHORT_DST : UCAL_SHORT_STANDARD, conversion_failed);
    if (!abbreviation) {
        // Names already built are released on each later failure, so an error return leaves no
        // String behind.
        vorpa_dec(*long_name);
        return io_result_invalid_argument(conversion_failed ? "failed to get abbreviation to cstr"
                                                            : "failed to read abbreaviation");
    }
    const int32_t zone_offset = ucal_get(calendar, UCAL_ZONE_OFFSET, &status);
    if (failed(status)) {
        vorpa_dec(*long_name);
        vorpa_dec(*abbreviation);
        return io_result_invalid_argument("failed to get zone_offset");
    }
    // The rules hold three objects (offset Int, long name, abbreviation) and one scalar byte for
    // the daylight flag, placed right after the three pointers.
    vorpa_obj rules = vorpa_alloc_ctor(0, 3, 1);
    // Both ICU offsets are milliseconds; their sum is divided into seconds, truncated toward zero,
    // e.g. 3600000 + 3600000 gives 7200.
    vorpa_ctor_set(rules, 0, int_from_i64((static_cast<int64_t>(zone_offset) + dst_offset) / 1000));
    vorpa_ctor_set(rules, 1, *long_name);
    vorpa_ctor_set(rules, 2, *abbreviation);
    vorpa_ctor_set_uint8(rules, 3 * sizeof(vorpa_obj), dst ? 1 : 0);
    // Wrapped as (boxed transition seconds, rules) inside a tag 1 constructor, the some of an
    // Option, and then in a success.
    vorpa_obj pair = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(pair, 0, vorpa_box_uint64(static_cast<uint64_t>(transition_seconds)));
    vorpa_ctor_set(pair, 1, rules);
    vorpa_obj some = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(some, 0, pair);
    return io_result_ok(some);
}

}  // namespace

// some (the transition's time in seconds, the zone's rules at the requested time), or none
// when the zone has no later transition. With `use_now` the rules are today's and the time 0.
extern "C" vorpa_obj vorpa_lean_windows_get_next_transition(vorpa_obj zone_id, uint64_t time,
                                                            uint8_t use_now) {
    UChar id[kIdUnits] = {};
    int32_t units = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The stored size counts the string's terminating zero, hence the minus one; the zero-filled
    // buffer leaves a terminator after the converted id, which ucal_open reads with length -1.
    u_strFromUTF8(id, kIdUnits, &units, string_data(zone_id),
                  static_cast<int32_t>(as<StringObject>(zone_id)->size - 1), &status);
    // The id needs room for its terminating zero.
    if (failed(status) || units >= kIdUnits) {
        return io_result_invalid_argument("failed to read identifier");
    }
    // The calendar starts at the current time, which the use_now path keeps.
    Calendar calendar(ucal_open(id, -1, nullptr, UCAL_GREGORIAN, &status));
    if (failed(status)) return io_result_invalid_argument("failed to open calendar");
    int64_t transition_seconds = 0;
    if (!use_now) {
        // `time` holds seconds, while ICU takes milliseconds as a double.
        ucal_setMillis(calendar.get(), static_cast<double>(static_cast<int64_t>(time)) * 1000.0,
                       &status);
        if (failed(status)) return io_result_invalid_argument("failed to set calendar time");
        UDate transition = 0;
        // Searches from the set time for the zone's next transition; without one the answer is
        // none, the scalar 0.
        const UBool found = ucal_getTimeZoneTransitionDate(calendar.get(), UCAL_TZ_TRANSITION_NEXT,
                                                           &transition, &status);
        if (!found) return io_result_ok(vorpa_box(0));
        if (failed(status)) return io_result_invalid_argument("failed to get next transition");
        transition_seconds = seconds_rounded_up(transition);
    }
    // With use_now no transition is looked up, and the rules at the current time come with 0.
    return zone_rules(calendar.get(), transition_seconds);
}

extern "C" vorpa_obj vorpa_lean_get_windows_local_timezone_id_at(uint64_t time) {
    UErrorCode status = U_ZERO_ERROR;
    // A null zone id with length 0 opens the calendar in ICU's default zone.
    Calendar calendar(ucal_open(nullptr, 0, nullptr, UCAL_GREGORIAN, &status));
    if (failed(status)) return io_result_invalid_argument("failed to open calendar");
    ucal_setMillis(calendar.get(), static_cast<double>(static_cast<int64_t>(time)) * 1000.0,
                   &status);
    if (failed(status)) return io_result_invalid_argument("failed to set calendar time");
    UChar id[kIdUnits];
    // The returned unit count gives the id's length for the conversion below.
    const int32_t units = ucal_getTimeZoneID(calendar.get(), id, kIdUnits, &status);
    // Closed here, as the id is already copied out; the later returns have nothing to free.
    calendar.reset();
    if (failed(status)) return io_result_invalid_argument("failed to get timezone ID");
    char utf8[kUtf8Bytes];
    int32_t bytes = 0;
    u_strToUTF8(utf8, kUtf8Bytes, &bytes, id, units, &status);
    if (failed(status)) return io_result_invalid_argument("failed to convert timezone ID to UTF-8");
    return io_result_ok(
        mk_string_object_lossy(reinterpret_cast<const uint8_t*>(utf8), static_cast<size_t>(bytes)));
}

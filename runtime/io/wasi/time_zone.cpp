// Time zones on wasm32-wasip1, which has neither ICU nor a time zone database: the system's
// zone is UTC, UTC's rules are known (no transitions), and any other zone is an IO error
// saying so.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/object.h"
#include "runtime/io/io_result.h"
#include "runtime/io/time_values.h"
#include "runtime/values/string.h"

using namespace vorpa::runtime;

namespace {

constexpr std::string_view kUtc = "UTC";

bool names_utc(std::string_view id) {
    return id == "UTC" || id == "Etc/UTC" || id == "Etc/UCT" || id == "UCT" || id == "Zulu" ||
           id == "Etc/Zulu" || id == "Universal" || id == "Etc/Universal" || id == "GMT" ||
           id == "Etc/GMT";
}

vorpa_obj text_object(std::string_view text) {
    return mk_string_object_lossy(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// some (0, UTC's rules), as the rules of today: offset 0, no daylight saving time.
vorpa_obj utc_rules_now() {
    vorpa_obj rules = vorpa_alloc_ctor(0, 3, 1);
    vorpa_ctor_set(rules, 0, int_from_i64(0));
    vorpa_ctor_set(rules, 1, text_object("Coordinated Universal Time"));
    vorpa_ctor_set(rules, 2, text_object(kUtc));
    vorpa_ctor_set_uint8(rules, 3 * sizeof(vorpa_obj), 0);
    vorpa_obj pair = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(pair, 0, vorpa_box_uint64(0));
    vorpa_ctor_set(pair, 1, rules);
    vorpa_obj some = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(some, 0, pair);
    return io_result_ok(some);
}

}  // namespace

extern "C" vorpa_obj vorpa_lean_windows_get_next_transition(vorpa_obj zone_id, uint64_t,
                                                            uint8_t use_now) {
    const std::string_view id(string_data(zone_id), as<StringObject>(zone_id)->size - 1);
    if (!names_utc(id)) {
        return io_result_user_error(
            "wasm32-wasip1 has no time zone database: only UTC is known, "
            "not " +
            std::string(id));
    }
    // UTC never changes: no later transition.
    if (!use_now) return io_result_ok(vorpa_box(0));
    return utc_rules_now();
}

extern "C" vorpa_obj vorpa_lean_get_windows_local_timezone_id_at(uint64_t) {
    return io_result_ok(text_object(kUtc));
}

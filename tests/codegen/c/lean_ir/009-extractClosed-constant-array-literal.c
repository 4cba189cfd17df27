/* f = #[1], one closed term returned every time. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"

int main(void) {
    vorpa_obj first = dump__l_f();
    vorpa_obj second = dump__l_f();
    /* Both calls return the one hoisted closed term rather than building a fresh array each time. */
    CHECK(first == second);
    /* A count of zero marks it persistent, like the hoisted empty array in test 005. */
    CHECK(vorpa_get_rc(first) == 0);
    CHECK(vorpa_lean_array_size(first) == 1 && vorpa_array_cptr(first)[0] == vorpa_box(1));
    vorpa_dec(first);
    vorpa_dec(second);
    return driver_status();
}

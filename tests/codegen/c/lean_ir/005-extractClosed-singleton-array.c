/* f a = #[a], pushing onto a hoisted empty array of capacity 1. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"

int main(void) {
    vorpa_obj first = dump__l_f(vorpa_box(7));
    vorpa_obj second = dump__l_f(vorpa_box(8));
    CHECK(first != second);
    CHECK(vorpa_lean_array_size(first) == 1 && vorpa_array_cptr(first)[0] == vorpa_box(7));
    CHECK(vorpa_lean_array_size(second) == 1 && vorpa_array_cptr(second)[0] == vorpa_box(8));
    CHECK(vorpa_is_exclusive(first) && vorpa_is_exclusive(second));

    /* The hoisted array is persistent: pushing onto it copies it. */
    vorpa_obj empty = dump__l_f_d__closed__0();
    CHECK(vorpa_lean_array_size(empty) == 0);
    CHECK(vorpa_get_rc(empty) == 0);
    vorpa_dec(first);
    vorpa_dec(second);
    return driver_status();
}

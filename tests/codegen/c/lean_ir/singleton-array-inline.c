/* g a = #[a], the empty array allocated on every call. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"

int main(void) {
    vorpa_obj first = dump__l_g(vorpa_box(7));
    vorpa_obj second = dump__l_g(vorpa_box(8));
    /* Two distinct unshared arrays show that no array is cached across calls, so each result must
       be released. */
    CHECK(first != second && vorpa_is_exclusive(first) && vorpa_is_exclusive(second));
    CHECK(vorpa_lean_array_size(first) == 1 && vorpa_array_cptr(first)[0] == vorpa_box(7));
    CHECK(vorpa_lean_array_size(second) == 1 && vorpa_array_cptr(second)[0] == vorpa_box(8));
    vorpa_dec(first);
    vorpa_dec(second);
    return driver_status();
}

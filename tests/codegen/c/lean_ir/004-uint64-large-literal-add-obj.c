/* mwe y = 2^63 + y on UInt64, and its boxed form. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"

int main(void) {
    CHECK(dump__l_mwe(5) == UINT64_C(9223372036854775813));
    CHECK(dump__l_mwe(UINT64_C(9223372036854775808)) == 0); /* wraps around */

    vorpa_obj boxed = dump__l_mwe_d__boxed(vorpa_box_uint64(UINT64_C(9223372036854775808)));
    CHECK(vorpa_unbox_uint64(boxed) == 0);
    vorpa_dec(boxed);
    return driver_status();
}

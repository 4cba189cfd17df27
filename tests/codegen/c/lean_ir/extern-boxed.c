/* Foo.bar is the extern projection of a structure Foo whose one field is a UInt64 -> UInt64
 * function; its host shim applies that field. The boxed wrapper unboxes and boxes around it. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"

static int shim_calls = 0;

uint64_t dump__host_l___private_dlean_dexternBoxing_d0_dFoo_dbar(vorpa_obj foo, uint64_t x) {
    ++shim_calls;
    vorpa_obj field = vorpa_ctor_get(foo, 0);
    vorpa_inc(field);
    vorpa_dec(foo);
    vorpa_obj result = vorpa_apply_1(field, vorpa_box_uint64(x));
    uint64_t value = vorpa_unbox_uint64(result);
    vorpa_dec(result);
    return value;
}

static vorpa_obj twice(vorpa_obj boxed) {
    uint64_t x = vorpa_unbox_uint64(boxed);
    vorpa_dec(boxed);
    return vorpa_box_uint64(2 * x);
}

int main(void) {
    vorpa_obj foo = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(foo, 0, vorpa_alloc_closure((void*)twice, 1, 0));
    vorpa_inc(foo);
    vorpa_obj big = vorpa_box_uint64(UINT64_C(1) << 62);
    vorpa_obj result = dump__l___private_dlean_dexternBoxing_d0_dFoo_dbar_d__boxed(foo, big);
    CHECK(vorpa_unbox_uint64(result) == UINT64_C(1) << 63);
    vorpa_dec(result);
    CHECK(dump__l___private_dlean_dexternBoxing_d0_dFoo_dbar(foo, 21) == 42);
    CHECK(shim_calls == 2);
    return driver_status();
}

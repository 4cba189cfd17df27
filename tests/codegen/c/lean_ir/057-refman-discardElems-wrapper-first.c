/* discardElems turns every element of a list into (): an unshared list's cells are reused,
 * a shared list is copied and left intact. */
#include "dump_program.h"
#include "tests/codegen/c/lean_ir/driver.h"

/* A list cell has tag 1 and two object fields, head then tail; nil is the scalar box(0). */
static vorpa_obj cons(vorpa_obj head, vorpa_obj tail) {
    vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(cell, 0, head);
    vorpa_ctor_set(cell, 1, tail);
    return cell;
}

/* Builds [1, 2, 3] from the back and records each cell so that reuse can be seen: cells[0] is the
   whole list and cells[2] the last cell. */
static vorpa_obj list123(vorpa_obj cells[3]) {
    vorpa_obj list = vorpa_box(0);
    for (int i = 3; i >= 1; --i) {
        list = cons(vorpa_box((size_t)i), list);
        cells[i - 1] = list;
    }
    return list;
}

/* Whether list holds exactly the given heads and ends. */
static int holds(vorpa_obj list, const vorpa_obj heads[3]) {
    for (int i = 0; i < 3; ++i, list = vorpa_ctor_get(list, 1)) {
        if (vorpa_is_scalar(list) || vorpa_ctor_get(list, 0) != heads[i]) return 0;
    }
    return list == vorpa_box(0);
}

int main(void) {
    /* These raw words are boxed scalars; the check below pins the encoding (1 is box 0, the unit,
       and 7 is box 3). */
    static const vorpa_obj units[3] = {(vorpa_obj)1, (vorpa_obj)1, (vorpa_obj)1};
    static const vorpa_obj numbers[3] = {(vorpa_obj)3, (vorpa_obj)5, (vorpa_obj)7};
    CHECK(units[0] == vorpa_box(0) && numbers[2] == vorpa_box(3));

    vorpa_obj cells[3];
    vorpa_obj list = list123(cells);
    /* The full form takes an erased first argument. The list is unshared, so the same three cells
       must come back with their heads replaced. */
    vorpa_obj result = dump__l_discardElems(vorpa_box(0), list);
    CHECK(result == cells[0]);
    CHECK(vorpa_ctor_get(cells[0], 1) == cells[1] && vorpa_ctor_get(cells[1], 1) == cells[2]);
    CHECK(holds(result, units));
    vorpa_dec(result);

    /* The extra reference makes the list shared, so the reduced form must copy it and drop only
       the reference it was given, which leaves the count at 1. */
    list = list123(cells);
    vorpa_inc(list);
    result = dump__l_discardElems_d__redArg(list);
    CHECK(result != list && holds(result, units));
    CHECK(holds(list, numbers));
    CHECK(vorpa_get_rc(list) == 1);
    vorpa_dec(result);
    vorpa_dec(list);

    /* The empty list is scalar nil and comes back unchanged. */
    CHECK(dump__l_discardElems_d__redArg(vorpa_box(0)) == vorpa_box(0));
    return driver_status();
}

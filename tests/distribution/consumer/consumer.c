/* Multiplies two big numbers with the runtime (GMP) and asks it for the local time zone (ICU),
 * and prints whether each answer is right. */
#include <stdio.h>
#include <string.h>

#include <vorpa.h>

static int product_right(void) {
    vorpa_obj a = vorpa_cstr_to_nat("123456789012345678901234567890");
    vorpa_obj product = vorpa_lean_nat_mul(a, a);
    vorpa_obj expected =
        vorpa_cstr_to_nat("15241578753238836750495351562536198787501905199875019052100");
    const int right = vorpa_lean_nat_dec_eq(product, expected);
    vorpa_dec_ref(a);
    vorpa_dec_ref(product);
    vorpa_dec_ref(expected);
    return right;
}

/* The zone of TZ, through the IO primitive that Lean's time-zone code calls. */
static int zone_is(const char *expected) {
    vorpa_obj result = vorpa_lean_get_windows_local_timezone_id_at(1609459200);
    int right = 0;
    if (vorpa_ptr_tag(result) == 0) {
        vorpa_obj id = vorpa_ctor_get(result, 0);
        right = vorpa_string_byte_size(id) == strlen(expected) &&
                memcmp(vorpa_string_bytes(id), expected, strlen(expected)) == 0;
    }
    vorpa_dec_ref(result);
    return right;
}

int main(void) {
    const int product = product_right();
    const int zone = zone_is("Asia/Tokyo");
    puts(product ? "product ok" : "product wrong");
    puts(zone ? "zone ok" : "zone wrong");
    return product && zone ? 0 : 1;
}

/* Multiplies two big numbers with the runtime and prints whether the product is right. */
#include <stdio.h>

#include <vorpa.h>

int main(void) {
    vorpa_obj a = vorpa_cstr_to_nat("123456789012345678901234567890");
    vorpa_obj product = vorpa_lean_nat_mul(a, a);
    vorpa_obj expected =
        vorpa_cstr_to_nat("15241578753238836750495351562536198787501905199875019052100");
    const int right = vorpa_lean_nat_dec_eq(product, expected);
    vorpa_dec_ref(a);
    vorpa_dec_ref(product);
    vorpa_dec_ref(expected);
    puts(right ? "product ok" : "product wrong");
    return right ? 0 : 1;
}

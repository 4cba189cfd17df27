/* A C program that calls the Lean function `add` of Hello.lean through the C package that
 * `vorpa generate --c_out=gen/c` writes: 2^64 + 1 does not fit a machine word, and the sum
 * comes back exact. */
#include <stdio.h>

#include "hello.h"

int main(void) {
    const char* const big = "18446744073709551616"; /* 2^64 */
    vorpa_value* a = vorpa_value_nat_parse(big);
    vorpa_value* b = vorpa_value_nat(1);
    vorpa_value* sum = NULL;
    vorpa_error* error = NULL;
    const int32_t status = hello_add(a, b, &sum, &error);
    vorpa_value_free(a);
    vorpa_value_free(b);
    if (status != VORPA_OK) {
        fprintf(stderr, "add failed: %s\n", vorpa_error_message(error));
        vorpa_error_free(error);
        return 1;
    }
    char* digits = vorpa_value_number_string(sum);
    printf("add %s 1 = %s\n", big, digits);
    vorpa_string_free(digits);
    vorpa_value_free(sum);
    return 0;
}

/* A C host of the generated package of corpus program 004: calls `mwe` (2^63 + x on UInt64)
 * through the package's typed function, then with an argument of the wrong kind. */
#include <stdio.h>

#include "my_app.h"

int main(void) {
    vorpa_value* five = vorpa_value_uint64(5);
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    int32_t status = my_app_mwe(five, &result, &error);
    vorpa_value_free(five);
    if (status != VORPA_OK) {
        fprintf(stderr, "mwe failed: %s\n", error ? vorpa_error_message(error) : "no error");
        if (error) vorpa_error_free(error);
        return 1;
    }
    printf("%llu\n", (unsigned long long)vorpa_value_get_uint64(result));
    vorpa_value_free(result);

    vorpa_value* text = vorpa_value_cstring("5");
    result = NULL;
    error = NULL;
    status = my_app_mwe(text, &result, &error);
    vorpa_value_free(text);
    printf("rejected: status %d, kind %u, result %s\n", (int)status,
           error ? (unsigned)vorpa_error_kind(error) : 99u, result ? "set" : "unset");
    if (error) vorpa_error_free(error);
    if (result) vorpa_value_free(result);
    return 0;
}

/* A C host of the compiled corpus program 004: calls the entry point of `mwe` (2^63 + x on
 * UInt64) with wire bytes, and with bytes cut short. */
#include <stdio.h>
#include <string.h>

#include "my_app_program.h"

int main(void) {
    uint8_t input[8];
    const uint64_t five = 5;
    memcpy(input, &five, sizeof five);

    vorpa_buffer out = {0};
    if (my_app__call_l_mwe(input, sizeof input, &out) != VORPA_OK || out.len != 8) return 1;
    uint64_t result;
    memcpy(&result, out.data, sizeof result);
    printf("%llu\n", (unsigned long long)result);
    vorpa_buffer_free(&out);

    vorpa_buffer rejected = {0};
    const int32_t status = my_app__call_l_mwe(input, 7, &rejected);
    printf("%d %.*s\n", (int)status, (int)rejected.len, (const char *)rejected.data);
    vorpa_buffer_free(&rejected);
    return 0;
}

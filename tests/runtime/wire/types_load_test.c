/* A generated program's use of vorpa_types_load: "valid" loads a table and keeps it;
 * "bad-magic" and "truncated" hand it bytes that are no table; "held" loads one with the Lean
 * types of its fields' handles, "held-count" with one text too many. A table that cannot load
 * gives a call's refusal, printed with its status. */
#include <stdio.h>
#include <string.h>

#include "vorpa.h"

/* One declaration Point with a constructor of two object fields: x an opaque value, y a Nat. */
static const uint8_t point_table[] = {
    'V', 'R', 'P', 'T', 2, 0, 0, 0, 1, 0, 0, 0,
    5, 0, 0, 0, 'P', 'o', 'i', 'n', 't', 0, 0, 0, 0, 0, 7, 0, 1, 0, 0, 0,
    8, 0, 0, 0, 'P', 'o', 'i', 'n', 't', '.', 'm', 'k', 0, 0, 0, 0, 2, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
    1, 0, 0, 0, 'x', 0, 0, 0, 0, 0, 28,
    1, 0, 0, 0, 'y', 0, 1, 0, 0, 0, 0,
};

static const char *const held_types[] = {"IO Nat", "IO String"};

static const uint8_t bad_magic[] = {'V', 'R', 'P', 'X', 2, 0, 0, 0, 0, 0, 0, 0};

static const vorpa_types *program_types;

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    if (strcmp(argv[1], "valid") == 0) {
        program_types = vorpa_types_load(point_table, sizeof point_table);
        if (program_types == NULL) return 3;
        printf("loaded\n");
        return 0;
    }
    if (strcmp(argv[1], "held") == 0) {
        program_types = vorpa_types_load_held(point_table, sizeof point_table, held_types, 1);
        if (program_types == NULL) return 3;
        printf("loaded\n");
        return 0;
    }
    if (strcmp(argv[1], "bad-magic") == 0) {
        program_types = vorpa_types_load(bad_magic, sizeof bad_magic);
    } else if (strcmp(argv[1], "held-count") == 0) {
        program_types = vorpa_types_load_held(point_table, sizeof point_table, held_types, 2);
    } else if (strcmp(argv[1], "truncated") == 0) {
        program_types = vorpa_types_load(point_table, sizeof point_table - 1);
    } else {
        return 2;
    }
    vorpa_call *call = vorpa_call_begin(program_types, NULL, 0);
    if (vorpa_call_complete(call)) return 4;
    vorpa_buffer out = {0};
    const int32_t status = vorpa_call_end(call, &out);
    printf("%d %.*s\n", (int)status, (int)out.len, (const char *)out.data);
    vorpa_buffer_free(&out);
    return 0;
}

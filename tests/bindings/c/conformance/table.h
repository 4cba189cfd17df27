/* A small JSON reader for the conformance table: the whole document as a tree. */
#ifndef CONFORMANCE_TABLE_H
#define CONFORMANCE_TABLE_H

#include <stdbool.h>
#include <stddef.h>

typedef enum { JSON_NULL, JSON_BOOL, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT } json_kind;

typedef struct json {
    json_kind kind;
    bool boolean;
    double number;
    char* text; /* a string: UTF-8, NUL-terminated; `length` bytes */
    size_t length;
    size_t count; /* an array's items, or an object's members with their keys */
    struct json** items;
    char** keys;
} json;

/* Reads a whole file; NULL with the reason in `error` when it is not JSON. */
json* json_read_file(const char* path, char* error, size_t error_size);
/* The member `key` of an object, or NULL. */
const json* json_member(const json* object, const char* key);
void json_free(json* value);

#endif

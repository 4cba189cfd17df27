/*
 * Parses a JSON file into a tree of json nodes by recursive descent. json_read_file loads the
 * whole file into one NUL-terminated buffer and wraps it in a reader. read_value sends each value
 * by its first byte to read_items for containers, read_string for strings, or the literal and
 * number code. Every error message goes into the caller's buffer with a byte offset. Memory
 * exhaustion exits with status 2. The caller owns the returned tree, looks keys up with
 * json_member and releases it with json_free.
 */
#include "table.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The table nests a few levels; anything deeper is not a table. */
#define MAX_DEPTH 64

/* Cursor state: at moves from start toward end, which is one past the last byte. start exists only
   to turn at into the byte offset quoted by fail. */
typedef struct {
    const char* at;
    const char* end;
    const char* start;
    char* error;
    size_t error_size;
} reader;

/* A zero count is raised to one, so a NULL from calloc always means exhaustion and not an empty
   request. */
static void* checked_calloc(size_t n, size_t size) {
    void* p = calloc(n == 0 ? 1 : n, size);
    if (p == NULL) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    return p;
}

/* Returns NULL so callers can write `return fail(...)`. A cursor 12 bytes in gives "a value
   expected at byte 12". */
static json* fail(reader* r, const char* what) {
    snprintf(r->error, r->error_size, "%s at byte %zu", what, (size_t)(r->at - r->start));
    return NULL;
}

static void skip_space(reader* r) {
    while (r->at < r->end && (*r->at == ' ' || *r->at == '\n' || *r->at == '\r' || *r->at == '\t'))
        ++r->at;
}

/* The cursor moves only on a full match, so callers can try "null", "true" and "false" in turn
   from the same position. */
static bool take_literal(reader* r, const char* word) {
    const size_t n = strlen(word);
    if ((size_t)(r->end - r->at) < n || memcmp(r->at, word, n) != 0) return false;
    r->at += n;
    return true;
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Digits accumulate most significant first, so "00e9" gives 0xe9. On a bad or short run the cursor
   stays put. */
static bool read_hex4(reader* r, uint32_t* out) {
    if (r->end - r->at < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(r->at[i]);
        if (d < 0) return false;
        v = v * 16 + (uint32_t)d;
    }
    r->at += 4;
    *out = v;
    return true;
}

/* The caller must have room for up to four bytes. For example, 0xe9 becomes 0xc3 0xa9. */
static size_t put_utf8(uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = (char)c;
        return 1;
    }
    if (c < 0x800) {
        out[0] = (char)(0xc0 | (c >> 6));
        out[1] = (char)(0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = (char)(0xe0 | (c >> 12));
        out[1] = (char)(0x80 | ((c >> 6) & 0x3f));
        out[2] = (char)(0x80 | (c & 0x3f));
        return 3;
    }
    out[0] = (char)(0xf0 | (c >> 18));
    out[1] = (char)(0x80 | ((c >> 12) & 0x3f));
    out[2] = (char)(0x80 | ((c >> 6) & 0x3f));
    out[3] = (char)(0x80 | (c & 0x3f));
    return 4;
}

/* A string after its opening quote; escapes never make the text longer than its source. */
static char* read_string(reader* r, size_t* length) {
    char* out = checked_calloc((size_t)(r->end - r->at) + 1, 1);
    size_t n = 0;
    while (r->at < r->end && *r->at != '"') {
        /* A raw control byte stops the loop, and the closing-quote check below then rejects the
           string. */
        if ((unsigned char)*r->at < 0x20) break;
        if (*r->at != '\\') {
            out[n++] = *r->at++;
            continue;
        }
        /* A backslash as the final input byte is rejected the same way. */
        if (++r->at == r->end) break;
        const char e = *r->at++;
        uint32_t c;
        switch (e) {
            case '"':
            case '\\':
            case '/':
                out[n++] = e;
                continue;
            case 'b':
                out[n++] = '\b';
                continue;
            case 'f':
                out[n++] = '\f';
                continue;
            case 'n':
                out[n++] = '\n';
                continue;
            case 'r':
                out[n++] = '\r';
                continue;
            case 't':
                out[n++] = '\t';
                continue;
            case 'u':
                if (!read_hex4(r, &c)) goto bad;
                if (c >= 0xd800 && c < 0xdc00) {
                    uint32_t low;
                    if (!take_literal(r, "\\u") || !read_hex4(r, &low) || low < 0xdc00 ||
                        low > 0xdfff)
                        goto bad;
                    c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                } else if (c >= 0xdc00 && c < 0xe000) {
                    goto bad;
                }
                n += put_utf8(c, out + n);
                continue;
            default:
                goto bad;
        }
    }
    if (r->at == r->end || *r->at != '"') goto bad;
    ++r->at;
    out[n] = '\0';
    *length = n;
    return out;
/* The cursor is left where parsing stopped, so the caller's error offset points into the bad
   string. */
bad:
    free(out);
    return NULL;
}

/* Needed because read_items and read_value call each other. */
static json* read_value(reader* r, int depth);

/* Called just past the opening bracket. Each child is read at depth + 1, and an immediately
   closing bracket yields an empty container. */
static json* read_items(reader* r, int depth, bool object) {
    json* v = checked_calloc(1, sizeof *v);
    v->kind = object ? JSON_OBJECT : JSON_ARRAY;
    size_t capacity = 0;
    skip_space(r);
    if (r->at < r->end && *r->at == (object ? '}' : ']')) {
        ++r->at;
        return v;
    }
    for (;;) {
        /* items and keys grow together, doubling from 8. keys stays NULL for arrays. */
        if (v->count == capacity) {
            capacity = capacity ? capacity * 2 : 8;
            json** items = realloc(v->items, capacity * sizeof *items);
            char** keys = object ? realloc(v->keys, capacity * sizeof *keys) : NULL;
            if (items == NULL || (object && keys == NULL)) {
                fputs("out of memory\n", stderr);
                exit(2);
            }
            v->items = items;
            if (object) v->keys = keys;
        }
        skip_space(r);
        if (object) {
            size_t length;
            /* The byte is consumed even when it is not a quote, but that path always ends in an
               error. */
            char* key = r->at < r->end && *r->at++ == '"' ? read_string(r, &length) : NULL;
            skip_space(r);
            if (key == NULL || r->at == r->end || *r->at++ != ':') {
                free(key);
                json_free(v);
                return fail(r, "an object member expected");
            }
            /* count is not yet incremented, so json_free will not see this key. The failure path
               below therefore frees it by hand. */
            v->keys[v->count] = key;
        }
        json* item = read_value(r, depth + 1);
        if (item == NULL) {
            if (object) free(v->keys[v->count]);
            json_free(v);
            return NULL;
        }
        v->items[v->count++] = item;
        skip_space(r);
        /* After a comma the loop demands another value, so "[1,]" fails in read_value. */
        if (r->at < r->end && *r->at == ',') {
            ++r->at;
            continue;
        }
        if (r->at < r->end && *r->at == (object ? '}' : ']')) {
            ++r->at;
            return v;
        }
        json_free(v);
        return fail(r, object ? "`,` or `}` expected" : "`,` or `]` expected");
    }
}

static json* read_value(reader* r, int depth) {
    /* The top-level value is at depth 0, so containers can nest until a value would sit at depth
       65. */
    if (depth > MAX_DEPTH) return fail(r, "nesting too deep");
    skip_space(r);
    if (r->at == r->end) return fail(r, "a value expected");
    json* v;
    switch (*r->at) {
        case '{':
            ++r->at;
            return read_items(r, depth, true);
        case '[':
            ++r->at;
            return read_items(r, depth, false);
        case '"': {
            ++r->at;
            size_t length;
            char* text = read_string(r, &length);
            if (text == NULL) return fail(r, "a bad string");
            v = checked_calloc(1, sizeof *v);
            v->kind = JSON_STRING;
            v->text = text;
            v->length = length;
            return v;
        }
        default:
            break;
    }
    /* Allocated before the kind is known and freed again if no number parses. */
    v = checked_calloc(1, sizeof *v);
    if (take_literal(r, "null")) {
        v->kind = JSON_NULL;
    } else if (take_literal(r, "true")) {
        v->kind = JSON_BOOL;
        v->boolean = true;
    } else if (take_literal(r, "false")) {
        v->kind = JSON_BOOL;
    } else {
        char* stop;
        v->kind = JSON_NUMBER;
        /* strtod stops at the NUL that json_read_file appends. The stop > r->end test also rejects
           a number that runs past the input. */
        v->number = strtod(r->at, &stop);
        if (stop == r->at || stop > r->end) {
            free(v);
            return fail(r, "a value expected");
        }
        r->at = stop;
    }
    return v;
}

/* Reads from a 64 KiB buffer that doubles whenever it fills, always keeping one spare byte for the
   terminator. Only whitespace may follow the document. The bytes are freed before returning
   because the tree holds its own string copies. */
json* json_read_file(const char* path, char* error, size_t error_size) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        snprintf(error, error_size, "cannot open %s", path);
        return NULL;
    }
    size_t size = 0, capacity = 1 << 16;
    char* bytes = checked_calloc(capacity + 1, 1);
    size_t got;
    /* The loop ends when fread returns 0, which covers both end of file and a read error. */
    while ((got = fread(bytes + size, 1, capacity - size, file)) > 0) {
        size += got;
        if (size == capacity) {
            capacity *= 2;
            char* grown = realloc(bytes, capacity + 1);
            if (grown == NULL) {
                fputs("out of memory\n", stderr);
                exit(2);
            }
            bytes = grown;
        }
    }
    fclose(file);
    bytes[size] = '\0';
    reader r = {bytes, bytes + size, bytes, error, error_size};
    json* v = read_value(&r, 0);
    skip_space(&r);
    if (v != NULL && r.at != r.end) {
        json_free(v);
        v = fail(&r, "text after the document");
    }
    free(bytes);
    return v;
}

/* The lookup is a linear scan, and the first match wins among duplicate keys. The result is
   borrowed from object and must not be freed separately. */
const json* json_member(const json* object, const char* key) {
    if (object == NULL || object->kind != JSON_OBJECT) return NULL;
    for (size_t i = 0; i < object->count; ++i)
        if (strcmp(object->keys[i], key) == 0) return object->items[i];
    return NULL;
}

/* Nodes come from calloc, so unused items, keys and text pointers are NULL and freeing them does
   nothing. */
void json_free(json* value) {
    if (value == NULL) return;
    for (size_t i = 0; i < value->count; ++i) {
        json_free(value->items[i]);
        if (value->kind == JSON_OBJECT) free(value->keys[i]);
    }
    free(value->items);
    free(value->keys);
    free(value->text);
    free(value);
}

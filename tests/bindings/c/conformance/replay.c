/* Replays the conformance table (tests/conformance/calls.json, encoding in its README) through
 * the C API that `vorpa generate --c_out` writes for tests/conformance/project: builds each
 * row's arguments as vorpa_values, calls the export, and compares the outcome. Prints one line
 * per failing row and ends with "N passed, M failed". */
#include <inttypes.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conformance.h"
#include "table.h"

/* ---- Reporting ---------------------------------------------------------------------------- */

/* Why the current row failed; the first reason is kept. */
static char failure[1024];

/* Always returns false, so callers can write either return failed(...) or check || failed(...).
   The first call after main clears failure wins, and later reasons for the same row are dropped. */
static bool failed(const char* format, ...) {
    if (failure[0] == '\0') {
        va_list args;
        va_start(args, format);
        vsnprintf(failure, sizeof failure, format, args);
        va_end(args);
    }
    return false;
}

/* Ends the process with status 2 when allocation fails, so callers never see null. The copy is
   NUL-terminated and belongs to the caller. */
static char* copy_text(const char* text, size_t length) {
    char* out = malloc(length + 1);
    if (out == NULL) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    memcpy(out, text, length);
    out[length] = '\0';
    return out;
}

/* ---- Decimal texts: the host's arithmetic on Nat of any size ------------------------------ */

/* The sum of two decimal texts without signs. */
static char* decimal_add(const char* a, const char* b) {
    /* n is one digit longer than the longer operand, to make room for a final carry. For "95" +
       "7": 5+7=12 gives '2' with carry 1, 9+1=10 gives '0' with carry 1, and the last place gives
       '1', so the result is "102". The inputs must hold only the digits 0 to 9. */
    const size_t la = strlen(a), lb = strlen(b), n = (la > lb ? la : lb) + 1;
    char* out = malloc(n + 1);
    if (out == NULL) exit(2);
    int carry = 0;
    for (size_t i = 0; i < n; ++i) {
        const int da = i < la ? a[la - 1 - i] - '0' : 0, db = i < lb ? b[lb - 1 - i] - '0' : 0;
        const int d = da + db + carry;
        out[n - 1 - i] = (char)('0' + d % 10);
        carry = d / 10;
    }
    out[n] = '\0';
    /* With no final carry the top digit is '0' and is shifted off, together with the terminator:
       "12" + "3" builds "015" and returns "15". Two empty inputs give "0". */
    if (out[0] == '0' && n > 1) memmove(out, out + 1, n);
    return out;
}

/* ---- The host's side: the facility, the async handler, the host function ------------------ */

/* conformance.store: the rows run one after another on this thread, so no lock. */
typedef struct entry {
    /* The key is an owned NUL-terminated copy, and the value is a clone that free_store releases. */
    char* key;
    vorpa_value* value;
    struct entry* next;
} entry;
static entry* store;

/* Looks keys up by length and then by bytes, so keys that hold NUL bytes still match. A hit
   returns some of a clone, so the stored value stays in the list, and a miss returns none. It
   succeeds either way. */
static int32_t store_get(void* ctx, const vorpa_value* const* args, size_t n, vorpa_value** result,
                         vorpa_error** error) {
    (void)ctx, (void)n, (void)error;
    size_t length;
    const char* key = vorpa_value_get_string(args[0], &length);
    for (entry* e = store; e != NULL; e = e->next) {
        if (strlen(e->key) == length && memcmp(e->key, key, length) == 0) {
            *result = vorpa_value_some(vorpa_value_clone(e->value));
            return VORPA_OK;
        }
    }
    *result = vorpa_value_none();
    return VORPA_OK;
}

/* An empty key is refused with an IO error. A key already present has its old value freed and
   replaced in place, and a new key is pushed at the head. In both cases the store keeps its own
   clone of the argument. */
static int32_t store_put(void* ctx, const vorpa_value* const* args, size_t n, vorpa_value** result,
                         vorpa_error** error) {
    (void)ctx, (void)n;
    size_t length;
    const char* key = vorpa_value_get_string(args[0], &length);
    if (length == 0) {
        *error = vorpa_error_io("the store refuses an empty key");
        return VORPA_FAILED;
    }
    entry* e = store;
    while (e != NULL && !(strlen(e->key) == length && memcmp(e->key, key, length) == 0))
        e = e->next;
    if (e == NULL) {
        e = calloc(1, sizeof *e);
        if (e == NULL) exit(2);
        e->key = copy_text(key, length);
        e->next = store;
        store = e;
    } else {
        vorpa_value_free(e->value);
    }
    e->value = vorpa_value_clone(args[1]);
    *result = vorpa_value_unit();
    return VORPA_OK;
}

/* Runs once, at the end of main, after every row and check. */
static void free_store(void) {
    while (store != NULL) {
        entry* next = store->next;
        free(store->key);
        vorpa_value_free(store->value);
        free(store);
        store = next;
    }
}

/* conformance.ask: double n is answered with 2 * n, shout text with text and "!". */
static vorpa_value* answer(const vorpa_value* op) {
    /* Field 0 is the operation's argument. For double, n + n is done on decimal text, so a Nat of
       any size works: 21 gives "42". Any constructor other than double is treated as shout: "hi"
       gives "hi!". */
    const vorpa_value* field = vorpa_value_field(op, 0);
    if (vorpa_value_ctor_index(op) == CONFORMANCE_OP_DOUBLE) {
        char* n = vorpa_value_number_string(field);
        char* twice = decimal_add(n, n);
        vorpa_value* v = vorpa_value_nat_parse(twice);
        free(twice);
        vorpa_string_free(n);
        return v;
    }
    size_t length;
    const char* text = vorpa_value_get_string(field, &length);
    char* shouted = copy_text(text, length + 1);
    shouted[length] = '!';
    vorpa_value* v = vorpa_value_string(shouted, length + 1);
    free(shouted);
    return v;
}

/* Built in main before any row runs. They give increment's type to host_function values and to
   apply calls. */
static vorpa_type *nat_type, *nat_to_nat;

/* The host function increment: Nat → Nat. */
static int32_t increment(void* ctx, const vorpa_value* const* args, size_t n, vorpa_value** result,
                         vorpa_error** error) {
    (void)ctx, (void)n, (void)error;
    /* Adds one through the decimal text, so carries of any length work: 999 becomes "1000". */
    char* digits = vorpa_value_number_string(args[0]);
    char* next = decimal_add(digits, "1");
    *result = vorpa_value_nat_parse(next);
    free(next);
    vorpa_string_free(digits);
    return VORPA_OK;
}

/* ---- Values of the table ------------------------------------------------------------------ */

typedef struct {
    const char* name;
    uint32_t index;
} constructor;

/* Maps each constructor's name in the table to the index the generated header gives it.
   find_constructor does a linear, exact-name search and returns NULL for a name not listed. */
static const constructor constructors[] = {
    {"Conformance.Point.mk", CONFORMANCE_POINT_MK},
    {"Conformance.Tree.leaf", CONFORMANCE_TREE_LEAF},
    {"Conformance.Tree.node", CONFORMANCE_TREE_NODE},
    {"Conformance.Box.mk", CONFORMANCE_BOX_MK},
    {"Conformance.Big.c0", CONFORMANCE_BIG_C0},
    {"Conformance.Big.c243", CONFORMANCE_BIG_C243},
    {"Conformance.Big.c244", CONFORMANCE_BIG_C244},
    {"Conformance.Big.c299", CONFORMANCE_BIG_C299},
    {"Conformance.Ask.Op.double", CONFORMANCE_OP_DOUBLE},
    {"Conformance.Ask.Op.shout", CONFORMANCE_OP_SHOUT},
};

static const constructor* find_constructor(const char* name) {
    for (size_t i = 0; i < sizeof constructors / sizeof constructors[0]; ++i)
        if (strcmp(constructors[i].name, name) == 0) return &constructors[i];
    return NULL;
}

/* Values that rows bound, by name. */
typedef struct binding {
    char* name;
    vorpa_value* value;
    struct binding* next;
} binding;
/* Pushed at the head by replay, so bound finds the newest binding when a name is bound twice. */
static binding* bindings;

static const vorpa_value* bound(const char* name) {
    for (binding* b = bindings; b != NULL; b = b->next)
        if (strcmp(b->name, name) == 0) return b->value;
    return NULL;
}

/* The kind of a table value and its content: the object's one key, or "ctor" for a
 * constructor, whose second member holds the fields. */
static const char* value_kind(const json* v, const json** content) {
    /* The constructor form needs exactly the keys "ctor" then "fields", in that order. Any other
       object must have exactly one key, and non-objects give NULL. */
    if (v == NULL || v->kind != JSON_OBJECT) return NULL;
    if (v->count == 2 && strcmp(v->keys[0], "ctor") == 0 && strcmp(v->keys[1], "fields") == 0) {
        *content = v->items[0];
        return "ctor";
    }
    if (v->count != 1) return NULL;
    *content = v->items[0];
    return v->keys[0];
}

static bool is_text(const json* v) {
    return v != NULL && v->kind == JSON_STRING;
}

/* The whole text must be a base-10 number within [min, max]; empty text or trailing characters are
   refused. */
static bool parse_signed(const json* v, int64_t min, int64_t max, int64_t* out) {
    if (!is_text(v)) return false;
    char* end;
    const long long x = strtoll(v->text, &end, 10);
    if (*end != '\0' || end == v->text || x < min || x > max) return false;
    *out = x;
    return true;
}

static bool parse_unsigned(const json* v, uint64_t max, uint64_t* out) {
    /* A leading '-' is refused here because strtoull would accept it and wrap the value. */
    if (!is_text(v) || v->text[0] == '-') return false;
    char* end;
    const unsigned long long x = strtoull(v->text, &end, 10);
    if (*end != '\0' || end == v->text || x > max) return false;
    *out = x;
    return true;
}

/* Only lowercase hex is accepted, matching how the table writes bytes and NaN bits. */
static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/* The bits after "NaN:": exactly `digits` lowercase hex digits. */
static bool nan_bits(const char* hex, size_t digits, uint64_t* out) {
    /* The count must match exactly: 16 digits for a float and 8 for a float32. Any other length,
       or any non-hex digit, refuses the text. */
    if (strlen(hex) != digits) return false;
    *out = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int d = hex_value(hex[i]);
        if (d < 0) return false;
        *out = *out << 4 | (uint64_t)d;
    }
    return true;
}

/* "NaN:" with hex bits must describe a NaN, and bits that do not are refused. The named texts NaN,
   Infinity and -Infinity come next. Anything else must be consumed whole by strtod. */
static bool parse_double(const json* v, double* out) {
    if (!is_text(v)) return false;
    uint64_t bits;
    if (strncmp(v->text, "NaN:", 4) == 0) {
        if (!nan_bits(v->text + 4, 16, &bits)) return false;
        memcpy(out, &bits, sizeof *out);
        return isnan(*out);
    }
    if (strcmp(v->text, "NaN") == 0)
        *out = NAN;
    else if (strcmp(v->text, "Infinity") == 0)
        *out = INFINITY;
    else if (strcmp(v->text, "-Infinity") == 0)
        *out = -INFINITY;
    else {
        char* end;
        *out = strtod(v->text, &end);
        return *end == '\0' && end != v->text;
    }
    return true;
}

/* The "NaN:" bits are narrowed to 32 bits. Other texts are first checked through parse_double; NaN
   and the infinities convert directly, and finite values are parsed again with strtof, so the
   decimal text is rounded to float once rather than through a double. */
static bool parse_float(const json* v, float* out) {
    if (!is_text(v)) return false;
    uint64_t bits;
    if (strncmp(v->text, "NaN:", 4) == 0) {
        if (!nan_bits(v->text + 4, 8, &bits)) return false;
        const uint32_t narrow = (uint32_t)bits;
        memcpy(out, &narrow, sizeof narrow);
        return isnan(*out);
    }
    double d;
    if (!parse_double(v, &d)) return false;
    if (isnan(d) || isinf(d)) {
        *out = (float)d;
        return true;
    }
    char* end;
    *out = strtof(v->text, &end);
    return true;
}

/* Used only to show a double's bits in failure messages. */
static uint64_t double_bits(double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

/* A plain "NaN" matches any NaN; every other text only its own bits. */
static bool same_double(double got, double want, const char* text) {
    if (strcmp(text, "NaN") == 0) return isnan(got);
    /* A bitwise comparison, so 0 and -0 differ and a NaN must match its expected payload exactly. */
    return memcmp(&got, &want, sizeof got) == 0;
}

static bool same_float(float got, float want, const char* text) {
    if (strcmp(text, "NaN") == 0) return isnan(got);
    return memcmp(&got, &want, sizeof got) == 0;
}

/* The vorpa_value of a table value (owned), or NULL with the reason in `failure`. */
static vorpa_value* make_value(const json* v);

static bool make_items(const json* list, vorpa_value*** out) {
    *out = calloc(list->count ? list->count : 1, sizeof **out);
    if (*out == NULL) exit(2);
    for (size_t i = 0; i < list->count; ++i) {
        if (((*out)[i] = make_value(list->items[i])) == NULL) {
            for (size_t j = 0; j < i; ++j)
                vorpa_value_free((*out)[j]);
            free(*out);
            return false;
        }
    }
    return true;
}

/* Tries each kind in turn. A known kind whose content has the wrong JSON type matches none of the
   tests and falls through to the last failure, which names the kind. */
static vorpa_value* make_value(const json* v) {
    const json* c;
    const char* kind = value_kind(v, &c);
    if (kind == NULL) {
        failed("a value is not an object of one kind");
        return NULL;
    }
    int64_t s;
    uint64_t u;
    double d;
    float f;
    if (strcmp(kind, "nat") == 0 && is_text(c)) return vorpa_value_nat_parse(c->text);
    if (strcmp(kind, "int") == 0 && is_text(c)) return vorpa_value_int_parse(c->text);
    if (strcmp(kind, "bool") == 0 && c->kind == JSON_BOOL) return vorpa_value_bool(c->boolean);
    if (strcmp(kind, "uint8") == 0 && parse_unsigned(c, UINT8_MAX, &u))
        return vorpa_value_uint8((uint8_t)u);
    if (strcmp(kind, "uint16") == 0 && parse_unsigned(c, UINT16_MAX, &u))
        return vorpa_value_uint16((uint16_t)u);
    if (strcmp(kind, "uint32") == 0 && parse_unsigned(c, UINT32_MAX, &u))
        return vorpa_value_uint32((uint32_t)u);
    if (strcmp(kind, "uint64") == 0 && parse_unsigned(c, UINT64_MAX, &u))
        return vorpa_value_uint64(u);
    if (strcmp(kind, "usize") == 0 && parse_unsigned(c, UINT64_MAX, &u))
        return vorpa_value_usize(u);
    if (strcmp(kind, "int8") == 0 && parse_signed(c, INT8_MIN, INT8_MAX, &s))
        return vorpa_value_int8((int8_t)s);
    if (strcmp(kind, "int16") == 0 && parse_signed(c, INT16_MIN, INT16_MAX, &s))
        return vorpa_value_int16((int16_t)s);
    if (strcmp(kind, "int32") == 0 && parse_signed(c, INT32_MIN, INT32_MAX, &s))
        return vorpa_value_int32((int32_t)s);
    if (strcmp(kind, "int64") == 0 && parse_signed(c, INT64_MIN, INT64_MAX, &s))
        return vorpa_value_int64(s);
    if (strcmp(kind, "isize") == 0 && parse_signed(c, INT64_MIN, INT64_MAX, &s))
        return vorpa_value_isize(s);
    if (strcmp(kind, "float") == 0 && parse_double(c, &d)) return vorpa_value_float(d);
    if (strcmp(kind, "float32") == 0 && parse_float(c, &f)) return vorpa_value_float32(f);
    /* The table writes a char as its code point, a JSON number, which is cast here to 32 bits. */
    if (strcmp(kind, "char") == 0 && c->kind == JSON_NUMBER)
        return vorpa_value_char((uint32_t)c->number);
    if (strcmp(kind, "string") == 0 && is_text(c)) return vorpa_value_string(c->text, c->length);
    if (strcmp(kind, "unit") == 0 && c->kind == JSON_NULL) return vorpa_value_unit();
    /* Hex text of even length, two digits per byte: "0aff" becomes {0x0a, 0xff}. The +1 keeps the
       allocation non-empty for "". */
    if (strcmp(kind, "byte_array") == 0 && is_text(c) && c->length % 2 == 0) {
        uint8_t* bytes = malloc(c->length / 2 + 1);
        if (bytes == NULL) exit(2);
        for (size_t i = 0; i < c->length / 2; ++i) {
            const int hi = hex_value(c->text[2 * i]), lo = hex_value(c->text[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                free(bytes);
                failed("bad hex digits %s", c->text);
                return NULL;
            }
            bytes[i] = (uint8_t)(hi * 16 + lo);
        }
        vorpa_value* out = vorpa_value_byte_array(bytes, c->length / 2);
        free(bytes);
        return out;
    }
    if (strcmp(kind, "float_array") == 0 && c->kind == JSON_ARRAY) {
        /* The +1 plays the same role for an empty float_array. */
        double* floats = calloc(c->count + 1, sizeof *floats);
        if (floats == NULL) exit(2);
        for (size_t i = 0; i < c->count; ++i) {
            if (!parse_double(c->items[i], &floats[i])) {
                free(floats);
                failed("a float_array element is no float text");
                return NULL;
            }
        }
        vorpa_value* out = vorpa_value_float_array(floats, c->count);
        free(floats);
        return out;
    }
    if (strcmp(kind, "option") == 0) {
        /* A null content gives none. Otherwise the content itself is the inner value, so
           {"option": {"nat": "1"}} gives some 1. */
        if (c->kind == JSON_NULL) return vorpa_value_none();
        vorpa_value* x = make_value(c);
        return x ? vorpa_value_some(x) : NULL;
    }
    if ((strcmp(kind, "list") == 0 || strcmp(kind, "array") == 0) && c->kind == JSON_ARRAY) {
        vorpa_value** items;
        if (!make_items(c, &items)) return NULL;
        /* The kind was checked to be "list" or "array", so its first letter tells the two apart. */
        vorpa_value* out =
            kind[0] == 'l' ? vorpa_value_list(items, c->count) : vorpa_value_array(items, c->count);
        free(items);
        return out;
    }
    if (strcmp(kind, "pair") == 0 && c->kind == JSON_ARRAY && c->count == 2) {
        vorpa_value** items;
        if (!make_items(c, &items)) return NULL;
        vorpa_value* out = vorpa_value_prod(items[0], items[1]);
        free(items);
        return out;
    }
    if (strcmp(kind, "ok") == 0 || strcmp(kind, "err") == 0) {
        vorpa_value* x = make_value(c);
        if (x == NULL) return NULL;
        return kind[0] == 'o' ? vorpa_value_ok(x) : vorpa_value_error(x);
    }
    if (strcmp(kind, "ctor") == 0 && is_text(c)) {
        const constructor* k = find_constructor(c->text);
        /* fields is looked up on the whole constructor object, not on its content. */
        const json* fields = json_member(v, "fields");
        if (k == NULL || fields == NULL || fields->kind != JSON_ARRAY) {
            failed("unknown constructor %s", c->text);
            return NULL;
        }
        vorpa_value** items;
        if (!make_items(fields, &items)) return NULL;
        vorpa_value* out = vorpa_value_ctor(k->index, items, fields->count);
        free(items);
        return out;
    }
    /* Clones the bound value so the binding keeps its own copy for later rows. */
    if (strcmp(kind, "ref") == 0 && is_text(c) && bound(c->text) != NULL)
        return vorpa_value_clone(bound(c->text));
    /* increment is the only host function the table can name, typed Nat → Nat with no context. */
    if (strcmp(kind, "host_function") == 0 && is_text(c) && strcmp(c->text, "increment") == 0)
        return vorpa_value_function(nat_to_nat, increment, NULL, NULL);
    failed("cannot make a value of kind %s", kind);
    return NULL;
}

static bool matches(const vorpa_value* actual, const json* expected, const char* path);

/* The item count is checked first. Items are then matched in order with paths such as "result[2]",
   stopping at the first mismatch. */
static bool matches_items(const vorpa_value* actual, const json* list, const char* path) {
    if (vorpa_value_count(actual) != list->count)
        return failed("%s: %zu items, not %zu", path, vorpa_value_count(actual), list->count);
    for (size_t i = 0; i < list->count; ++i) {
        char item_path[256];
        snprintf(item_path, sizeof item_path, "%s[%zu]", path, i);
        if (!matches(vorpa_value_item(actual, i), list->items[i], item_path)) return false;
    }
    return true;
}

/* Compares the decimal text exactly, so the table must write numbers without leading zeros or a
   plus sign. */
static bool matches_number(const vorpa_value* actual, const char* expected, const char* path) {
    char* digits = vorpa_value_number_string(actual);
    const bool same = strcmp(digits, expected) == 0;
    if (!same) failed("%s: %s, not %s", path, digits, expected);
    vorpa_string_free(digits);
    return same;
}

/* A fixed-width value in decimal, as the table writes it. */
static void fixed_text(const vorpa_value* v, char* out, size_t size) {
    /* matches calls this only after checking the kind, so only fixed-width kinds reach it; the
       default branch handles isize. */
    switch (vorpa_value_kind(v)) {
        case VORPA_UINT8:
            snprintf(out, size, "%u", (unsigned)vorpa_value_get_uint8(v));
            break;
        case VORPA_UINT16:
            snprintf(out, size, "%u", (unsigned)vorpa_value_get_uint16(v));
            break;
        case VORPA_UINT32:
            snprintf(out, size, "%" PRIu32, vorpa_value_get_uint32(v));
            break;
        case VORPA_UINT64:
            snprintf(out, size, "%" PRIu64, vorpa_value_get_uint64(v));
            break;
        case VORPA_USIZE:
            snprintf(out, size, "%" PRIu64, vorpa_value_get_usize(v));
            break;
        case VORPA_INT8:
            snprintf(out, size, "%d", (int)vorpa_value_get_int8(v));
            break;
        case VORPA_INT16:
            snprintf(out, size, "%d", (int)vorpa_value_get_int16(v));
            break;
        case VORPA_INT32:
            snprintf(out, size, "%" PRId32, vorpa_value_get_int32(v));
            break;
        case VORPA_INT64:
            snprintf(out, size, "%" PRId64, vorpa_value_get_int64(v));
            break;
        default:
            snprintf(out, size, "%" PRId64, vorpa_value_get_isize(v));
            break;
    }
}

/* Whether `actual` is the table value `expected`; the reason in `failure` when not. */
static bool matches(const vorpa_value* actual, const json* expected, const char* path) {
    const json* c;
    const char* kind = value_kind(expected, &c);
    if (kind == NULL) return failed("%s: an expected value is not an object of one kind", path);
    static const struct {
        const char* name;
        uint8_t kind;
    } kinds[] = {
        {"nat", VORPA_NAT},
        {"int", VORPA_INT},
        {"bool", VORPA_BOOL},
        {"uint8", VORPA_UINT8},
        {"uint16", VORPA_UINT16},
        {"uint32", VORPA_UINT32},
        {"uint64", VORPA_UINT64},
        {"usize", VORPA_USIZE},
        {"int8", VORPA_INT8},
        {"int16", VORPA_INT16},
        {"int32", VORPA_INT32},
        {"int64", VORPA_INT64},
        {"isize", VORPA_ISIZE},
        {"float", VORPA_FLOAT},
        {"float32", VORPA_FLOAT32},
        {"char", VORPA_CHAR},
        {"string", VORPA_STRING},
        {"unit", VORPA_UNIT},
        {"byte_array", VORPA_BYTE_ARRAY},
        {"float_array", VORPA_FLOAT_ARRAY},
        {"option", VORPA_OPTION},
        {"list", VORPA_LIST},
        {"array", VORPA_ARRAY},
        {"pair", VORPA_PROD},
        {"ok", VORPA_EXCEPT},
        {"err", VORPA_EXCEPT},
        {"ctor", VORPA_INDUCTIVE},
        {"opaque", VORPA_OPAQUE},
        {"function", VORPA_FUNCTION},
    };
    size_t k = 0;
    while (k < sizeof kinds / sizeof kinds[0] && strcmp(kinds[k].name, kind) != 0)
        ++k;
    if (k == sizeof kinds / sizeof kinds[0]) return failed("%s: unknown kind %s", path, kind);
    if (actual == NULL) return failed("%s: no value, %s expected", path, kind);
    if (vorpa_value_kind(actual) != kinds[k].kind) {
        return failed("%s: a value of kind %u, %s expected", path, vorpa_value_kind(actual), kind);
    }
    double d;
    float f;
    switch (kinds[k].kind) {
        case VORPA_NAT:
        case VORPA_INT:
            return is_text(c) ? matches_number(actual, c->text, path) : failed("%s: bad", path);
        case VORPA_BOOL:
            return vorpa_value_get_bool(actual) == c->boolean ||
                   failed("%s: %d, not %d", path, vorpa_value_get_bool(actual), c->boolean);
        case VORPA_UINT8:
        case VORPA_UINT16:
        case VORPA_UINT32:
        case VORPA_UINT64:
        case VORPA_USIZE:
        case VORPA_INT8:
        case VORPA_INT16:
        case VORPA_INT32:
        case VORPA_INT64:
        case VORPA_ISIZE: {
            char text[32];
            fixed_text(actual, text, sizeof text);
            /* Fixed-width values are compared as decimal text: a uint8 of 255 matches "255" only. */
            return (is_text(c) && strcmp(text, c->text) == 0) ||
                   failed("%s: %s, not %s", path, text, is_text(c) ? c->text : "?");
        }
        case VORPA_FLOAT:
            if (!parse_double(c, &d)) return failed("%s: bad float", path);
            return same_double(vorpa_value_get_float(actual), d, c->text) ||
                   failed("%s: %.17g (bits %016" PRIx64 "), not %s", path,
                          vorpa_value_get_float(actual), double_bits(vorpa_value_get_float(actual)),
                          c->text);
        case VORPA_FLOAT32: {
            if (!parse_float(c, &f)) return failed("%s: bad float", path);
            const float got = vorpa_value_get_float32(actual);
            uint32_t got_bits;
            memcpy(&got_bits, &got, sizeof got_bits);
            return same_float(got, f, c->text) ||
                   failed("%s: %.9g (bits %08" PRIx32 "), not %s", path, (double)got, got_bits,
                          c->text);
        }
        case VORPA_CHAR:
            return vorpa_value_get_char(actual) == (uint32_t)c->number ||
                   failed("%s: char %u, not %.0f", path, vorpa_value_get_char(actual), c->number);
        case VORPA_STRING: {
            size_t length;
            const char* text = vorpa_value_get_string(actual, &length);
            return (length == c->length && memcmp(text, c->text, length) == 0) ||
                   failed("%s: \"%.*s\", not \"%s\"", path, (int)length, text, c->text);
        }
        case VORPA_UNIT:
            return true;
        case VORPA_BYTE_ARRAY: {
            size_t length;
            const uint8_t* bytes = vorpa_value_get_bytes(actual, &length);
            /* Holds up to 255 bytes as hex; the loop stops while two digits and a NUL still fit.
               The length check next to the compare still catches longer arrays. */
            char hex[512] = "";
            for (size_t i = 0; i < length && 2 * i + 2 < sizeof hex; ++i)
                snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
            return (2 * length == c->length && strcmp(hex, c->text) == 0) ||
                   failed("%s: bytes %s, not %s", path, hex, c->text);
        }
        case VORPA_FLOAT_ARRAY: {
            size_t length;
            const double* floats = vorpa_value_get_floats(actual, &length);
            if (length != c->count)
                return failed("%s: %zu floats, not %zu", path, length, c->count);
            /* Each element is parsed and compared bitwise, and the first mismatch is reported with
               its index. */
            for (size_t i = 0; i < length; ++i) {
                if (!parse_double(c->items[i], &d) ||
                    !same_double(floats[i], d, c->items[i]->text))
                    return failed("%s[%zu]: %.17g (bits %016" PRIx64 ")", path, i, floats[i],
                                  double_bits(floats[i]));
            }
            return true;
        }
        case VORPA_OPTION: {
            const vorpa_value* x = vorpa_value_get_option(actual);
            /* A null expectation wants none. Otherwise the inner value is matched under the path
               suffix ".some". */
            if (c->kind == JSON_NULL) return x == NULL || failed("%s: some, not none", path);
            if (x == NULL) return failed("%s: none, not some", path);
            char inner[256];
            snprintf(inner, sizeof inner, "%s.some", path);
            return matches(x, c, inner);
        }
        case VORPA_LIST:
        case VORPA_ARRAY:
            return c->kind == JSON_ARRAY ? matches_items(actual, c, path)
                                         : failed("%s: bad list", path);
        case VORPA_PROD: {
            /* The two halves are checked as ".1" and then ".2", stopping at the first mismatch. */
            if (c->kind != JSON_ARRAY || c->count != 2) return failed("%s: bad pair", path);
            char part[256];
            snprintf(part, sizeof part, "%s.1", path);
            if (!matches(vorpa_value_first(actual), c->items[0], part)) return false;
            snprintf(part, sizeof part, "%s.2", path);
            return matches(vorpa_value_second(actual), c->items[1], part);
        }
        case VORPA_EXCEPT: {
            /* The runtime value must be on the same side as the kind before the inner value is
               matched under ".ok" or ".err". */
            const bool ok = strcmp(kind, "ok") == 0;
            if (vorpa_value_is_ok(actual) != ok)
                return failed("%s: %s, not %s", path, ok ? "err" : "ok", kind);
            char inner[256];
            snprintf(inner, sizeof inner, "%s.%s", path, kind);
            return matches(vorpa_value_get_except(actual), c, inner);
        }
        /* The constructor index, then the field count, then each field under the path suffix ".i"
           must agree. */
        case VORPA_INDUCTIVE: {
            const constructor* ctor = is_text(c) ? find_constructor(c->text) : NULL;
            const json* fields = json_member(expected, "fields");
            if (ctor == NULL || fields == NULL || fields->kind != JSON_ARRAY)
                return failed("%s: unknown constructor", path);
            if (vorpa_value_ctor_index(actual) != ctor->index) {
                return failed("%s: constructor %u, not %s", path, vorpa_value_ctor_index(actual),
                              c->text);
            }
            if (vorpa_value_field_count(actual) != fields->count)
                return failed("%s: %zu fields", path, vorpa_value_field_count(actual));
            for (size_t i = 0; i < fields->count; ++i) {
                char field_path[256];
                snprintf(field_path, sizeof field_path, "%s.%zu", path, i);
                if (!matches(vorpa_value_field(actual, i), fields->items[i], field_path))
                    return false;
            }
            return true;
        }
        default: /* opaque and function values: only their kind is checked */
            return true;
    }
}

/* ---- Calls -------------------------------------------------------------------------------- */

typedef int32_t (*call_1)(const vorpa_value*, vorpa_value**, vorpa_error**);
/* The generated export signatures: arguments are borrowed, and the result or error comes back
   through out-parameters. */
typedef int32_t (*call_2)(const vorpa_value*, const vorpa_value*, vorpa_value**, vorpa_error**);

typedef struct {
    const char* name;
    call_1 one;
    call_2 two;
} export_entry;

/* Prefixes "Conformance." to the table's name and fills only the slot for the export's arity,
   leaving the other NULL. */
#define ONE(lean, c) {"Conformance." lean, c, NULL}
#define TWO(lean, c) {"Conformance." lean, NULL, c}

/* run_call finds a row's export by exact name and by argument count. */
static const export_entry exports[] = {
    TWO("addNat", conformance_add_nat),
    TWO("subInt", conformance_sub_int),
    TWO("addUInt8", conformance_add_uint8),
    TWO("addUInt16", conformance_add_uint16),
    TWO("addUInt32", conformance_add_uint32),
    TWO("addUInt64", conformance_add_uint64),
    TWO("addUSize", conformance_add_usize),
    TWO("addInt8", conformance_add_int8),
    TWO("addInt16", conformance_add_int16),
    TWO("addInt32", conformance_add_int32),
    TWO("addInt64", conformance_add_int64),
    TWO("addISize", conformance_add_isize),
    TWO("mulFloat", conformance_mul_float),
    TWO("mulFloat32", conformance_mul_float32),
    TWO("largerPlusOne", conformance_larger_plus_one),
    ONE("negate", conformance_negate),
    ONE("charCode", conformance_char_code),
    ONE("firstChar", conformance_first_char),
    ONE("greet", conformance_greet),
    ONE("length", conformance_length),
    TWO("pushByte", conformance_push_byte),
    TWO("pushFloat", conformance_push_float),
    TWO("bump", conformance_bump),
    TWO("safeDiv", conformance_safe_div),
    ONE("doubleAll", conformance_double_all),
    TWO("appendName", conformance_append_name),
    ONE("swap", conformance_swap),
    ONE("discardElems", conformance_discard_elems),
    ONE("pushUnit", conformance_push_unit),
    ONE("firstUnit", conformance_first_unit),
    ONE("echo", conformance_echo),
    TWO("translate", conformance_translate),
    ONE("mirror", conformance_mirror),
    ONE("bigEcho", conformance_big_echo),
    ONE("counterNew", conformance_counter_new),
    ONE("counterBump", conformance_counter_bump),
    ONE("counterValue", conformance_counter_value),
    ONE("delay", conformance_delay),
    ONE("force", conformance_force),
    ONE("delayText", conformance_delay_text),
    ONE("forceText", conformance_force_text),
    TWO("applyTwice", conformance_apply_twice),
    ONE("adder", conformance_adder),
    TWO("remember", conformance_remember),
    ONE("recall", conformance_recall),
    ONE("predecessor", conformance_predecessor),
    ONE("charString", conformance_char_string),
    ONE("ofChars", conformance_of_chars),
    ONE("chars", conformance_chars),
    TWO("charAt", conformance_char_at),
    ONE("floatOfBits", conformance_float_of_bits),
    ONE("floatToBits", conformance_float_to_bits),
    ONE("floatRoundTrip", conformance_float_round_trip),
    ONE("float32OfBits", conformance_float32_of_bits),
    ONE("float32ToBits", conformance_float32_to_bits),
    ONE("float32RoundTrip", conformance_float32_round_trip),
};

/* Only Nat and String are known; any other name gives NULL, which makes a rebox row unknown. The
   caller frees the type. */
static vorpa_type* type_named(const char* name) {
    if (strcmp(name, "Nat") == 0) return vorpa_type_simple(VORPA_NAT);
    if (strcmp(name, "String") == 0) return vorpa_type_simple(VORPA_STRING);
    return NULL;
}

/* Runs the async export, answering the operations it asks and checking them against `asks`;
 * the final value in *result. */
static int32_t drive_ask_twice(const vorpa_value* const* args, const json* asks,
                               vorpa_value** result, vorpa_error** error) {
    /* The loop runs while the runtime stops at a call step. Each operation is checked against asks
       in order, but a mismatch only records a failure: the program is still answered and driven to
       its end, so it does not stay waiting. */
    vorpa_step step = {0};
    int32_t status = conformance_ask_twice(args[0], args[1], &step, error);
    size_t asked = 0;
    while (status == VORPA_OK && step.kind == VORPA_STEP_CALL) {
        char path[64];
        snprintf(path, sizeof path, "operation %zu", asked);
        if (asks == NULL || asked >= asks->count) {
            failed("the program asks more than the %zu operations expected", asked);
        } else {
            matches(step.value, asks->items[asked], path);
        }
        ++asked;
        vorpa_value* reply = answer(step.value);
        vorpa_step next = {0};
        status = vorpa_resume(step.resumption, reply, &next, error);
        vorpa_value_free(reply);
        /* The old step is cleared only after vorpa_resume, because its resumption is passed to
           that call. */
        vorpa_step_clear(&step);
        step = next;
    }
    if (status != VORPA_OK) {
        vorpa_step_clear(&step);
        return status;
    }
    if (asks != NULL && asked != asks->count)
        failed("the program asked %zu operations, not %zu", asked, asks->count);
    *result = step.value;
    step.value = NULL;
    return VORPA_OK;
}

/* Calls the row's export or bound function with the arguments. */
static int32_t run_call(const json* row, vorpa_value* const* args, size_t n, vorpa_value** result,
                        vorpa_error** error, bool* known) {
    /* The exports take const values; replay still owns args and frees them after the call. */
    const vorpa_value* const* borrowed = (const vorpa_value* const*)args;
    const json* apply = json_member(row, "apply");
    const json* call = json_member(row, "call");
    *known = true;
    /* An apply row calls the function bound under that name with type Nat → Nat. It is checked
       before call, and an unbound name falls through to call. */
    if (is_text(apply) && bound(apply->text) != NULL)
        return vorpa_value_call(bound(apply->text), nat_to_nat, borrowed, n, result, error);
    if (!is_text(call)) {
        *known = false;
        return VORPA_MALFORMED;
    }
    /* askTwice and rebox need more from the row than arguments (the asks, or a type argument), so
       they are handled before the table of exports. */
    if (strcmp(call->text, "Conformance.askTwice") == 0 && n == 2)
        return drive_ask_twice(borrowed, json_member(row, "asks"), result, error);
    if (strcmp(call->text, "Conformance.rebox") == 0 && n == 2) {
        const json* type_args = json_member(row, "type_args");
        vorpa_type* t = type_args && type_args->count == 1 && is_text(type_args->items[0])
                            ? type_named(type_args->items[0]->text)
                            : NULL;
        if (t == NULL) {
            *known = false;
            return VORPA_MALFORMED;
        }
        const int32_t status = conformance_rebox(t, args[0], args[1], result, error);
        vorpa_type_free(t);
        return status;
    }
    /* A name that matches with the wrong arity keeps searching, and ends as unknown. */
    for (size_t i = 0; i < sizeof exports / sizeof exports[0]; ++i) {
        if (strcmp(exports[i].name, call->text) != 0) continue;
        if (exports[i].one != NULL && n == 1) return exports[i].one(args[0], result, error);
        if (exports[i].two != NULL && n == 2)
            return exports[i].two(args[0], args[1], result, error);
    }
    *known = false;
    return VORPA_MALFORMED;
}

/* Replays one row; true when it passes. */
static bool replay(const json* row) {
    /* Builds the arguments, runs the call, and frees the arguments whatever the outcome. The
       status and the row then decide the verdict: an expected refusal only needs its text to
       appear in the message, an IO error must match byte for byte, and a value error or result
       goes through matches. */
    const json* args = json_member(row, "args");
    if (args == NULL || args->kind != JSON_ARRAY) return failed("a row without args");
    vorpa_value** values;
    if (!make_items(args, &values)) return false;
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    bool known;
    const int32_t status = run_call(row, values, args->count, &result, &error, &known);
    for (size_t i = 0; i < args->count; ++i)
        vorpa_value_free(values[i]);
    free(values);

    const json* expected_result = json_member(row, "result");
    const json* io_error = json_member(row, "io_error");
    const json* value_error = json_member(row, "error");
    const json* refusal = json_member(row, "refused");
    if (!known) {
        failed("an export or bound function this harness does not know");
    } else if (is_text(refusal)) {
        if (status != VORPA_MALFORMED)
            failed("status %d, not a refusal", status);
        else if (strstr(vorpa_error_message(error), refusal->text) == NULL)
            failed("refused with \"%s\", not \"%s\"", vorpa_error_message(error), refusal->text);
    } else if (status == VORPA_OK) {
        if (expected_result == NULL)
            failed("the call succeeded");
        else
            matches(result, expected_result, "result");
    } else if (status == VORPA_FAILED && vorpa_error_kind(error) == VORPA_ERROR_IO) {
        if (!is_text(io_error))
            failed("IO error: %s", vorpa_error_message(error));
        else if (vorpa_error_message_length(error) != io_error->length ||
                 memcmp(vorpa_error_message(error), io_error->text, io_error->length) != 0)
            failed("IO error \"%.*s\", not \"%s\"", (int)vorpa_error_message_length(error),
                   vorpa_error_message(error), io_error->text);
    } else if (status == VORPA_FAILED && vorpa_error_kind(error) == VORPA_ERROR_VALUE) {
        if (value_error == NULL)
            failed("the call failed with a value");
        else
            matches(vorpa_error_value(error), value_error, "error");
    } else {
        failed("status %d: %s", status, error ? vorpa_error_message(error) : "");
    }
    vorpa_error_free(error);

    const json* bind = json_member(row, "bind");
    /* Binds only when the row passed and produced a value. The binding takes the result, and
       nulling it stops the free below from releasing it. */
    if (failure[0] == '\0' && is_text(bind) && result != NULL) {
        binding* b = calloc(1, sizeof *b);
        if (b == NULL) exit(2);
        b->name = copy_text(bind->text, bind->length);
        b->value = result;
        b->next = bindings;
        bindings = b;
        result = NULL;
    }
    vorpa_value_free(result);
    return failure[0] == '\0';
}

/* A refused argument names the generated function and its parameter; an array of more units
 * than the runtime builds (one for each of 2^20 + 1) is refused so before anything is built for
 * it; and the program works on. */
static size_t refusals_name_the_argument(void) {
    /* Checks three things in order, each failing check adding one and printing a line: a refused
       argument names the function and its parameter, an oversized array of units is refused, and a
       plain call still works after both refusals. */
    size_t failures = 0;
    vorpa_value* text = vorpa_value_cstring("x");
    vorpa_value* one = vorpa_value_nat(1);
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    int32_t status = conformance_add_nat(text, one, &result, &error);
    const char* expected =
        "conformance_add_nat: argument `a`: a value String(\"x\") is not of type Nat";
    if (status != VORPA_MALFORMED || error == NULL ||
        strcmp(vorpa_error_message(error), expected) != 0) {
        printf("addNat \"x\" 1: status %d, %s\n", status,
               error != NULL ? vorpa_error_message(error) : "no error");
        ++failures;
    }
    if (error != NULL) vorpa_error_free(error);
    error = NULL;

    /* 2^20 + 1 = 1048577, the count the expected message names. */
    enum { kUnits = (1 << 20) + 1 };
    vorpa_value** units = malloc(kUnits * sizeof *units);
    if (units == NULL) exit(2);
    for (size_t i = 0; i < kUnits; ++i)
        units[i] = vorpa_value_unit();
    vorpa_value* many = vorpa_value_array(units, kUnits);
    free(units);
    status = conformance_push_unit(many, &result, &error);
    expected =
        "conformance_push_unit: argument `xs`: a count of 1048577 elements that take no bytes "
        "exceeds the 1048576 such elements that one input may hold";
    if (status != VORPA_MALFORMED || error == NULL ||
        strcmp(vorpa_error_message(error), expected) != 0) {
        printf("pushUnit of 2^20 + 1 units: status %d, %s\n", status,
               error != NULL ? vorpa_error_message(error) : "no error");
        ++failures;
    }
    if (error != NULL) vorpa_error_free(error);
    error = NULL;
    vorpa_value_free(many);

    /* The same argument goes in twice, as a borrowed value, and a call that fails here counts as
       one failure. */
    if (conformance_add_nat(one, one, &result, &error) != VORPA_OK) {
        printf("addNat 1 1 after the refusals failed\n");
        vorpa_error_free(error);
        ++failures;
    } else {
        vorpa_value_free(result);
    }
    vorpa_value_free(one);
    vorpa_value_free(text);
    return failures;
}

/* Installing an operation again replaces its implementation and drops the one it replaced,
 * once; calls go to the new one. */
static int store_drops;
static void count_store_drop(void* ctx) {
    (void)ctx;
    ++store_drops;
}

/* Each install after the first replaces one that carries count_store_drop. The loop makes 99 such
   replacements, and the final install with no drop callback replaces the last one, so exactly 100
   drops are expected. */
static size_t reinstalls_drop_what_they_replace(void) {
    enum { kInstalls = 100 };
    for (int i = 0; i < kInstalls; ++i)
        conformance_implement_store_get(store_get, NULL, count_store_drop);
    conformance_implement_store_get(store_get, NULL, NULL);
    if (store_drops != kInstalls) {
        printf("%d of %d replaced implementations were dropped\n", store_drops, kInstalls);
        return 1;
    }
    return 0;
}

/* 0 when a call was refused with a message that holds `expected`, else 1 after saying what it
 * did; frees its error either way. */
static size_t refused_with(int32_t status, vorpa_value* result, vorpa_error* error,
                           const char* expected, const char* what) {
    /* A refusal needs the MALFORMED status, no result, an error, and the expected text somewhere
       in the message. The result and error are freed either way. */
    const bool refused = status == VORPA_MALFORMED && result == NULL && error != NULL &&
                         strstr(vorpa_error_message(error), expected) != NULL;
    if (!refused) {
        printf("%s: status %d, %s\n", what, status,
               error != NULL ? vorpa_error_message(error) : "no error");
    }
    if (result != NULL) vorpa_value_free(result);
    if (error != NULL) vorpa_error_free(error);
    return refused ? 0 : 1;
}

/* 0 when a call returned, else 1 after saying which failed; frees its result or error. */
static size_t returned(int32_t status, vorpa_value* result, vorpa_error* error, const char* what) {
    if (status != VORPA_OK) printf("%s failed with status %d\n", what, status);
    if (result != NULL) vorpa_value_free(result);
    if (error != NULL) vorpa_error_free(error);
    return status == VORPA_OK ? 0 : 1;
}

/* A handle holds the Lean type it was returned as: a Counter passed where a Thunk is expected is
 * refused before any Lean code runs, naming both types, and the program works on. */
static size_t handles_of_another_type(void) {
    /* The Counter is made from Nat 3, then passed to force, which expects a Thunk. counterValue
       must still work on the same handle afterwards. */
    vorpa_value* start = vorpa_value_nat(3);
    vorpa_value* counter = NULL;
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    size_t failures = 0;
    if (conformance_counter_new(start, &counter, &error) != VORPA_OK) {
        printf("counterNew failed\n");
        return 1;
    }
    const int32_t status = conformance_force(counter, &result, &error);
    failures += refused_with(status, result, error, "a handle of type Inductive",
                             "a Counter passed as a Thunk");
    result = NULL;
    error = NULL;
    const int32_t after = conformance_counter_value(counter, &result, &error);
    failures += returned(after, result, error, "counterValue after the refusal");
    vorpa_value_free(counter);
    vorpa_value_free(start);
    return failures;
}

/* A handle that a polymorphic function returns keeps the Lean type of the handles passed in its
 * place: a Thunk String through rebox (at conformance_thunk_type, which names no instance) is
 * refused where a Thunk Nat is expected, and taken where a Thunk String is. */
static size_t handles_through_a_polymorphic_function(void) {
    vorpa_value* text_arg = vorpa_value_string("text", 4);
    vorpa_value* text = NULL;
    vorpa_value* boxed = NULL;
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    size_t failures = 0;
    if (conformance_delay_text(text_arg, &text, &error) != VORPA_OK) {
        printf("delayText failed\n");
        return 1;
    }
    /* Box constructor 0 holds its own clone of the Thunk String and Nat 0 as its second field. */
    vorpa_value* fields[] = {vorpa_value_clone(text), vorpa_value_nat(0)};
    vorpa_value* box = vorpa_value_ctor(0, fields, 2);
    vorpa_type* thunk = conformance_thunk_type();
    if (conformance_rebox(thunk, text, box, &boxed, &error) != VORPA_OK) {
        printf("rebox of a Thunk String failed: %s\n", vorpa_error_message(error));
        vorpa_error_free(error);
        return 1;
    }
    /* The field is borrowed from boxed, which is freed only after both forces have used it. */
    const vorpa_value* value = vorpa_value_field(boxed, 0);
    const int32_t status = conformance_force(value, &result, &error);
    failures += refused_with(status, result, error,
                             "a handle of type Thunk String is not a value of type Thunk Nat",
                             "a Thunk String through rebox, forced as a Thunk Nat");
    result = NULL;
    error = NULL;
    const int32_t forced = conformance_force_text(value, &result, &error);
    failures += returned(forced, result, error, "forceText of the Thunk String through rebox");
    vorpa_value_free(boxed);
    vorpa_type_free(thunk);
    vorpa_value_free(box);
    vorpa_value_free(text);
    vorpa_value_free(text_arg);
    return failures;
}

/* Reads the table, installs the facilities and the Nat types, and replays the rows in order,
   printing one line for each failing row. It then runs the standalone checks and the
   outstanding-async check, frees everything, and exits 0 only when nothing failed. Exit status 2
   means bad usage or an unreadable table. */
int main(int argc, char** argv) {
    /* A first call without the facilities installed ends the process, naming the installer of
     * the first operation missing. */
    if (argc == 2 && strcmp(argv[1], "--without-facilities") == 0) {
        vorpa_value* one = vorpa_value_nat(1);
        vorpa_value* result = NULL;
        vorpa_error* error = NULL;
        conformance_add_nat(one, one, &result, &error);
        return 0;
    }
    if (argc != 2) {
        fputs("usage: conformance_replay CALLS.json\n", stderr);
        return 2;
    }
    char error[256];
    json* table = json_read_file(argv[1], error, sizeof error);
    if (table == NULL) {
        fprintf(stderr, "%s: %s\n", argv[1], error);
        return 2;
    }
    const json* calls = json_member(table, "calls");
    if (calls == NULL || calls->kind != JSON_ARRAY) {
        fprintf(stderr, "%s: no list of calls\n", argv[1]);
        json_free(table);
        return 2;
    }
    /* Facilities are implemented before the program initializes. */
    conformance_implement_store_get(store_get, NULL, NULL);
    conformance_implement_store_put(store_put, NULL, NULL);
    nat_type = vorpa_type_simple(VORPA_NAT);
    const vorpa_type* params[] = {nat_type};
    nat_to_nat = vorpa_type_function(params, 1, nat_type);

    size_t passed = 0, failures = 0;
    for (size_t i = 0; i < calls->count; ++i) {
        /* Each row starts with no recorded reason, so failed keeps that row's first reason. */
        failure[0] = '\0';
        if (replay(calls->items[i])) {
            ++passed;
            continue;
        }
        ++failures;
        /* The report names the row by its call, or by its apply when it has no call. */
        const json* name = json_member(calls->items[i], "call");
        if (name == NULL) name = json_member(calls->items[i], "apply");
        printf("row %zu (%s): %s\n", i, is_text(name) ? name->text : "?", failure);
    }
    failures += handles_of_another_type();
    failures += handles_through_a_polymorphic_function();
    failures += refusals_name_the_argument();
    failures += reinstalls_drop_what_they_replace();
    /* Any async program still waiting for an answer at this point counts as one more failure. */
    if (vorpa_async_outstanding() != 0) {
        printf("%zu async programs still wait for an answer\n", (size_t)vorpa_async_outstanding());
        ++failures;
    }
    while (bindings != NULL) {
        binding* next = bindings->next;
        free(bindings->name);
        vorpa_value_free(bindings->value);
        free(bindings);
        bindings = next;
    }
    free_store();
    vorpa_type_free(nat_to_nat);
    vorpa_type_free(nat_type);
    json_free(table);
    printf("%zu passed, %zu failed\n", passed, failures);
    return failures == 0 ? 0 : 1;
}

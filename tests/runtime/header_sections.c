/* The values and layouts that generated code and bindings of other languages rely on: a
 * change here breaks programs compiled against an older header. */
#include "vorpa.h"

#include <stddef.h>

/* Cells that generated code declares as static data, zero-initialized or written
 * {0, 0, "Decl.name"}. */
_Static_assert(VORPA_INIT_SET == 2u, "the one value that marks a cell as set");
/* The lazy cells keep their payload first: an object cell's pointer sits at offset 0, and a bits
   cell's 8-byte value at 0 with its ready field right after it, at 8. */
_Static_assert(offsetof(vorpa_lazy_obj, value) == 0, "lazy cell layout");
_Static_assert(offsetof(vorpa_lazy_bits, bits) == 0, "lazy cell layout");
_Static_assert(offsetof(vorpa_lazy_bits, ready) == 8, "lazy cell layout");
/* The init object cell puts ready straight after the pointer, so it lands at 8 on a 64-bit target
   and at 4 on a 32-bit one. The bits cell has fixed offsets 0, 8 and 16, matching the order of the
   {0, 0, "Decl.name"} initializer. */
_Static_assert(offsetof(vorpa_init_obj, value) == 0, "init cell layout");
_Static_assert(offsetof(vorpa_init_obj, ready) == sizeof(void *), "init cell layout");
_Static_assert(offsetof(vorpa_init_bits, bits) == 0, "init cell layout");
_Static_assert(offsetof(vorpa_init_bits, ready) == 8, "init cell layout");
_Static_assert(offsetof(vorpa_init_bits, name) == 16, "init cell layout");

/* Success is 0, so a zero return from any of the callbacks below means VORPA_OK. */
_Static_assert(VORPA_OK == 0 && VORPA_MALFORMED == 1 && VORPA_FAILED == 2 && VORPA_STALE == 3,
               "call statuses");
_Static_assert(VORPA_STEP_DONE == 0 && VORPA_STEP_CALL == 1, "step kinds");
_Static_assert(VORPA_ERROR_IO == 0 && VORPA_ERROR_VALUE == 1 && VORPA_ERROR_MALFORMED == 2,
               "error kinds");

/* The kinds are the wire format's type tags; 26 (a type parameter) has no value. */
_Static_assert(VORPA_NAT == 0 && VORPA_INT == 1 && VORPA_BOOL == 2, "kinds");
_Static_assert(VORPA_UINT8 == 3 && VORPA_UINT16 == 4 && VORPA_UINT32 == 5 && VORPA_UINT64 == 6,
               "kinds");
_Static_assert(VORPA_USIZE == 7 && VORPA_INT8 == 8 && VORPA_INT16 == 9 && VORPA_INT32 == 10,
               "kinds");
_Static_assert(VORPA_INT64 == 11 && VORPA_ISIZE == 12 && VORPA_FLOAT == 13 && VORPA_FLOAT32 == 14,
               "kinds");
_Static_assert(VORPA_CHAR == 15 && VORPA_STRING == 16 && VORPA_UNIT == 17, "kinds");
_Static_assert(VORPA_BYTE_ARRAY == 18 && VORPA_FLOAT_ARRAY == 19 && VORPA_OPTION == 20, "kinds");
_Static_assert(VORPA_LIST == 21 && VORPA_ARRAY == 22 && VORPA_PROD == 23 && VORPA_EXCEPT == 24,
               "kinds");
/* The numbering jumps from 25 to 27, which leaves 26 without a constant. */
_Static_assert(VORPA_FUNCTION == 25 && VORPA_INDUCTIVE == 27 && VORPA_OPAQUE == 28, "kinds");

/* On a 64-bit target the offsets are 0, 8 and 16, and the size check of 24 rules out padding or
   any field after capacity. */
_Static_assert(offsetof(vorpa_buffer, data) == 0, "buffer layout");
_Static_assert(offsetof(vorpa_buffer, len) == sizeof(void *), "buffer layout");
_Static_assert(offsetof(vorpa_buffer, capacity) == sizeof(void *) + sizeof(size_t),
               "buffer layout");
_Static_assert(sizeof(vorpa_buffer) == sizeof(void *) + 2 * sizeof(size_t), "buffer layout");

/* value sits one pointer width after kind, so the slot for kind is as wide as a pointer. On a
   64-bit target the offsets are 0, 8 and 16. */
_Static_assert(offsetof(vorpa_step, kind) == 0, "step layout");
_Static_assert(offsetof(vorpa_step, value) == sizeof(void *), "step layout");
_Static_assert(offsetof(vorpa_step, resumption) == 2 * sizeof(void *), "step layout");

/* The callback shapes, checked by assignment from functions of the documented types. */
static int32_t dispatch(uint64_t callback, const uint8_t *input, size_t len, vorpa_buffer *out) {
    (void)callback, (void)input, (void)len, (void)out;
    return VORPA_OK;
}
static void host_ref(uint64_t callback) { (void)callback; }
/* Each stub has exactly the parameter list of the callback type it is assigned to in main. A
   differing signature makes that assignment an incompatible-pointer diagnostic at compile time. */
static int32_t function(void *ctx, const vorpa_value *const *args, size_t n, vorpa_value **result,
                        vorpa_error **error) {
    (void)ctx, (void)args, (void)n, (void)result, (void)error;
    return VORPA_OK;
}
static void drop(void *ctx) { (void)ctx; }
static int32_t entry(const uint8_t *input, size_t len, vorpa_buffer *out) {
    (void)input, (void)len, (void)out;
    return VORPA_OK;
}

/* The check happens at compile time. The addresses of these functions are never null, so main
   returns 0, and the comparisons only keep the assignments in use. */
int main(void) {
    vorpa_host_dispatch d = dispatch;
    vorpa_host_ref r = host_ref;
    vorpa_function f = function;
    vorpa_drop g = drop;
    vorpa_entry e = entry;
    return d == NULL || r == NULL || f == NULL || g == NULL || e == NULL;
}

/* Calls every number primitive of vorpa.h by name, for the oracle tests: each line of the
 * case file is a primitive's name and its arguments, and each output line the result. Every
 * call is made twice, once directly (the inline body of vorpa.h where the compiler has one)
 * and once through the function's address (the library's out-of-line copy); when the two
 * disagree the line says so.
 *
 * Arguments and results: fixed-width integers and Bool in decimal (signed ones as their
 * unsigned bit pattern), Float and Float32 as the hexadecimal bits (a NaN result as "nan",
 * except that of_bits and the C math functions show its bits), Nat and Int arguments in decimal and
 * results in hexadecimal with a '-' for negative values, String results as their text, and frexp's
 * pair as the mantissa and the decimal exponent. A Nat or Int result that a scalar could hold but
 * that is a bignum shows as "noncanonical".
 *
 * usage: number_calls CASE_FILE, or number_calls --names to list the primitives. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorpa.h"

/* Turns each case line into a call of one named primitive and prints what it returned. One X-macro
   list, ALL_PRIMITIVES, gives every primitive with its result kind and argument kinds. It is
   expanded once into a run_ function per primitive and once into the primitives table of name,
   arity and runner. main sorts that table by name, finds each line's first word by binary search,
   checks the argument count, and lets the runner fill the shared direct and by_address buffers,
   which it then compares. Each kind's MAKE_, DONE_ and SHOW_ macros decide how text becomes an
   argument, which arguments the caller releases, and how a result is printed and released;
   OUT_SIZE bounds every text buffer. */
#define OUT_SIZE (1 << 16)

/* ---- values ---- */

static uint64_t parse_u64(const char* text, int base) {
    /* No end pointer and no error check: text that does not parse yields whatever strtoull
       returns, and the base is 10 for integer arguments and 16 for float bits. */
    return (uint64_t)strtoull(text, NULL, base);
}

/* Reinterprets the 64 bits rather than converting the number, so a case can name any double
   exactly, including negative zero and a NaN with a chosen payload. */
static double double_of_bits(uint64_t bits) {
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

/* The Float32 counterpart of double_of_bits: the 32 bits are copied as they are. */
static float float_of_bits(uint32_t bits) {
    float x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

static vorpa_obj make_nat(const char* text) {
    return vorpa_cstr_to_nat(text);
}

static vorpa_obj make_int(const char* text) {
    /* Non-negative text goes straight through; the Nat is handed to vorpa_lean_nat_to_int, which
       the INTS table lists as taking it owned, so it is not released here. */
    if (text[0] != '-') return vorpa_lean_nat_to_int(vorpa_cstr_to_nat(text));
    /* A leading '-' is stripped and the magnitude built first; for "-5" this gives Int 5, then its
       negation -5. */
    vorpa_obj magnitude = vorpa_lean_nat_to_int(vorpa_cstr_to_nat(text + 1));
    vorpa_obj negated = vorpa_lean_int_neg(magnitude);
    /* vorpa_lean_int_neg borrows its argument (INT_B in the INTS table), so the magnitude is still
       owned here and must be released. */
    vorpa_dec(magnitude);
    return negated;
}

/* A Nat (consumed) in hexadecimal, read 16 bits at a time through the primitives (a scalar
 * on every word). */
static void show_nat_digits(char* out, vorpa_obj n) {
    /* A scalar prints directly as the unboxed word in hexadecimal. */
    if (vorpa_is_scalar(n)) {
        sprintf(out, "%zx", vorpa_unbox(n));
        return;
    }
    /* Static store of the 16-bit chunks, least significant first; OUT_SIZE/4 chunks is 16384,
       which bounds a printed Nat to 2^18 bits. */
    static uint16_t chunks[OUT_SIZE / 4];
    size_t count = 0;
    /* Loops until the remaining value is the scalar 0; a bignum never ends the loop by itself,
       since the test only stops on a scalar. */
    while (!vorpa_is_scalar(n) || vorpa_unbox(n) != 0) {
        /* land and shiftr borrow n, so n is released by hand once the shifted rest exists; the
           masked low part is at most 0xFFFF and so is read as a scalar without a release. */
        vorpa_obj low = vorpa_lean_nat_land(n, vorpa_box(0xFFFFu));
        chunks[count++] = (uint16_t)vorpa_unbox(low);
        vorpa_obj rest = vorpa_lean_nat_shiftr(n, vorpa_box(16));
        vorpa_dec(n);
        n = rest;
    }
    /* The top chunk is printed unpadded and each lower one as four digits, so no leading zeros
       appear; chunks 0x1234, 0, 0, 0, 1 print as 10000000000001234. */
    int written = sprintf(out, "%x", (unsigned)chunks[--count]);
    while (count > 0)
        written += sprintf(out + written, "%04x", (unsigned)chunks[--count]);
}

/* Consumes n. */
static void show_nat(char* out, vorpa_obj n) {
    /* A bignum that is at most SIZE_MAX >> 1 is treated as a value a scalar should have held; on a
       64-bit word a bignum holding 5 prints "noncanonical", while one holding 2^63 prints
       8000000000000000. */
    if (!vorpa_is_scalar(n) && vorpa_lean_nat_dec_le(n, vorpa_box(SIZE_MAX >> 1))) {
        strcpy(out, "noncanonical");
        vorpa_dec(n);
        return;
    }
    show_nat_digits(out, n);
}

/* The Int scalars: 32-bit integers on a 64-bit word, 31-bit ones on a 32-bit word. */
static int int_fits_scalar(vorpa_obj i) {
    /* The bounds are built as Ints from decimal text on each call: -2^31 to 2^31-1 on a 64-bit
       word, -2^30 to 2^30-1 on a 32-bit word. */
    const char* low = SIZE_MAX > 0xFFFFFFFFu ? "-2147483648" : "-1073741824";
    const char* high = SIZE_MAX > 0xFFFFFFFFu ? "2147483647" : "1073741823";
    vorpa_obj min = make_int(low);
    vorpa_obj max = make_int(high);
    /* Both dec_le calls borrow, so i is left to the caller and only the two bounds are released. */
    const int fits = vorpa_lean_int_dec_le(min, i) && vorpa_lean_int_dec_le(i, max);
    vorpa_dec(min);
    vorpa_dec(max);
    return fits;
}

/* Consumes i. */
static void show_int(char* out, vorpa_obj i) {
    /* A bignum inside the scalar range is reported instead of printed, in the same way show_nat
       reports a Nat. */
    if (!vorpa_is_scalar(i) && int_fits_scalar(i)) {
        strcpy(out, "noncanonical");
    } else {
        /* The sign is written first and the digits after it; an Int of -16 prints as "-10". */
        if (!vorpa_lean_int_dec_nonneg(i)) *out++ = '-';
        /* vorpa_lean_nat_abs borrows i and returns a new Nat, which show_nat_digits consumes; i
           itself is released below. */
        show_nat_digits(out, vorpa_lean_nat_abs(i));
    }
    vorpa_dec(i);
}

/* Output for Float results: every NaN, whatever its sign and payload, becomes "nan", so two calls
   that differ only in NaN bits still agree. */
static void show_double(char* out, double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    /* x != x is true only for a NaN. */
    if (x != x) {
        strcpy(out, "nan");
    } else {
        /* Other values show their exact bits, so 0.0 and -0.0 differ, as 0000000000000000 and
           8000000000000000. */
        sprintf(out, "%016" PRIx64, bits);
    }
}

/* The Float32 counterpart of show_double: a NaN becomes "nan", anything else its eight hexadecimal
   digits. */
static void show_float(char* out, float x) {
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    if (x != x) {
        strcpy(out, "nan");
    } else {
        sprintf(out, "%08" PRIx32, bits);
    }
}

/* Shows the bits even for a NaN; used for of_bits and the C math functions. */
static void show_double_bits(char* out, double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    sprintf(out, "%016" PRIx64, bits);
}

/* The Float32 counterpart of show_double_bits. */
static void show_float_bits(char* out, float x) {
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    sprintf(out, "%08" PRIx32, bits);
}

/* Copies the reported byte size plus one byte, the terminator that main's strcmp and printf stop
   at, then releases the string. */
static void show_string(char* out, vorpa_obj s) {
    memcpy(out, vorpa_string_bytes(s), vorpa_string_byte_size(s) + 1);
    vorpa_dec(s);
}

/* frexp's pair: a boxed mantissa and an Int exponent. */
static void show_pair_exponent(char* out, vorpa_obj pair) {
    *out++ = ' ';
    /* show_int consumes one reference to the exponent field, and the inc that follows gives that
       reference back, so the field keeps the one the pair holds when the pair is released. */
    show_int(out, vorpa_ctor_get(pair, 1));
    vorpa_inc(vorpa_ctor_get(pair, 1));
    vorpa_dec(pair);
}

/* Writes the mantissa, then has show_pair_exponent append a space and the Int exponent after it,
   so a pair shows as "3fe0000000000000 1"; the pair is consumed. */
static void show_pair_double(char* out, vorpa_obj pair) {
    show_double(out, vorpa_unbox_float(vorpa_ctor_get(pair, 0)));
    show_pair_exponent(out + strlen(out), pair);
}

/* The Float32 counterpart of show_pair_double, reading the mantissa as a boxed Float32. */
static void show_pair_float(char* out, vorpa_obj pair) {
    show_float(out, vorpa_unbox_float32(vorpa_ctor_get(pair, 0)));
    show_pair_exponent(out + strlen(out), pair);
}

/* Argument kinds: how a text becomes an argument and what happens to it after the call. */
#define MAKE_SCALAR(T, text) ((T)parse_u64(text, 10))
/* Float arguments are given as the hexadecimal bits, for example 3ff0000000000000 for 1.0. */
#define MAKE_DOUBLE(T, text) double_of_bits(parse_u64(text, 16))
/* Only the low 32 bits of the parsed value are kept. */
#define MAKE_FLOAT(T, text) float_of_bits((uint32_t)parse_u64(text, 16))
/* _B marks an argument the primitive borrows and _O one it takes owned; both are built the same
   way and differ only in their DONE_ macro. */
#define MAKE_NAT_B(T, text) make_nat(text)
#define MAKE_NAT_O(T, text) make_nat(text)
#define MAKE_INT_B(T, text) make_int(text)
#define MAKE_INT_O(T, text) make_int(text)
/* Scalar and float arguments hold no references, so nothing is done with them after a call. */
#define DONE_SCALAR(x) (void)(x)
#define DONE_DOUBLE(x) (void)(x)
#define DONE_FLOAT(x) (void)(x)
/* A borrowed Nat still belongs to the caller after the call and is released here. */
#define DONE_NAT_B(x) vorpa_dec(x)
/* An owned Nat was consumed by the primitive, so releasing it again would drop one reference too
   many. */
#define DONE_NAT_O(x) (void)(x)
#define DONE_INT_B(x) vorpa_dec(x)
#define DONE_INT_O(x) (void)(x)

/* Result kinds. */
#define SHOW_SCALAR(out, r) sprintf(out, "%" PRIu64, (uint64_t)(r))
/* Every SHOW_ macro writes a text into its buffer, and the object ones also consume the result;
   SHOW_SCALAR widens through uint64_t, so an int8 result of -1 carried as uint8_t prints 255. */
#define SHOW_DOUBLE(out, r) show_double(out, r)
#define SHOW_FLOAT(out, r) show_float(out, r)
#define SHOW_DOUBLE_BITS(out, r) show_double_bits(out, r)
#define SHOW_FLOAT_BITS(out, r) show_float_bits(out, r)
#define SHOW_NAT(out, r) show_nat(out, r)
#define SHOW_INT(out, r) show_int(out, r)
#define SHOW_STRING(out, r) show_string(out, r)
#define SHOW_PAIR_DOUBLE(out, r) show_pair_double(out, r)
#define SHOW_PAIR_FLOAT(out, r) show_pair_float(out, r)

/* ---- the primitives ---- */

/* E1/E2(symbol, result kind, result type, argument kind, argument type, ...) */

/* The C math functions show every result's bits, NaNs included. */
#define MATH_PAIR_1(E1, E2, name)                 \
    E1(name, DOUBLE_BITS, double, DOUBLE, double) \
    E1(name##f, FLOAT_BITS, float, FLOAT, float)
/* Each math function comes in a double and a float version, the latter named by pasting f onto the
   name, as atan2 and atan2f. */
#define MATH_PAIR_2(E1, E2, name)                                 \
    E2(name, DOUBLE_BITS, double, DOUBLE, double, DOUBLE, double) \
    E2(name##f, FLOAT_BITS, float, FLOAT, float, FLOAT, float)

/* With the vorpa_ prefix a runner adds, acos here becomes a call of vorpa_acos. */
#define MATH_FUNCTIONS(E1, E2) \
    MATH_PAIR_1(E1, E2, acos)  \
    MATH_PAIR_1(E1, E2, acosh) \
    MATH_PAIR_1(E1, E2, asin)  \
    MATH_PAIR_1(E1, E2, asinh) \
    MATH_PAIR_1(E1, E2, atan)  \
    MATH_PAIR_1(E1, E2, atanh) \
    MATH_PAIR_1(E1, E2, cbrt)  \
    MATH_PAIR_1(E1, E2, ceil)  \
    MATH_PAIR_1(E1, E2, cos)   \
    MATH_PAIR_1(E1, E2, cosh)  \
    MATH_PAIR_1(E1, E2, exp)   \
    MATH_PAIR_1(E1, E2, exp2)  \
    MATH_PAIR_1(E1, E2, fabs)  \
    MATH_PAIR_1(E1, E2, floor) \
    MATH_PAIR_1(E1, E2, log)   \
    MATH_PAIR_1(E1, E2, log10) \
    MATH_PAIR_1(E1, E2, log2)  \
    MATH_PAIR_1(E1, E2, round) \
    MATH_PAIR_1(E1, E2, sin)   \
    MATH_PAIR_1(E1, E2, sinh)  \
    MATH_PAIR_1(E1, E2, sqrt)  \
    MATH_PAIR_1(E1, E2, tan)   \
    MATH_PAIR_1(E1, E2, tanh)  \
    MATH_PAIR_2(E1, E2, atan2) \
    MATH_PAIR_2(E1, E2, pow)

/* K: the float kind, D its type, B its bits, BK their kind, PAIR the frexp result kind. */
#define FLOAT_OPERATIONS(E1, E2, pre, K, D, B, BITS_K, PAIR) \
    E2(lean_##pre##_add, K, D, K, D, K, D)                   \
    E2(lean_##pre##_sub, K, D, K, D, K, D)                   \
    E2(lean_##pre##_mul, K, D, K, D, K, D)                   \
    E2(lean_##pre##_div, K, D, K, D, K, D)                   \
    E1(lean_##pre##_negate, K, D, K, D)                      \
    E2(lean_##pre##_beq, SCALAR, uint8_t, K, D, K, D)        \
    E2(lean_##pre##_decLe, SCALAR, uint8_t, K, D, K, D)      \
    E2(lean_##pre##_decLt, SCALAR, uint8_t, K, D, K, D)      \
    E1(lean_##pre##_isnan, SCALAR, uint8_t, K, D)            \
    E1(lean_##pre##_isfinite, SCALAR, uint8_t, K, D)         \
    E1(lean_##pre##_isinf, SCALAR, uint8_t, K, D)            \
    E1(lean_##pre##_to_string, STRING, vorpa_obj, K, D)      \
    E1(lean_##pre##_of_bits, BITS_K, D, SCALAR, B)           \
    E1(lean_##pre##_to_bits, SCALAR, B, K, D)                \
    E1(lean_##pre##_to_uint8, SCALAR, uint8_t, K, D)         \
    E1(lean_##pre##_to_uint16, SCALAR, uint16_t, K, D)       \
    E1(lean_##pre##_to_uint32, SCALAR, uint32_t, K, D)       \
    E1(lean_##pre##_to_uint64, SCALAR, uint64_t, K, D)       \
    E1(lean_##pre##_to_usize, SCALAR, size_t, K, D)          \
    E1(lean_##pre##_to_int8, SCALAR, uint8_t, K, D)          \
    E1(lean_##pre##_to_int16, SCALAR, uint16_t, K, D)        \
    E1(lean_##pre##_to_int32, SCALAR, uint32_t, K, D)        \
    E1(lean_##pre##_to_int64, SCALAR, uint64_t, K, D)        \
    E1(lean_##pre##_to_isize, SCALAR, size_t, K, D)          \
    E2(lean_##pre##_scaleb, K, D, K, D, INT_B, vorpa_obj)    \
    E1(lean_##pre##_frexp, PAIR, vorpa_obj, K, D)

/* The same FLOAT_OPERATIONS list is expanded for Float (lean_float_, double, 64-bit bits) and for
   Float32 (lean_float32_, float, 32-bit bits), with the two conversions between them in between. */
#define FLOATS(E1, E2)                                                                  \
    FLOAT_OPERATIONS(E1, E2, float, DOUBLE, double, uint64_t, DOUBLE_BITS, PAIR_DOUBLE) \
    E1(lean_float_to_float32, FLOAT, float, DOUBLE, double)                             \
    FLOAT_OPERATIONS(E1, E2, float32, FLOAT, float, uint32_t, FLOAT_BITS, PAIR_FLOAT)   \
    E1(lean_float32_to_float, DOUBLE, double, FLOAT, float)

/* Nat operations borrow both arguments, so each runner releases them after the call. */
#define NAT_BINARY(E2, op) E2(lean_nat_##op, NAT, vorpa_obj, NAT_B, vorpa_obj, NAT_B, vorpa_obj)
/* Tests return a uint8_t printed in decimal, so true shows as 1. */
#define NAT_TEST(E2, op) E2(lean_nat_##op, SCALAR, uint8_t, NAT_B, vorpa_obj, NAT_B, vorpa_obj)
/* Every entry here borrows its Nats; only the conversions in INTS and the of_nat_mk entries take a
   Nat owned. */
#define NATS(E1, E2)                                    \
    NAT_BINARY(E2, add)                                 \
    NAT_BINARY(E2, sub)                                 \
    NAT_BINARY(E2, mul)                                 \
    NAT_BINARY(E2, div)                                 \
    NAT_BINARY(E2, div_exact)                           \
    NAT_BINARY(E2, mod)                                 \
    NAT_TEST(E2, dec_eq)                                \
    NAT_TEST(E2, dec_le)                                \
    NAT_TEST(E2, dec_lt)                                \
    NAT_BINARY(E2, land)                                \
    NAT_BINARY(E2, lor)                                 \
    NAT_BINARY(E2, lxor)                                \
    NAT_BINARY(E2, shiftl)                              \
    NAT_BINARY(E2, shiftr)                              \
    NAT_BINARY(E2, pow)                                 \
    NAT_BINARY(E2, gcd)                                 \
    E1(lean_nat_log2, NAT, vorpa_obj, NAT_B, vorpa_obj) \
    E1(lean_nat_pred, NAT, vorpa_obj, NAT_B, vorpa_obj)

/* Int operations borrow both arguments in the same way as the Nat ones. */
#define INT_BINARY(E2, op) E2(lean_int_##op, INT, vorpa_obj, INT_B, vorpa_obj, INT_B, vorpa_obj)
#define INT_TEST(E2, op) E2(lean_int_##op, SCALAR, uint8_t, INT_B, vorpa_obj, INT_B, vorpa_obj)
/* nat_to_int and neg_succ_of_nat take their Nat owned, while nat_abs and the Int operations
   borrow. */
#define INTS(E1, E2)                                               \
    E1(lean_nat_to_int, INT, vorpa_obj, NAT_O, vorpa_obj)          \
    E1(lean_nat_abs, NAT, vorpa_obj, INT_B, vorpa_obj)             \
    E1(lean_int_neg, INT, vorpa_obj, INT_B, vorpa_obj)             \
    E1(lean_int_neg_succ_of_nat, INT, vorpa_obj, NAT_O, vorpa_obj) \
    INT_BINARY(E2, add)                                            \
    INT_BINARY(E2, sub)                                            \
    INT_BINARY(E2, mul)                                            \
    INT_BINARY(E2, div)                                            \
    INT_BINARY(E2, div_exact)                                      \
    INT_BINARY(E2, mod)                                            \
    INT_BINARY(E2, ediv)                                           \
    INT_BINARY(E2, emod)                                           \
    INT_TEST(E2, dec_eq)                                           \
    INT_TEST(E2, dec_le)                                           \
    INT_TEST(E2, dec_lt)                                           \
    E1(lean_int_dec_nonneg, SCALAR, uint8_t, INT_B, vorpa_obj)

/* Fixed-width operations take and return scalars of the family's type; signed families use the
   unsigned type of the same width, so their arguments are given as bit patterns, -1 as int8 being
   255. */
#define WIDTH_BINARY(E2, fam, op, T) E2(lean_##fam##_##op, SCALAR, T, SCALAR, T, SCALAR, T)
#define WIDTH_UNARY(E1, fam, op, T) E1(lean_##fam##_##op, SCALAR, T, SCALAR, T)
#define WIDTH_TEST(E2, fam, op, T) E2(lean_##fam##_##op, SCALAR, uint8_t, SCALAR, T, SCALAR, T)
/* Names a conversion from family fam to family to, with T as the source type and U as the target. */
#define WIDTH_CONVERT(E1, fam, T, to, U) E1(lean_##fam##_to_##to, SCALAR, U, SCALAR, T)
#define WIDTH_COMMON(E1, E2, fam, T)                     \
    WIDTH_BINARY(E2, fam, add, T)                        \
    WIDTH_BINARY(E2, fam, sub, T)                        \
    WIDTH_BINARY(E2, fam, mul, T)                        \
    WIDTH_BINARY(E2, fam, div, T)                        \
    WIDTH_BINARY(E2, fam, mod, T)                        \
    WIDTH_BINARY(E2, fam, land, T)                       \
    WIDTH_BINARY(E2, fam, lor, T)                        \
    WIDTH_BINARY(E2, fam, xor, T)                        \
    WIDTH_BINARY(E2, fam, shift_left, T)                 \
    WIDTH_BINARY(E2, fam, shift_right, T)                \
    WIDTH_UNARY(E1, fam, complement, T)                  \
    WIDTH_UNARY(E1, fam, neg, T)                         \
    WIDTH_TEST(E2, fam, dec_eq, T)                       \
    WIDTH_TEST(E2, fam, dec_lt, T)                       \
    WIDTH_TEST(E2, fam, dec_le, T)                       \
    E1(lean_##fam##_of_nat, SCALAR, T, NAT_B, vorpa_obj) \
    E1(lean_##fam##_to_float, DOUBLE, double, SCALAR, T) \
    E1(lean_##fam##_to_float32, FLOAT, float, SCALAR, T)
/* Unsigned families add log2, of_nat_mk (which takes the Nat owned) and to_nat. */
#define UNSIGNED(E1, E2, fam, T)                            \
    WIDTH_COMMON(E1, E2, fam, T)                            \
    WIDTH_UNARY(E1, fam, log2, T)                           \
    E1(lean_##fam##_of_nat_mk, SCALAR, T, NAT_O, vorpa_obj) \
    E1(lean_##fam##_to_nat, NAT, vorpa_obj, SCALAR, T)
/* The Int conversion's symbol is passed whole, because its name varies by family: int64 uses
   int64_to_int_sint. */
#define SIGNED(E1, E2, fam, T, to_int)                   \
    WIDTH_COMMON(E1, E2, fam, T)                         \
    WIDTH_UNARY(E1, fam, abs, T)                         \
    E1(lean_##fam##_of_int, SCALAR, T, INT_B, vorpa_obj) \
    E1(lean_##to_int, INT, vorpa_obj, SCALAR, T)

/* Lists every family with its conversions to the other families of the same signedness, then Bool
   to each family, then three operations that belong to no family. */
#define FIXED_WIDTH(E1, E2)                                                        \
    UNSIGNED(E1, E2, uint8, uint8_t)                                               \
    WIDTH_CONVERT(E1, uint8, uint8_t, uint16, uint16_t)                            \
    WIDTH_CONVERT(E1, uint8, uint8_t, uint32, uint32_t)                            \
    WIDTH_CONVERT(E1, uint8, uint8_t, uint64, uint64_t)                            \
    WIDTH_CONVERT(E1, uint8, uint8_t, usize, size_t)                               \
    UNSIGNED(E1, E2, uint16, uint16_t)                                             \
    WIDTH_CONVERT(E1, uint16, uint16_t, uint8, uint8_t)                            \
    WIDTH_CONVERT(E1, uint16, uint16_t, uint32, uint32_t)                          \
    WIDTH_CONVERT(E1, uint16, uint16_t, uint64, uint64_t)                          \
    WIDTH_CONVERT(E1, uint16, uint16_t, usize, size_t)                             \
    UNSIGNED(E1, E2, uint32, uint32_t)                                             \
    WIDTH_CONVERT(E1, uint32, uint32_t, uint8, uint8_t)                            \
    WIDTH_CONVERT(E1, uint32, uint32_t, uint16, uint16_t)                          \
    WIDTH_CONVERT(E1, uint32, uint32_t, uint64, uint64_t)                          \
    WIDTH_CONVERT(E1, uint32, uint32_t, usize, size_t)                             \
    UNSIGNED(E1, E2, uint64, uint64_t)                                             \
    WIDTH_CONVERT(E1, uint64, uint64_t, uint8, uint8_t)                            \
    WIDTH_CONVERT(E1, uint64, uint64_t, uint16, uint16_t)                          \
    WIDTH_CONVERT(E1, uint64, uint64_t, uint32, uint32_t)                          \
    WIDTH_CONVERT(E1, uint64, uint64_t, usize, size_t)                             \
    UNSIGNED(E1, E2, usize, size_t)                                                \
    WIDTH_CONVERT(E1, usize, size_t, uint8, uint8_t)                               \
    WIDTH_CONVERT(E1, usize, size_t, uint16, uint16_t)                             \
    WIDTH_CONVERT(E1, usize, size_t, uint32, uint32_t)                             \
    WIDTH_CONVERT(E1, usize, size_t, uint64, uint64_t)                             \
    SIGNED(E1, E2, int8, uint8_t, int8_to_int)                                     \
    WIDTH_CONVERT(E1, int8, uint8_t, int16, uint16_t)                              \
    WIDTH_CONVERT(E1, int8, uint8_t, int32, uint32_t)                              \
    WIDTH_CONVERT(E1, int8, uint8_t, int64, uint64_t)                              \
    WIDTH_CONVERT(E1, int8, uint8_t, isize, size_t)                                \
    SIGNED(E1, E2, int16, uint16_t, int16_to_int)                                  \
    WIDTH_CONVERT(E1, int16, uint16_t, int8, uint8_t)                              \
    WIDTH_CONVERT(E1, int16, uint16_t, int32, uint32_t)                            \
    WIDTH_CONVERT(E1, int16, uint16_t, int64, uint64_t)                            \
    WIDTH_CONVERT(E1, int16, uint16_t, isize, size_t)                              \
    SIGNED(E1, E2, int32, uint32_t, int32_to_int)                                  \
    WIDTH_CONVERT(E1, int32, uint32_t, int8, uint8_t)                              \
    WIDTH_CONVERT(E1, int32, uint32_t, int16, uint16_t)                            \
    WIDTH_CONVERT(E1, int32, uint32_t, int64, uint64_t)                            \
    WIDTH_CONVERT(E1, int32, uint32_t, isize, size_t)                              \
    SIGNED(E1, E2, int64, uint64_t, int64_to_int_sint)                             \
    WIDTH_CONVERT(E1, int64, uint64_t, int8, uint8_t)                              \
    WIDTH_CONVERT(E1, int64, uint64_t, int16, uint16_t)                            \
    WIDTH_CONVERT(E1, int64, uint64_t, int32, uint32_t)                            \
    WIDTH_CONVERT(E1, int64, uint64_t, isize, size_t)                              \
    SIGNED(E1, E2, isize, size_t, isize_to_int)                                    \
    WIDTH_CONVERT(E1, isize, size_t, int8, uint8_t)                                \
    WIDTH_CONVERT(E1, isize, size_t, int16, uint16_t)                              \
    WIDTH_CONVERT(E1, isize, size_t, int32, uint32_t)                              \
    WIDTH_CONVERT(E1, isize, size_t, int64, uint64_t)                              \
    WIDTH_CONVERT(E1, bool, uint8_t, uint8, uint8_t)                               \
    WIDTH_CONVERT(E1, bool, uint8_t, uint16, uint16_t)                             \
    WIDTH_CONVERT(E1, bool, uint8_t, uint32, uint32_t)                             \
    WIDTH_CONVERT(E1, bool, uint8_t, uint64, uint64_t)                             \
    WIDTH_CONVERT(E1, bool, uint8_t, usize, size_t)                                \
    WIDTH_CONVERT(E1, bool, uint8_t, int8, uint8_t)                                \
    WIDTH_CONVERT(E1, bool, uint8_t, int16, uint16_t)                              \
    WIDTH_CONVERT(E1, bool, uint8_t, int32, uint32_t)                              \
    WIDTH_CONVERT(E1, bool, uint8_t, int64, uint64_t)                              \
    WIDTH_CONVERT(E1, bool, uint8_t, isize, size_t)                                \
    E2(lean_uint64_mix_hash, SCALAR, uint64_t, SCALAR, uint64_t, SCALAR, uint64_t) \
    E2(lean_strict_and, SCALAR, uint8_t, SCALAR, uint8_t, SCALAR, uint8_t)         \
    E2(lean_strict_or, SCALAR, uint8_t, SCALAR, uint8_t, SCALAR, uint8_t)

/* The single list both expansions below read, so the runners and the table entries always match;
   --names prints the primitives in this order. */
#define ALL_PRIMITIVES(E1, E2) \
    MATH_FUNCTIONS(E1, E2) FLOATS(E1, E2) INTS(E1, E2) NATS(E1, E2) FIXED_WIDTH(E1, E2)

/* One runner per primitive: the direct call, then the call through the address, which a
 * volatile pointer keeps the compiler from turning back into the direct one. */
#define DEFINE_RUNNER_1(sym, RK, RT, K1, T1)                             \
    static void run_##sym(char** args, char* direct, char* by_address) { \
        T1 x1 = MAKE_##K1(T1, args[0]);                                  \
        RT r = vorpa_##sym(x1);                                          \
        DONE_##K1(x1);                                                   \
        SHOW_##RK(direct, r);                                            \
        RT (*volatile f)(T1) = vorpa_##sym;                              \
        x1 = MAKE_##K1(T1, args[0]);                                     \
        r = f(x1);                                                       \
        DONE_##K1(x1);                                                   \
        SHOW_##RK(by_address, r);                                        \
    }
/* Arguments are rebuilt for the second call because the first may have consumed owned ones, and
   each result is shown (consuming it) before the next call, so both calls start from fresh
   objects. */
#define DEFINE_RUNNER_2(sym, RK, RT, K1, T1, K2, T2)                     \
    static void run_##sym(char** args, char* direct, char* by_address) { \
        T1 x1 = MAKE_##K1(T1, args[0]);                                  \
        T2 x2 = MAKE_##K2(T2, args[1]);                                  \
        RT r = vorpa_##sym(x1, x2);                                      \
        DONE_##K1(x1);                                                   \
        DONE_##K2(x2);                                                   \
        SHOW_##RK(direct, r);                                            \
        RT (*volatile f)(T1, T2) = vorpa_##sym;                          \
        x1 = MAKE_##K1(T1, args[0]);                                     \
        x2 = MAKE_##K2(T2, args[1]);                                     \
        r = f(x1, x2);                                                   \
        DONE_##K1(x1);                                                   \
        DONE_##K2(x2);                                                   \
        SHOW_##RK(by_address, r);                                        \
    }
/* Defines one static runner per primitive; for example lean_nat_add gives run_lean_nat_add, which
   calls vorpa_lean_nat_add. */
ALL_PRIMITIVES(DEFINE_RUNNER_1, DEFINE_RUNNER_2)

typedef struct {
    /* The symbol as written in the list, without the vorpa_ prefix, for example "lean_nat_add";
       this is the word a case line begins with. */
    const char* name;
    /* Number of arguments the runner reads from args, 1 or 2, checked against the line before the
       runner is called. */
    int arity;
    /* Fills direct and by_address with the two shown results for the given argument texts. */
    void (*run)(char** args, char* direct, char* by_address);
} primitive;

#define ENTRY_1(sym, RK, RT, K1, T1) {#sym, 1, run_##sym},
#define ENTRY_2(sym, RK, RT, K1, T1, K2, T2) {#sym, 2, run_##sym},
/* Built in list order; main sorts it by name only after --names has printed it, and before any
   lookup. */
static primitive primitives[] = {ALL_PRIMITIVES(ENTRY_1, ENTRY_2)};
#define PRIMITIVE_COUNT (sizeof primitives / sizeof primitives[0])

/* Orders entries by name alone, for both qsort and bsearch, so a search key needs only its name
   set. */
static int by_name(const void* a, const void* b) {
    return strcmp(((const primitive*)a)->name, ((const primitive*)b)->name);
}

/* Output buffers shared by every runner and overwritten on each case line; OUT_SIZE bounds the
   longest result text. */
static char direct[OUT_SIZE];
static char by_address[OUT_SIZE];

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: number_calls CASE_FILE | --names\n");
        return 2;
    }
    /* Printed before the sort, so the names come out in the order of ALL_PRIMITIVES. */
    if (strcmp(argv[1], "--names") == 0) {
        for (size_t i = 0; i < PRIMITIVE_COUNT; ++i)
            printf("%s\n", primitives[i].name);
        return 0;
    }
    /* bsearch below needs the table in strcmp order. */
    qsort(primitives, PRIMITIVE_COUNT, sizeof(primitive), by_name);
    FILE* cases = fopen(argv[1], "r");
    if (cases == NULL) {
        perror(argv[1]);
        return 2;
    }
    /* A line longer than the buffer is read in pieces, and each later piece is handled as a case
       line of its own. */
    static char line[OUT_SIZE];
    while (fgets(line, sizeof line, cases) != NULL) {
        char* fields[3] = {NULL, NULL, NULL};
        int count = 0;
        /* Fields are split on spaces and the newline, and reading stops at three, so for
           "lean_nat_add 10 6" the fields are the name, "10" and "6", while a fourth token would be
           left unread. */
        for (char* field = strtok(line, " \n"); field != NULL && count < 3;
             field = strtok(NULL, " \n"))
            fields[count++] = field;
        /* Lines with no fields are skipped without output. */
        if (count == 0) continue;
        primitive key = {fields[0], 0, NULL};
        const primitive* p = bsearch(&key, primitives, PRIMITIVE_COUNT, sizeof(primitive), by_name);
        /* An unknown name or an argument count that does not match the arity gives one "bad case"
           line and no call. */
        if (p == NULL || p->arity != count - 1) {
            printf("bad case %s\n", fields[0]);
            continue;
        }
        /* For "lean_nat_add 10 6" both calls give Nat 16, shown as "10" in each buffer. */
        p->run(fields + 1, direct, by_address);
        /* Equal texts print once; otherwise both texts print, so a disagreement shows on the line
           of the case that caused it. */
        if (strcmp(direct, by_address) == 0) {
            printf("%s\n", direct);
        } else {
            printf("direct %s, by address %s\n", direct, by_address);
        }
    }
    fclose(cases);
    return 0;
}

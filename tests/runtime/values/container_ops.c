/* Random operations on an Array, a ByteArray and a FloatArray through vorpa.h, as generated
 * C code makes them, printed as a transcript that check_container_ops.py replays on Python
 * lists. Now and then a container is shared (a second reference kept as a snapshot), so
 * updates must copy it and leave the snapshot as it was; every object is released at the
 * end, so a leak checker sees any count that went wrong.
 *
 * usage: container_ops SEED COUNT
 *
 * Transcript lines: "KIND OP ARGS... = RESULT", KIND being A (elements: scalars "#n" and
 * strings "sn"), B (bytes) or F (doubles as their 64 bits in hex); contents are lists
 * separated by commas.
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorpa.h"

/* Generator state shared by every step; main sets it once from SEED, so a seed always gives the
   same transcript. */
static uint64_t state;

/* xorshift64*: three shift-xor steps, then a multiply to mix the output. */
static uint64_t next_random(void) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
}

static size_t below(size_t n) {
    /* Answers 0 for n == 0 instead of taking a remainder by zero; otherwise a value in 0..n−1. */
    return n == 0 ? 0 : (size_t)(next_random() % n);
}

static vorpa_obj string_of(const char* text) {
    /* Names are ASCII, so the byte count is also the character count passed as the length. */
    return vorpa_mk_string_unchecked((const uint8_t*)text, strlen(text), strlen(text));
}

/* A random element: a scalar or a string, printed as its name. */
static vorpa_obj random_element(char* name) {
    /* n stays below 1000, so names like "s999" fit the 16-byte buffers callers pass. */
    unsigned n = (unsigned)below(1000);
    if (next_random() % 2 == 0) {
        sprintf(name, "#%u", n);
        return vorpa_box(n);
    }
    sprintf(name, "s%u", n);
    /* A string's content is its name, so printing the element later gives back the same text. */
    return string_of(name);
}

static void print_element(vorpa_obj v) {
    if (vorpa_is_scalar(v)) {
        printf("#%zu", vorpa_unbox(v));
    } else {
        printf("%.*s", (int)vorpa_string_byte_size(v), (const char*)vorpa_string_bytes(v));
    }
}

static void print_array(vorpa_obj a) {
    size_t n = vorpa_lean_array_size(a);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) printf(",");
        /* Borrowed reads: printing changes no reference count. */
        print_element(vorpa_lean_array_uget_borrowed(a, i));
    }
    printf("\n");
}

static void print_bytes(vorpa_obj b) {
    size_t n = vorpa_lean_sarray_size(b);
    for (size_t i = 0; i < n; ++i)
        printf(i > 0 ? ",%u" : "%u", vorpa_lean_byte_array_uget(b, i));
    printf("\n");
}

static uint64_t bits_of(double d) {
    uint64_t bits;
    /* memcpy gives the exact bit pattern, so the replay compares doubles bit for bit, zeros and
       signs included. */
    memcpy(&bits, &d, sizeof(bits));
    return bits;
}

static double random_double(void) {
    /* Finite values of every magnitude, and zeros. */
    uint64_t bits = next_random() & ~(0x7FFULL << 52);
    bits |= (uint64_t)below(0x7FF) << 52;
    double d;
    memcpy(&d, &bits, sizeof(d));
    return d;
}

static void print_floats(vorpa_obj f) {
    size_t n = vorpa_lean_sarray_size(f);
    for (size_t i = 0; i < n; ++i)
        printf(i > 0 ? ",%016" PRIx64 : "%016" PRIx64, bits_of(vorpa_lean_float_array_uget(f, i)));
    printf("\n");
}

/* Shares the container by keeping a second reference as its snapshot, or prints and releases
 * the snapshot taken before. */
static void toggle_snapshot(char kind, vorpa_obj container, size_t size, vorpa_obj* snapshot,
                            void (*print)(vorpa_obj)) {
    /* Taking a reference leaves the container shared until the snapshot is released, so updates
       meanwhile must copy; the size printed here tells the replay which contents to keep. */
    if (*snapshot == NULL) {
        vorpa_inc(container);
        *snapshot = container;
        printf("%c snap = %zu\n", kind, size);
    } else {
        /* On release the snapshot's contents are printed, to be compared with what the container
           held when it was taken. */
        printf("%c release = ", kind);
        print(*snapshot);
        vorpa_dec(*snapshot);
        *snapshot = NULL;
    }
}

/* Sizes stay small: pushes are likelier than pops only while the container is short. */
static int grow(size_t size) {
    /* Pushes with probability (64 − size) / 64: half the time at size 32, never from size 64 on. */
    return below(64) >= size;
}

static vorpa_obj array_step(vorpa_obj a, vorpa_obj* snapshot) {
    size_t size = vorpa_lean_array_size(a);
    char name[16];
    /* Twelve choices: push or pop twice, get once, set twice, swap, snapshot, list, rebuild and
       in-range swap once each, and a dump for the last two. */
    switch (below(12)) {
        case 0:
        case 1:
            if (grow(size)) {
                vorpa_obj v = random_element(name);
                /* The operation is printed before the call and the resulting size after it. */
                printf("A push %s = ", name);
                a = vorpa_lean_array_push(a, v);
            } else {
                printf("A pop = ");
                a = vorpa_lean_array_pop(a);
            }
            printf("%zu\n", vorpa_unbox(vorpa_lean_array_get_size(a)));
            break;
        case 2: {
            /* A pop on an empty array still runs, to show it leaves the size at 0. */
            if (size == 0) {
                printf("A pop = ");
                a = vorpa_lean_array_pop(a);
                printf("%zu\n", vorpa_lean_array_size(a));
                break;
            }
            size_t i = below(size);
            vorpa_obj v;
            /* Each of the three reads returns a reference this step owns, released once printed. */
            switch (below(3)) {
                case 0:
                    v = vorpa_lean_array_uget(a, i);
                    break;
                case 1:
                    v = vorpa_lean_array_fget(a, vorpa_box(i));
                    break;
                default:
                    v = vorpa_lean_array_get(vorpa_box(0), a, vorpa_box(i));
                    break;
            }
            printf("A get %zu = ", i);
            print_element(v);
            printf("\n");
            vorpa_dec(v);
            break;
        }
        case 3:
        case 4: {
            /* An empty array has no index to set. */
            if (size == 0) break;
            size_t i = below(size);
            vorpa_obj v = random_element(name);
            switch (below(3)) {
                case 0:
                    /* Each setter consumes both the array and the new element. */
                    a = vorpa_lean_array_uset(a, i, v);
                    break;
                case 1:
                    a = vorpa_lean_array_fset(a, vorpa_box(i), v);
                    break;
                default:
                    a = vorpa_lean_array_set(a, vorpa_box(i), v);
                    break;
            }
            printf("A set %zu %s = %zu\n", i, name, vorpa_lean_array_size(a));
            break;
        }
        case 5: {
            /* Indices may reach size + 1, so out-of-range swaps are in the transcript too. */
            size_t i = below(size + 2), j = below(size + 2);
            a = vorpa_lean_array_swap(a, vorpa_box(i), vorpa_box(j));
            printf("A swap %zu %zu = %zu\n", i, j, vorpa_lean_array_size(a));
            break;
        }
        case 6:
            toggle_snapshot('A', a, size, snapshot, print_array);
            break;
        case 7:
            printf("A list = ");
            /* Round trip through a list; to_list consumes the array and array_mk the list. */
            a = vorpa_lean_array_mk(vorpa_lean_array_to_list(a));
            print_array(a);
            break;
        case 8:
            /* One time in eight the array is replaced by n copies of a new element, the old one
               released first. */
            if (below(8) == 0) {
                size_t n = below(6);
                vorpa_obj v = random_element(name);
                vorpa_dec(a);
                a = vorpa_lean_mk_array(vorpa_box(n), v);
                printf("A mk %zu %s = ", n, name);
                print_array(a);
            } else {
                /* Otherwise the array is rebuilt by pushing owned copies of its elements into one
                   of capacity 0 to 3, so the pushes must grow it. */
                vorpa_obj b = vorpa_lean_mk_empty_array_with_capacity(vorpa_box(below(4)));
                printf("A copy = ");
                for (size_t i = 0; i < size; ++i)
                    b = vorpa_lean_array_push(b, vorpa_lean_array_uget(a, i));
                vorpa_dec(a);
                a = b;
                print_array(a);
            }
            break;
        case 9:
            /* fswap gets only in-range indices here. */
            if (size > 1) {
                size_t i = below(size), j = below(size);
                a = vorpa_lean_array_fswap(a, vorpa_box(i), vorpa_box(j));
                printf("A swap %zu %zu = %zu\n", i, j, vorpa_lean_array_size(a));
            }
            break;
        default:
            printf("A dump = ");
            print_array(a);
            break;
    }
    return a;
}

static vorpa_obj bytes_step(vorpa_obj b, vorpa_obj source, vorpa_obj* snapshot) {
    size_t size = vorpa_lean_sarray_size(b);
    /* Eleven choices, weighted as in array_step: push or cut twice, set twice, slice twice and the
       rest once each. */
    switch (below(11)) {
        case 0:
        case 1: {
            if (grow(size)) {
                unsigned v = (unsigned)below(256);
                b = vorpa_lean_byte_array_push(b, (uint8_t)v);
                printf("B push %u = %zu\n", v, vorpa_unbox(vorpa_lean_byte_array_size(b)));
            } else {
                /* The first n bytes, copied into a fresh array. */
                size_t n = below(size);
                /* copy_slice borrows b and consumes the fresh empty dest; with exact set, the
                   result holds bytes 0..n−1 of b. */
                vorpa_obj cut = vorpa_lean_byte_array_copy_slice(
                    b, vorpa_box(0), vorpa_lean_mk_empty_byte_array(vorpa_box(0)), vorpa_box(0),
                    vorpa_box(n), 1);
                /* b itself is not consumed by the call, so it is released here. */
                vorpa_dec(b);
                b = cut;
                printf("B cut %zu = ", n);
                print_bytes(b);
            }
            break;
        }
        case 2: {
            /* Indices up to size + 1 include out-of-range reads. */
            size_t i = below(size + 2);
            printf("B get %zu = %u\n", i, vorpa_lean_byte_array_get(b, vorpa_box(i)));
            break;
        }
        case 3:
        case 4: {
            size_t i = below(size + 2);
            unsigned v = (unsigned)below(256);
            /* Half of the in-range writes go through uset or fset; the rest, and every
               out-of-range one, through set. */
            if (i < size && below(2) == 0) {
                b = below(2) == 0 ? vorpa_lean_byte_array_uset(b, i, (uint8_t)v)
                                  : vorpa_lean_byte_array_fset(b, vorpa_box(i), (uint8_t)v);
            } else {
                b = vorpa_lean_byte_array_set(b, vorpa_box(i), (uint8_t)v);
            }
            printf("B set %zu %u = %zu\n", i, v, vorpa_lean_sarray_size(b));
            break;
        }
        case 5:
            toggle_snapshot('B', b, size, snapshot, print_bytes);
            break;
        case 6:
        case 7: {
            /* From the fixed source or from the array itself, which the call then also
             * borrows: it holds a second reference for that. */
            int self = below(3) == 0;
            vorpa_obj from = self ? b : source;
            size_t from_size = vorpa_lean_sarray_size(from);
            /* Offsets up to two past each array's size and counts up to the smaller of its size
               and 16 plus two make the clamping cases happen. */
            size_t so = below(from_size + 3), to = below(size + 3);
            size_t n = below((from_size < 16 ? from_size : 16) + 3); /* sizes stay small */
            unsigned exact = (unsigned)below(2);
            if (self) vorpa_inc(b);
            vorpa_obj r = vorpa_lean_byte_array_copy_slice(from, vorpa_box(so), b, vorpa_box(to),
                                                           vorpa_box(n), (uint8_t)exact);
            /* After the call only the result's reference is needed, so the extra one taken for
               self is dropped. */
            if (self) vorpa_dec(b);
            b = r;
            printf("B slice %s %zu %zu %zu %u = ", self ? "self" : "source", so, to, n, exact);
            print_bytes(b);
            break;
        }
        case 8:
            printf("B hash = %016" PRIx64 "\n", vorpa_lean_byte_array_hash(b));
            break;
        case 9:
            printf("B data = ");
            /* Round trip through an Array of boxed bytes. */
            b = vorpa_lean_byte_array_mk(vorpa_lean_byte_array_data(b));
            print_bytes(b);
            break;
        default: {
            /* The copy starts at a random capacity of 0 to 2 and is filled byte by byte, so dec_eq
               is tested on arrays whose capacity may differ from b's. */
            vorpa_obj other = vorpa_lean_mk_empty_byte_array(vorpa_box(below(3)));
            for (size_t i = 0; i < size; ++i)
                other = vorpa_lean_byte_array_push(other, vorpa_lean_byte_array_uget(b, i));
            printf("B equal = %u\n", vorpa_lean_sarray_dec_eq(b, other));
            vorpa_dec(other);
            break;
        }
    }
    return b;
}

static vorpa_obj floats_step(vorpa_obj f, vorpa_obj* snapshot) {
    size_t size = vorpa_lean_sarray_size(f);
    /* Eight choices: push or round trip twice, get once, set twice, snapshot once, rebuild once,
       dump once. */
    switch (below(8)) {
        case 0:
        case 1:
            if (grow(size)) {
                double d = random_double();
                f = vorpa_lean_float_array_push(f, d);
                printf("F push %016" PRIx64 " = %zu\n", bits_of(d),
                       vorpa_unbox(vorpa_lean_float_array_size(f)));
            } else {
                printf("F data = ");
                f = vorpa_lean_float_array_mk(vorpa_lean_float_array_data(f));
                print_floats(f);
            }
            break;
        case 2: {
            size_t i = below(size + 2);
            /* fget is used only for in-range indices; out-of-range ones always go through get. */
            double d = below(2) == 0 || i >= size ? vorpa_lean_float_array_get(f, vorpa_box(i))
                                                  : vorpa_lean_float_array_fget(f, vorpa_box(i));
            printf("F get %zu = %016" PRIx64 "\n", i, bits_of(d));
            break;
        }
        case 3:
        case 4: {
            size_t i = below(size + 2);
            double d = random_double();
            if (i < size && below(2) == 0) {
                f = below(2) == 0 ? vorpa_lean_float_array_uset(f, i, d)
                                  : vorpa_lean_float_array_fset(f, vorpa_box(i), d);
            } else {
                f = vorpa_lean_float_array_set(f, vorpa_box(i), d);
            }
            printf("F set %zu %016" PRIx64 " = %zu\n", i, bits_of(d), vorpa_lean_sarray_size(f));
            break;
        }
        case 5:
            toggle_snapshot('F', f, size, snapshot, print_floats);
            break;
        case 6: {
            /* Rebuild by pushing each double into an array of capacity 0 to 2, forcing growth. */
            vorpa_obj other = vorpa_lean_mk_empty_float_array(vorpa_box(below(3)));
            for (size_t i = 0; i < size; ++i)
                other = vorpa_lean_float_array_push(other, vorpa_lean_float_array_uget(f, i));
            vorpa_dec(f);
            f = other;
            printf("F dump = ");
            print_floats(f);
            break;
        }
        default:
            printf("F dump = ");
            print_floats(f);
            break;
    }
    return f;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: container_ops SEED COUNT\n");
        return 2;
    }
    /* The seed is multiplied by a 64-bit odd constant and 1 is added before use. */
    state = strtoull(argv[1], NULL, 10) * 0x9E3779B97F4A7C15ULL + 1;
    long count = strtol(argv[2], NULL, 10);
    vorpa_obj a = vorpa_lean_mk_empty_array_with_capacity(vorpa_box(0));
    vorpa_obj b = vorpa_lean_mk_empty_byte_array(vorpa_box(0));
    vorpa_obj f = vorpa_lean_mk_empty_float_array(vorpa_box(0));
    /* Twelve bytes pushed into capacity 8 make the source grow once; afterwards it is only
       borrowed as a slice source. */
    vorpa_obj source = vorpa_lean_mk_empty_byte_array(vorpa_box(8));
    for (unsigned i = 0; i < 12; ++i)
        source = vorpa_lean_byte_array_push(source, (uint8_t)(0xA0 + i));
    printf("B source = ");
    print_bytes(source);
    vorpa_obj snapshots[3] = {NULL, NULL, NULL};
    for (long step = 0; step < count; ++step) {
        /* Steps rotate among the three containers, each keeping its own snapshot slot. */
        switch (step % 3) {
            case 0:
                a = array_step(a, &snapshots[0]);
                break;
            case 1:
                b = bytes_step(b, source, &snapshots[1]);
                break;
            default:
                f = floats_step(f, &snapshots[2]);
                break;
        }
    }
    printf("A dump = ");
    print_array(a);
    printf("B dump = ");
    print_bytes(b);
    printf("F dump = ");
    print_floats(f);
    /* Releases every container, the source and any snapshot still held; released snapshots were
       set to NULL and are skipped. */
    vorpa_obj live[] = {a, b, f, source, snapshots[0], snapshots[1], snapshots[2]};
    for (size_t i = 0; i < sizeof(live) / sizeof(live[0]); ++i) {
        if (live[i] != NULL) vorpa_dec(live[i]);
    }
    return 0;
}

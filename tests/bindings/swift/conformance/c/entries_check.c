/* The entry points of the conformance program as the generated Swift file calls them: declared
 * by <id>_entries.h (which must agree with the program's own header, included beside it), fed
 * the wire bytes that VorpaKit writes, and read the way VorpaKit reads them: plain, IO and EIO
 * results, type arguments, refused input, handles of opaque values and Lean closures, host
 * facilities and host functions behind the host entry points, and an async program driven step
 * by step. Prints one line per failed check and ends with "N passed, M failed". */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conformance_entries.h"
#include "conformance_program.h"

/* ---- Bytes ------------------------------------------------------------------------------- */

typedef struct {
    /* Writes stop at 256 bytes: put_u8 stores nothing once the buffer is full. */
    uint8_t data[256];
    size_t len;
} bytes;

static void put_u8(bytes* b, uint8_t v) {
    if (b->len < sizeof b->data) b->data[b->len++] = v;
}
/* Little-endian: 0x01020304 is written as 04 03 02 01. */
static void put_u32(bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        put_u8(b, (uint8_t)(v >> (8 * i)));
}
static void put_u64(bytes* b, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        put_u8(b, (uint8_t)(v >> (8 * i)));
}
/* A Nat below 2^64: its minimal little-endian magnitude. */
static void put_nat(bytes* b, uint64_t v) {
    /* The count goes out as a u32, then the bytes low first. For example, 40 is 01 00 00 00 28,
       300 is 02 00 00 00 2C 01, and 0 is just four zero bytes. */
    uint8_t magnitude[8];
    uint32_t n = 0;
    for (; v != 0; v >>= 8)
        magnitude[n++] = (uint8_t)v;
    put_u32(b, n);
    for (uint32_t i = 0; i < n; ++i)
        put_u8(b, magnitude[i]);
}
/* A u32 byte count, then the bytes, with no terminating NUL. */
static void put_string(bytes* b, const char* text) {
    put_u32(b, (uint32_t)strlen(text));
    for (const char* c = text; *c != '\0'; ++c)
        put_u8(b, (uint8_t)*c);
}

/* `short_read` latches once any read overruns `len`; each overrunning read returns 0. */
typedef struct {
    const uint8_t* data;
    size_t len, at;
    int short_read;
} reader;

/* Reads `width` bytes as a little-endian number. On overrun it sets `short_read`, returns 0 and
   leaves `at` unmoved. */
static uint64_t get(reader* r, int width) {
    uint64_t v = 0;
    if (r->at + (size_t)width > r->len) {
        r->short_read = 1;
        return 0;
    }
    for (int i = 0; i < width; ++i)
        v |= (uint64_t)r->data[r->at + (size_t)i] << (8 * i);
    r->at += (size_t)width;
    return v;
}
static uint64_t get_nat(reader* r) {
    /* For example, 01 00 00 00 2A reads as 42. A count above 8 cannot fit in a uint64_t, so it is
       treated like an overrun. */
    const uint32_t n = (uint32_t)get(r, 4);
    if (n > 8) {
        r->short_read = 1;
        return 0;
    }
    return get(r, (int)n);
}
/* Whether the next value is the String `text`. */
static int get_string_is(reader* r, const char* text) {
    /* Returns 0 on an overrun or a length mismatch. `at` moves past the text only when the length
       fits, whether or not the bytes match. */
    const uint32_t n = (uint32_t)get(r, 4);
    if (r->short_read || r->at + n > r->len || n != strlen(text)) return 0;
    const int same = memcmp(r->data + r->at, text, n) == 0;
    r->at += n;
    return same;
}

/* ---- Checks ------------------------------------------------------------------------------- */

static int passed, failed;

static void check(int ok, const char* what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}

/* Input bytes with their length in, the answer or the refusal reason in the buffer. */
typedef int32_t (*entry_point)(const uint8_t*, size_t, vorpa_buffer*);

/* Calls an entry point as VorpaKit's `entry` does; the output stays in `out`. */
static int32_t call(entry_point f, const bytes* input, vorpa_buffer* out) {
    /* The buffer is zeroed before each call, as it is before the closure and resume calls below. */
    memset(out, 0, sizeof *out);
    return f(input->data, input->len, out);
}

/* Whether a refused call's reason is `text`. */
static int reason_is(const vorpa_buffer* out, const char* text) {
    /* The reason carries no NUL, so the length must equal strlen exactly. */
    return out->len == strlen(text) && memcmp(out->data, text, out->len) == 0;
}

/* ---- The host: the store facility and the host function `increment` ---------------------- */

enum { GET = 1, PUT = 2, INCREMENT = 3 };
/* One stored entry; `stored` is set after the first successful PUT. */
static char stored_key[32];
static uint64_t stored_value;
/* The net number of retain calls over release calls. */
static int stored, references;

/* Copies `b` into a buffer that vorpa_buffer_alloc sizes on `out`, and returns `status` unchanged. */
static int32_t answer(vorpa_buffer* out, const bytes* b, int32_t status) {
    uint8_t* data = vorpa_buffer_alloc(out, b->len);
    if (b->len > 0) memcpy(data, b->data, b->len);
    return status;
}

/* The one callback for every host id. INCREMENT reads a Nat and answers it plus one. GET reads a
   key; PUT, and any other id, reads a key and then a Nat. */
static int32_t dispatch(uint64_t callback, const uint8_t* input, size_t len, vorpa_buffer* out) {
    reader r = {input, len, 0, 0};
    bytes b = {{0}, 0};
    if (callback == INCREMENT) {
        /* For example, 40 is answered with 41, so applyTwice turns 40 into 42. */
        put_nat(&b, get_nat(&r) + 1);
        return answer(out, &b, VORPA_OK);
    }
    const uint32_t n = (uint32_t)get(&r, 4);
    char key[32] = {0};
    /* The key is copied only when it is shorter than 32 bytes, leaving a NUL, and lies inside the
       input; otherwise it stays empty. */
    if (n < sizeof key && r.at + n <= len) memcpy(key, input + r.at, n);
    /* `at` moves past the key in every case, so PUT's Nat is read after it. */
    r.at += n;
    if (callback == GET) {
        /* A GET answer is the success byte, a found flag and, when found, the Nat. */
        put_u8(&b, 1); /* IO success */
        const int found = stored && strcmp(key, stored_key) == 0;
        put_u8(&b, (uint8_t)found);
        if (found) put_nat(&b, stored_value);
        return answer(out, &b, VORPA_OK);
    }
    /* A PUT with an empty key fails with the plain text as its reason. io_and_eio_results expects
       this text as the export's IO error. */
    if (n == 0) {
        const char* refusal = "the store refuses an empty key";
        bytes text = {{0}, 0};
        for (const char* c = refusal; *c != '\0'; ++c)
            put_u8(&text, (uint8_t)*c);
        return answer(out, &text, VORPA_FAILED);
    }
    /* Copies all 32 bytes, so the NUL padding comes along and strcmp in GET works. */
    memcpy(stored_key, key, sizeof key);
    stored_value = get_nat(&r);
    stored = 1;
    /* A successful PUT answers only the success byte. */
    put_u8(&b, 1);
    return answer(out, &b, VORPA_OK);
}
static void retain(uint64_t callback) {
    (void)callback;
    ++references;
}
static void release(uint64_t callback) {
    (void)callback;
    --references;
}

/* ---- The calls ---------------------------------------------------------------------------- */

static void plain_results(void) {
    vorpa_buffer out;
    bytes in = {{0}, 0};
    put_nat(&in, 40);
    put_nat(&in, 2);
    int32_t status = call(conformance__call_l_Conformance_daddNat, &in, &out);
    reader r = {out.data, out.len, 0, 0};
    /* `r.at == out.len` checks that nothing follows the answer. */
    check(status == VORPA_OK && get_nat(&r) == 42 && r.at == out.len, "addNat 40 2 is 42");
    vorpa_buffer_free(&out);

    /* Rebox: the type argument's expression (Nat) first, then the value and the Box. */
    bytes boxed = {{0}, 0};
    /* The expected answer is constructor 0 with the value 5 and the count 42. */
    put_u8(&boxed, 0);
    put_nat(&boxed, 5);
    put_u32(&boxed, 0);
    put_nat(&boxed, 1);
    put_nat(&boxed, 41);
    status = call(conformance__call_l_Conformance_drebox, &boxed, &out);
    r = (reader){out.data, out.len, 0, 0};
    const uint32_t ctor = (uint32_t)get(&r, 4);
    const uint64_t value = get_nat(&r), count = get_nat(&r);
    check(status == VORPA_OK && ctor == 0 && value == 5 && count == 42 && r.at == out.len,
          "rebox (Nat) 5 (Box.mk 1 41) is Box.mk 5 42");
    vorpa_buffer_free(&out);

    /* A refused input: its reason is the codec's message. */
    bytes cut = {{1}, 1};
    status = call(conformance__call_l_Conformance_daddNat, &cut, &out);
    check(status == VORPA_MALFORMED && reason_is(&out, "wire data ends after 1 bytes; 4 more expected"),
          "a cut input is refused with the reader's message");
    vorpa_buffer_free(&out);
}

static void io_and_eio_results(void) {
    vorpa_buffer out;
    bytes in = {{0}, 0};
    put_string(&in, "a");
    put_nat(&in, 1);
    int32_t status = call(conformance__call_l_Conformance_dremember, &in, &out);
    /* Exactly two bytes: 1 for IO success, then 0 for none. */
    check(status == VORPA_OK && out.len == 2 && out.data[0] == 1 && out.data[1] == 0,
          "remember a 1: IO success with none");
    vorpa_buffer_free(&out);

    bytes missing = {{0}, 0};
    put_string(&missing, "b");
    /* Nothing is stored under "b", so the answer is 0, an 8-byte handle of the error and then its
       text; the handle is released afterwards. */
    status = call(conformance__call_l_Conformance_drecall, &missing, &out);
    reader r = {out.data, out.len, 0, 0};
    int ok = status == VORPA_OK && get(&r, 1) == 0;
    const uint64_t error_handle = get(&r, 8);
    ok = ok && error_handle != 0 && get_string_is(&r, "nothing stored under b") && r.at == out.len;
    check(ok, "recall b: the IO error record, a handle and the error's text");
    vorpa_handle_release(error_handle);
    vorpa_buffer_free(&out);

    bytes empty = {{0}, 0};
    put_string(&empty, "");
    put_nat(&empty, 3);
    /* The empty key takes dispatch's refusal path, and its text comes back as the IO error's text. */
    status = call(conformance__call_l_Conformance_dremember, &empty, &out);
    r = (reader){out.data, out.len, 0, 0};
    ok = status == VORPA_OK && get(&r, 1) == 0;
    vorpa_handle_release(get(&r, 8));
    check(ok && get_string_is(&r, "the store refuses an empty key"),
          "a failed IO facility operation becomes the export's IO error");
    vorpa_buffer_free(&out);

    bytes zero = {{0}, 0};
    put_nat(&zero, 0);
    /* An EIO error is the 0 byte and then the text, with no handle in between. */
    status = call(conformance__call_l_Conformance_dpredecessor, &zero, &out);
    r = (reader){out.data, out.len, 0, 0};
    check(status == VORPA_OK && get(&r, 1) == 0 && get_string_is(&r, "zero has no predecessor") &&
              r.at == out.len,
          "predecessor 0: the EIO error value");
    vorpa_buffer_free(&out);
}

static void handles(void) {
    vorpa_buffer out;
    bytes in = {{0}, 0};
    put_nat(&in, 10);
    int32_t status = call(conformance__call_l_Conformance_dcounterNew, &in, &out);
    reader r = {out.data, out.len, 0, 0};
    const uint64_t counter = get(&r, 8);
    check(status == VORPA_OK && counter != 0 && r.at == out.len, "counterNew 10: a handle");
    vorpa_buffer_free(&out);

    bytes lent = {{0}, 0};
    /* The handle is lent as its 8 bytes; reading it twice shows that the call leaves it alive. */
    put_u64(&lent, counter);
    for (int round = 0; round < 2; ++round) {
        status = call(conformance__call_l_Conformance_dcounterValue, &lent, &out);
        r = (reader){out.data, out.len, 0, 0};
        check(status == VORPA_OK && get_nat(&r) == 10, "counterValue reads a lent handle, twice");
        vorpa_buffer_free(&out);
    }
    vorpa_handle_release(counter);
    /* After its release, the same bytes are refused with "<handle> is not a live handle". */
    status = call(conformance__call_l_Conformance_dcounterValue, &lent, &out);
    /* 64 bytes hold a 20-digit number plus the text. */
    char dead[64];
    snprintf(dead, sizeof dead, "%" PRIu64 " is not a live handle", counter);
    check(status == VORPA_MALFORMED && reason_is(&out, dead), "a closed handle is refused");
    vorpa_buffer_free(&out);

    bytes five = {{0}, 0};
    put_nat(&five, 5);
    status = call(conformance__call_l_Conformance_dadder, &five, &out);
    r = (reader){out.data, out.len, 0, 0};
    /* A kind byte of 0, then the closure's 8-byte handle. */
    const int kind = (int)get(&r, 1);
    const uint64_t closure = get(&r, 8);
    check(status == VORPA_OK && kind == 0 && closure != 0, "adder 5: a Lean closure by handle");
    vorpa_buffer_free(&out);
    /* Nat -> Nat, as Vorpa.function(Vorpa.nat, returns: Vorpa.nat) writes it. */
    const uint8_t function_type[] = {25, 1, 0, 0, 0, 0, 0};
    bytes arg = {{0}, 0};
    put_nat(&arg, 37);
    memset(&out, 0, sizeof out);
    /* The closure of adder 5 applied to 37 must give 42. */
    status = vorpa_closure_call(conformance__types(), closure, function_type, sizeof function_type,
                                arg.data, arg.len, &out);
    r = (reader){out.data, out.len, 0, 0};
    check(status == VORPA_OK && get_nat(&r) == 42, "the closure applied to 37 is 42");
    vorpa_buffer_free(&out);
    vorpa_handle_release(closure);

    bytes twice = {{0}, 0};
    put_u8(&twice, 1); /* a host function, by callback id */
    /* applyTwice reaches dispatch with INCREMENT twice: 40 becomes 41, then 42. */
    put_u64(&twice, INCREMENT);
    put_nat(&twice, 40);
    status = call(conformance__call_l_Conformance_dapplyTwice, &twice, &out);
    r = (reader){out.data, out.len, 0, 0};
    check(status == VORPA_OK && get_nat(&r) == 42, "applyTwice increment 40 is 42");
    vorpa_buffer_free(&out);
}

/* Reads a step: its kind, then for a call the operation's constructor, its one field and the
 * resumption. */
static void async_program(void) {
    vorpa_buffer out;
    bytes in = {{0}, 0};
    put_nat(&in, 21);
    put_string(&in, "hey");
    int32_t status = call(conformance__call_l_Conformance_daskTwice, &in, &out);
    reader r = {out.data, out.len, 0, 0};
    /* The first step is kind 1, a call: operation constructor 0 with the field 21, then the
       resumption. */
    int ok = status == VORPA_OK && get(&r, 1) == 1 && get(&r, 4) == 0 && get_nat(&r) == 21;
    uint64_t resumption = get(&r, 8);
    check(ok && resumption != 0 && r.at == out.len, "askTwice asks double 21 first");
    vorpa_buffer_free(&out);

    bytes doubled = {{0}, 0};
    put_nat(&doubled, 42);
    memset(&out, 0, sizeof out);
    /* Answering 42 leads to the second call: constructor 1 with "hey", under a new resumption. */
    status = vorpa_async_resume(resumption, doubled.data, doubled.len, &out);
    r = (reader){out.data, out.len, 0, 0};
    ok = status == VORPA_OK && get(&r, 1) == 1 && get(&r, 4) == 1 && get_string_is(&r, "hey");
    const uint64_t second = get(&r, 8);
    check(ok && second != 0 && r.at == out.len, "then shout hey");
    vorpa_buffer_free(&out);

    memset(&out, 0, sizeof out);
    /* Resuming the already answered id again must be refused as VORPA_STALE. */
    status = vorpa_async_resume(resumption, doubled.data, doubled.len, &out);
    check(status == VORPA_STALE, "an answered resumption is stale");
    vorpa_buffer_free(&out);

    bytes shouted = {{0}, 0};
    put_string(&shouted, "hey!");
    memset(&out, 0, sizeof out);
    status = vorpa_async_resume(second, shouted.data, shouted.len, &out);
    r = (reader){out.data, out.len, 0, 0};
    /* Kind 0 ends the program: the text "hey!" and the Nat 43 follow. */
    ok = status == VORPA_OK && get(&r, 1) == 0 && get_string_is(&r, "hey!") && get_nat(&r) == 43;
    check(ok && r.at == out.len, "and is done with (hey!, 43)");
    vorpa_buffer_free(&out);
    check(vorpa_async_outstanding() == 0, "no async program waits afterwards");
}

int main(void) {
    check(conformance__types() != NULL, "the type table loads");
    /* The host is set before any entry point runs, so every callback and handle reference reaches
       dispatch, retain and release. */
    vorpa_set_host(dispatch, retain, release);
    /* Host externs 0 and 1 are bound to the callback ids GET and PUT, which dispatch switches on. */
    conformance__set_host_extern(0, GET);
    conformance__set_host_extern(1, PUT);
    plain_results();
    io_and_eio_results();
    handles();
    async_program();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

/* Entry points whose scalar arguments come in boxes (UInt64 everywhere, UInt32 where a pointer
 * has 32 bits), in the steps generated code takes: what Lean code keeps of them stays as it
 * was while later calls run, also when shared with other threads, and calls with more boxed
 * arguments than a call record keeps for the next call add up. For the native test program
 * and the wasm32-wasip1 one alike. */
#ifndef VORPA_TESTS_RUNTIME_WIRE_ARGUMENT_BOXES_H
#define VORPA_TESTS_RUNTIME_WIRE_ARGUMENT_BOXES_H

#include <stdint.h>
#include <string.h>

#include "tests/runtime/check.h"
#include "vorpa.h"

static const vorpa_types* boxes_types;
static const uint8_t boxes_u64[] = {6};
static const uint8_t boxes_u32[] = {5};

/* What the Lean code of sum_keeping does with its arguments, which it takes as objects. */
enum keeping { DROP, KEEP, KEEP_SHARED };
static enum keeping keeping;
static vorpa_obj kept_args[4];
static size_t kept_arg_count;

/* (UInt64, UInt32) -> UInt64: the sum. */
static int32_t call_sum_keeping(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(boxes_types, input, len);
    vorpa_obj a_0 = vorpa_call_read(call, boxes_u64, sizeof boxes_u64);
    vorpa_obj a_1 = vorpa_call_read(call, boxes_u32, sizeof boxes_u32);
    if (!vorpa_call_complete(call)) {
        vorpa_dec(a_0);
        vorpa_dec(a_1);
        return vorpa_call_end(call, out);
    }
    const uint64_t r = vorpa_unbox_uint64(a_0) + vorpa_unbox_uint32(a_1);
    if (keeping == DROP) {
        vorpa_dec(a_0);
        vorpa_dec(a_1);
    } else {
        if (keeping == KEEP_SHARED) {
            vorpa_mark_mt(a_0);
            vorpa_mark_mt(a_1);
        }
        kept_args[kept_arg_count++] = a_0;
        kept_args[kept_arg_count++] = a_1;
    }
    vorpa_call_write(call, vorpa_box_uint64(r), boxes_u64, sizeof boxes_u64);
    return vorpa_call_end(call, out);
}

/* UInt64^5 -> UInt64: the sum of five arguments, unboxed as each is read. */
static int32_t call_sum5(const uint8_t* input, size_t len, vorpa_buffer* out) {
    vorpa_call* call = vorpa_call_begin(boxes_types, input, len);
    vorpa_obj a[5];
    for (int i = 0; i < 5; ++i)
        a[i] = vorpa_call_read(call, boxes_u64, sizeof boxes_u64);
    if (!vorpa_call_complete(call)) {
        for (int i = 0; i < 5; ++i)
            vorpa_dec(a[i]);
        return vorpa_call_end(call, out);
    }
    uint64_t r = 0;
    for (int i = 0; i < 5; ++i) {
        r += vorpa_unbox_uint64(a[i]);
        vorpa_dec(a[i]);
    }
    vorpa_call_write(call, vorpa_box_uint64(r), boxes_u64, sizeof boxes_u64);
    return vorpa_call_end(call, out);
}

static void put_u64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        at[i] = (uint8_t)(v >> (8 * i));
}

/* The UInt64 that a call answers, or the sentinel 0xdead when it answers something else. */
static uint64_t boxes_sum(int32_t (*entry)(const uint8_t*, size_t, vorpa_buffer*),
                          const uint8_t* input, size_t len) {
    vorpa_buffer out = {0};
    uint64_t r = 0xdead;
    if (entry(input, len, &out) == VORPA_OK && out.len == 8) {
        r = 0;
        for (int i = 7; i >= 0; --i)
            r = r << 8 | out.data[i];
    }
    vorpa_buffer_free(&out);
    return r;
}

static uint64_t sum_keeping(uint64_t a, uint32_t b) {
    uint8_t input[12];
    put_u64(input, a);
    memcpy(input + 8,
           (const uint8_t[]){(uint8_t)b, (uint8_t)(b >> 8), (uint8_t)(b >> 16), (uint8_t)(b >> 24)},
           4);
    return boxes_sum(call_sum_keeping, input, sizeof input);
}

static int argument_boxes(const vorpa_types* types) {
    boxes_types = types;
    /* Kept arguments, plain and shared, then calls whose arguments could take their place. */
    keeping = KEEP;
    CHECK(sum_keeping(0x0102030405060708u, 0x11223344u) == 0x0102030416283a4cu);
    keeping = KEEP_SHARED;
    CHECK(sum_keeping(0xfffffffffffffff0u, 0x20u) == 0x10u);
    keeping = DROP;
    for (uint32_t i = 0; i < 3; ++i)
        CHECK(sum_keeping(0xaaaaaaaaaaaaaaaau + i, 0x55555555u) == 0xaaaaaaaaffffffffu + i);
    CHECK(kept_arg_count == 4);
    CHECK(vorpa_unbox_uint64(kept_args[0]) == 0x0102030405060708u);
    CHECK(vorpa_unbox_uint32(kept_args[1]) == 0x11223344u);
    CHECK(vorpa_unbox_uint64(kept_args[2]) == 0xfffffffffffffff0u);
    CHECK(vorpa_unbox_uint32(kept_args[3]) == 0x20u);
    for (size_t i = 0; i < kept_arg_count; ++i)
        vorpa_dec(kept_args[i]);
    kept_arg_count = 0;

    /* More boxed arguments than a record keeps, twice; refused after three boxes, then read
     * again in full. */
    uint8_t five[40];
    for (int i = 0; i < 5; ++i)
        put_u64(five + 8 * i, (uint64_t)(i + 1) << 40 | (uint64_t)(i + 1));
    CHECK(boxes_sum(call_sum5, five, sizeof five) == (15ull << 40 | 15u));
    CHECK(boxes_sum(call_sum5, five, sizeof five) == (15ull << 40 | 15u));
    CHECK(boxes_sum(call_sum5, five, 28) == 0xdead);
    put_u64(five + 32, 100);
    CHECK(boxes_sum(call_sum5, five, sizeof five) == (10ull << 40 | 110u));
    CHECK(sum_keeping(1, 2) == 3);
    return failures;
}

#endif

/* Entry points of a small program, written by hand in the steps generated boundary code
 * takes, over C functions that stand for compiled Lean code; and the host signatures that a
 * generated C host API would pass to vorpa_invoke for them. */
#ifndef VORPA_TESTS_RUNTIME_C_VALUE_API_ENTRIES_H
#define VORPA_TESTS_RUNTIME_C_VALUE_API_ENTRIES_H

#include <stddef.h>
#include <stdint.h>

#include "vorpa.h"

/* The program's type table, loaded once: Triple (mk a b c : Nat) at 0, and
 * MyList α (nil | cons (head : α) (tail : MyList α)) at 1. */
const vorpa_types* demo_types(void);

/* How often the Lean code ran since it was last forgotten. */
void demo_forget_lean_calls(void);
int demo_lean_call_count(void);

/* add : UInt32 → UInt32 → UInt32 */
int32_t demo_add(const uint8_t* input, size_t len, vorpa_buffer* out);
/* shout : String → IO String, failing with its argument when that is "fail" */
int32_t demo_shout(const uint8_t* input, size_t len, vorpa_buffer* out);
/* check : String → EIO UInt32 String, failing with the length unless it is 1 to 3 */
int32_t demo_check(const uint8_t* input, size_t len, vorpa_buffer* out);
/* keep : Handle → Triple → Nat, the sum of the triple */
int32_t demo_keep(const uint8_t* input, size_t len, vorpa_buffer* out);
/* make : Handle, a new value of an opaque type */
int32_t demo_make(const uint8_t* input, size_t len, vorpa_buffer* out);
/* echo : Nat → Nat, echo_any : {α} → α → α and echo_list : MyList Nat → MyList Nat give back
 * their argument */
int32_t demo_echo_nat(const uint8_t* input, size_t len, vorpa_buffer* out);
int32_t demo_echo_any(const uint8_t* input, size_t len, vorpa_buffer* out);
int32_t demo_echo_list(const uint8_t* input, size_t len, vorpa_buffer* out);

/* Host signatures: type-parameter count, parameter types, result description. */
static const uint8_t demo_sig_add[] = {0, 0, 0, 0, 2, 0, 0, 0, 5, 5, 0, 5};
static const uint8_t demo_sig_shout[] = {0, 0, 0, 0, 1, 0, 0, 0, 16, 1, 16};
static const uint8_t demo_sig_check[] = {0, 0, 0, 0, 1, 0, 0, 0, 16, 2, 5, 16};
static const uint8_t demo_sig_keep[] = {0, 0, 0, 0, 2, 0, 0, 0, 28, 27,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0,  0};
static const uint8_t demo_sig_make[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 28};
/* echo_any, declared for any α. */
static const uint8_t demo_sig_echo[] = {1, 0, 0, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0};
static const uint8_t demo_sig_echo_list[] = {0, 0, 0, 0, 1,  0, 0, 0, 27, 1, 0, 0, 0, 1, 0,
                                             0, 0, 0, 0, 27, 1, 0, 0, 0,  1, 0, 0, 0, 0};

#endif

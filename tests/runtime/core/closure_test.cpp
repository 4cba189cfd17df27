// Closures built from fixed arguments, and the calls that must never happen.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/alloc.h"
#include "runtime/core/closure.h"
#include "runtime/core/constructors.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/values/string.h"
#include "tests/runtime/core/object_test_support.h"

namespace vorpa::runtime {
namespace {

// Takes over both arguments: it drops b and hands a's reference on to the caller, so a fixed first
// argument leaves the closure through the return value.
vorpa_obj first_of_two(vorpa_obj a, vorpa_obj b) {
    vorpa_dec(b);
    return a;
}

TEST(ClosureWithArgs, Layout) {
    // A closure with no fixed arguments takes 24 bytes; each fixed argument adds one 8-byte slot,
    // so one fixed argument gives the 32 checked below.
    vorpa_obj empty = closure_with_args(reinterpret_cast<void*>(&first_of_two), 2, nullptr, 0);
    const auto* c = reinterpret_cast<vorpa_closure_object*>(empty);
    EXPECT_EQ(header_word(empty), 0xF500000000000001u);
    EXPECT_EQ(object_byte_size(empty), 24u);
    EXPECT_EQ(c->arity, 2);
    EXPECT_EQ(c->num_fixed, 0);

    // The fixed argument's reference moves in; applying the closure hands it on.
    vorpa_obj text = mk_empty_string();
    const vorpa_obj args[] = {text};
    vorpa_obj one = closure_with_args(reinterpret_cast<void*>(&first_of_two), 2, args, 1);
    EXPECT_EQ(object_byte_size(one), 32u);
    EXPECT_EQ(reinterpret_cast<vorpa_closure_object*>(one)->objs[0], text);
    // The count stays at 1 because closure_with_args took over the caller's reference rather than
    // adding its own.
    EXPECT_EQ(vorpa_get_rc(text), 1);
    // The one extra argument completes arity 2, so first_of_two receives text and the boxed 3,
    // drops the box and returns text with its single reference, which the next line releases.
    EXPECT_EQ(vorpa_apply_1(one, vorpa_box(3)), text);
    vorpa_dec(text);

    // Two arguments fill an arity-2 closure that has nothing fixed, so the function gets box(8)
    // and box(9) and returns box(8).
    EXPECT_EQ(vorpa_apply_2(empty, vorpa_box(8), vorpa_box(9)), vorpa_box(8));
}

TEST(ClosureDeathTest, CallsThatCannotHappen) {
    const char kUnreachable[] = "^INTERNAL PANIC: unreachable code has been reached\n$";
    // An arity-0 closure has no slot for an argument. Applying it to one argument, or calling a
    // function through call_closure_fn with zero arguments, must exit with the unreachable panic.
    vorpa_obj arity0 = vorpa_alloc_closure(reinterpret_cast<void*>(&first_of_two), 0, 0);
    EXPECT_EXIT(vorpa_apply_1(arity0, vorpa_box(1)), testing::ExitedWithCode(1), kUnreachable);
    EXPECT_EXIT(call_closure_fn(reinterpret_cast<void*>(&first_of_two), nullptr, 0),
                testing::ExitedWithCode(1), kUnreachable);
    vorpa_free_object(arity0);

    // More fixed arguments than a closure can record.
    std::vector<vorpa_obj> many(65536, vorpa_box(0));
    EXPECT_EXIT(closure_with_args(nullptr, 2, many.data(), many.size()), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: integer overflow in runtime computation\n$");
}

}  // namespace
}  // namespace vorpa::runtime

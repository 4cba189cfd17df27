// Name equality, the debugging primitives that print through the program's standard error,
// the primitives on objects as such, and the platform and version a program is told.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/values/nat_int.h"
#include "runtime/values/string.h"
#include "tests/runtime/io/io_test_support.h"
#include "tests/runtime/stub_exports.h"

namespace vorpa::runtime {
namespace {

using vorpa::test::string_of;

// Name.str / Name.num with the given hash in the scalar area.
vorpa_obj name(vorpa_obj prefix, uint8_t tag, vorpa_obj component, uint64_t hash) {
    // Two object fields, prefix and component, then 8 scalar bytes whose hash is written at byte
    // offset 2 × sizeof(vorpa_obj), right after the two pointers.
    vorpa_obj n = vorpa_alloc_ctor(tag, 2, sizeof(uint64_t));
    vorpa_ctor_set(n, 0, prefix);
    vorpa_ctor_set(n, 1, component);
    vorpa_ctor_set_uint64(n, 2 * sizeof(vorpa_obj), hash);
    return n;
}

vorpa_obj str_name(vorpa_obj prefix, std::string_view s, uint64_t hash) {
    // Tag 1 is a string component; name with tag 2 and a number is used for numeric ones.
    return name(prefix, 1, string_of(s), hash);
}

// "Lake" against "Lean" under equal hashes shows components are compared when hashes match; an
// equal structure with hash 3 instead of 2 is unequal; big compares a 20-digit natural by value
// across distinct objects.
TEST(NameEq, ComparesHashesThenComponents) {
    const vorpa_obj anonymous = vorpa_box(0);
    // The inner name is passed owned into the outer one, so only outer names are released at the
    // end.
    vorpa_obj a = str_name(str_name(anonymous, "Lean", 1), "Meta", 2);
    vorpa_obj same = str_name(str_name(anonymous, "Lean", 1), "Meta", 2);
    vorpa_obj other_prefix = str_name(str_name(anonymous, "Lake", 1), "Meta", 2);
    vorpa_obj other_hash = str_name(str_name(anonymous, "Lean", 1), "Meta", 3);
    vorpa_obj number = name(str_name(anonymous, "Lean", 1), 2, vorpa_box(7), 2);
    vorpa_obj same_number = name(str_name(anonymous, "Lean", 1), 2, vorpa_box(7), 2);
    vorpa_obj big = name(anonymous, 2, nat_from_decimal("100000000000000000000"), 9);
    vorpa_obj same_big = name(anonymous, 2, nat_from_decimal("100000000000000000000"), 9);
    struct Case {
        vorpa_obj x, y;
        bool equal;
    };
    const Case cases[] = {
        {anonymous, anonymous, true}, {a, a, true},           {a, same, true},
        {a, other_prefix, false},     {a, other_hash, false}, {a, number, false},
        {number, same_number, true},  {big, same_big, true},  {a, anonymous, false},
        {anonymous, a, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(vorpa_lean_name_eq(cases[i].x, cases[i].y), cases[i].equal) << "case " << i;
    // anonymous is a boxed scalar and is not released.
    for (vorpa_obj o : {a, same, other_prefix, other_hash, number, same_number, big, same_big})
        vorpa_dec(o);
}

// A closure of one argument that answers the number of times it ran, as a scalar.
int calls = 0;
// Checks it is applied to unit and answers the incremented global count, boxed; tests that compare
// counts reset calls first.
vorpa_obj count_call(vorpa_obj unit) {
    EXPECT_EQ(unit, vorpa_box(0));
    return vorpa_box(++calls);
}

vorpa_obj counting_closure() {
    // Arity 1 and no captured fields: the primitives apply it to unit.
    return vorpa_alloc_closure(reinterpret_cast<void*>(count_call), 1, 0);
}

// Unlike the panic tests' helper, this takes every recorded call's message without checking its
// symbol.
std::vector<std::string> printed() {
    std::vector<std::string> lines;
    for (const test::ExportCall& call : test::stub_export_calls())
        lines.push_back(call.message);
    return lines;
}

TEST(Debugging, TracePrintsThenApplies) {
    test::register_stub_exports();
    calls = 0;
    // trace prints its label and then applies the closure, giving 1; dbg_sleep applies it too,
    // giving 2, and prints nothing, since "here" is the only line.
    EXPECT_EQ(vorpa_lean_dbg_trace(string_of("here"), counting_closure()), vorpa_box(1));
    EXPECT_EQ(vorpa_lean_dbg_sleep(1, counting_closure()), vorpa_box(2));
    EXPECT_EQ(printed(), std::vector<std::string>{"here"});
}

TEST(Debugging, TraceIfSharedReportsSharedValuesOnly) {
    test::register_stub_exports();
    vorpa_obj label = string_of("xs");
    vorpa_obj value = string_of("v");
    // A value with one reference and a boxed scalar are both returned without a report; only after
    // vorpa_inc is the value shared and reported once as "shared RC xs".
    EXPECT_EQ(vorpa_lean_dbg_trace_if_shared(label, value), value);
    EXPECT_EQ(vorpa_lean_dbg_trace_if_shared(label, vorpa_box(3)), vorpa_box(3));
    vorpa_inc(value);
    EXPECT_EQ(vorpa_lean_dbg_trace_if_shared(label, value), value);
    EXPECT_EQ(printed(), std::vector<std::string>{"shared RC xs"});
    // Two decrements: the one added at vorpa_inc and the original.
    vorpa_dec(value);
    vorpa_dec(value);
    vorpa_dec(label);
}

TEST(Debugging, StackTracePrintsFramesThenApplies) {
    test::register_stub_exports();
    calls = 0;
    // Prints some frames and applies the closure once.
    EXPECT_EQ(vorpa_lean_dbg_stack_trace(counting_closure()), vorpa_box(1));
    EXPECT_FALSE(printed().empty());
}

TEST(Objects, IdentityAndSharing) {
    vorpa_obj s = string_of("s");
    // ptr_addr answers the object's pointer as a number.
    EXPECT_EQ(vorpa_lean_ptr_addr(s), reinterpret_cast<size_t>(s));
    EXPECT_FALSE(vorpa_lean_is_scalar(s));
    EXPECT_TRUE(vorpa_lean_is_scalar(vorpa_box(5)));
    // Only an object with a single reference is exclusive; a boxed scalar never is.
    EXPECT_TRUE(vorpa_lean_is_exclusive_obj(s));
    EXPECT_FALSE(vorpa_lean_is_exclusive_obj(vorpa_box(5)));
    vorpa_inc(s);
    EXPECT_FALSE(vorpa_lean_is_exclusive_obj(s));

    // hold borrows; forget keeps the reference it was given for good.
    vorpa_obj held = vorpa_lean_runtime_hold(s);
    // hold answers a tag-0 constructor whose field 0 is unit.
    EXPECT_EQ(vorpa_obj_tag(held), 0u);
    EXPECT_EQ(vorpa_ctor_get(held, 0), vorpa_box(0));
    vorpa_dec(held);
    vorpa_dec(vorpa_lean_runtime_forget(s));
    // Still 2 references: neither hold nor forget dropped one.
    EXPECT_EQ(vorpa_get_rc(s), 2);
    EXPECT_EQ(vorpa_lean_void_mk(s), vorpa_box(0));
    // void_mk drops one of the references it is given and answers unit.
    EXPECT_EQ(vorpa_get_rc(s), 1);
    vorpa_dec(s);
}

TEST(Platform, SixtyFourBitLinuxAndLeanVersion) {
    const vorpa_obj unit = vorpa_box(0);
    // The expected platform is 64-bit Linux, and the target string must match the build-time
    // VORPA_EXPECTED_TARGET.
    EXPECT_EQ(vorpa_lean_system_platform_nbits(unit), vorpa_box(64));
    EXPECT_FALSE(vorpa_lean_system_platform_windows(unit));
    EXPECT_FALSE(vorpa_lean_system_platform_osx(unit));
    EXPECT_TRUE(vorpa_lean_system_platform_linux(unit));
    EXPECT_FALSE(vorpa_lean_system_platform_emscripten(unit));
    vorpa_obj target = vorpa_lean_system_platform_target(unit);
    EXPECT_EQ(copy_string_bytes(target), VORPA_EXPECTED_TARGET);
    // The version reported is 4.34.1, a release, with empty special description and githash.
    EXPECT_EQ(vorpa_lean_version_get_major(unit), vorpa_box(4));
    EXPECT_EQ(vorpa_lean_version_get_minor(unit), vorpa_box(34));
    EXPECT_EQ(vorpa_lean_version_get_patch(unit), vorpa_box(1));
    EXPECT_TRUE(vorpa_lean_version_get_is_release(unit));
    vorpa_obj special = vorpa_lean_version_get_special_desc(unit);
    vorpa_obj githash = vorpa_lean_get_githash(unit);
    EXPECT_EQ(copy_string_bytes(special), "");
    EXPECT_EQ(copy_string_bytes(githash), "");
    EXPECT_FALSE(vorpa_lean_internal_is_stage0(unit));
    EXPECT_FALSE(vorpa_lean_internal_has_llvm_backend(unit));
    for (vorpa_obj o : {target, special, githash})
        vorpa_dec(o);
}

}  // namespace
}  // namespace vorpa::runtime

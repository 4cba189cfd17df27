// Releasing and marking object graphs of every kind the runtime builds, observed through
// external objects whose class records what happens to them.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "runtime/core/constructors.h"
#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/values/array.h"
#include "runtime/values/bignum.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"

namespace vorpa::runtime {
namespace {

// A native record that counts its finalizations and holds Lean values of its own.
struct Probe {
    // Bumped once per finalizer call; every test expects exactly 1 after the last release and 0
    // before it.
    int finalized = 0;
    // The data pointer the finalizer was given, checked against the probe's own address to show
    // the runtime passes back what `mk_external` got.
    void* finalized_with = nullptr;
    // The probe owns one reference to each value here: the finalizer releases them and the visitor
    // reports them to marking.
    std::vector<vorpa_obj> held;
};

// Does not delete the probe, so probes on the test's stack can use this class;
// `owned_probe_finalize` adds the delete for heap probes.
void probe_finalize(void* data) {
    auto* probe = static_cast<Probe*>(data);
    ++probe->finalized;
    probe->finalized_with = data;
    for (vorpa_obj v : probe->held)
        vorpa_dec(v);
}

// The only way marking and release can reach the values an external object holds, since the
// runtime cannot see inside `data`.
void probe_foreach(void* data, ObjectVisitor visit, void* context) {
    for (vorpa_obj v : static_cast<Probe*>(data)->held)
        visit(context, v);
}

// For probes that the external object owns.
void owned_probe_finalize(void* data) {
    // Releases the held values before the probe's storage, since `probe_finalize` still reads
    // `held`.
    probe_finalize(data);
    delete static_cast<Probe*>(data);
}

const ExternalClass kProbeClass{probe_finalize, probe_foreach};
const ExternalClass kOwnedProbeClass{owned_probe_finalize, probe_foreach};
// The same functions as `kProbeClass` at a different address; `external_data` still rejects it, so
// a class matches by its object's identity, not by its functions.
const ExternalClass kOtherClass{probe_finalize, probe_foreach};

// Shows a count as its raw 32 bits, so the shared count -1 reads as 0xFFFFFFFF.
uint32_t rc_bits(vorpa_obj o) {
    return static_cast<uint32_t>(vorpa_get_rc(o));
}

// Takes over the caller's reference to `field`.
vorpa_obj mk_cell(vorpa_obj field) {
    vorpa_obj o = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(o, 0, field);
    return o;
}

struct Holder {
    const char* kind;
    std::function<vorpa_obj(vorpa_obj)> hold;  // an object holding the given value
};

// One object of each kind that holds values, holding `v` among scalars and nulls.
std::vector<Holder> holders() {
    // Every holder takes over the one reference to `v` it is given. The external kind must stay
    // last: the deep-chain test drops it with `pop_back`.
    return {
        {"constructor",
         [](vorpa_obj v) {
             // Tag 3 with two object fields and 8 scalar bytes that stay unset; field 0 is a
             // scalar box, which release must skip.
             vorpa_obj o = vorpa_alloc_ctor(3, 2, 8);
             vorpa_ctor_set(o, 0, vorpa_box(1));
             vorpa_ctor_set(o, 1, v);
             return o;
         }},
        {"closure",
         [](vorpa_obj v) {
             // Arity 5 with two fixed arguments; the null function is never called here.
             vorpa_obj o = vorpa_alloc_closure(nullptr, 5, 2);
             vorpa_closure_set(o, 0, v);
             vorpa_closure_set(o, 1, vorpa_box(2));
             return o;
         }},
        {"array",
         [](vorpa_obj v) {
             // Spare capacity beyond the size holds no values.
             vorpa_obj o = alloc_array(2, 4);
             array_data(o)[0] = vorpa_box(0);
             array_data(o)[1] = v;
             return o;
         }},
        {"thunk value", [](vorpa_obj v) { return alloc_thunk(v, nullptr); }},
        {"thunk closure", [](vorpa_obj v) { return alloc_thunk(nullptr, v); }},
        {"reference", [](vorpa_obj v) { return mk_ref(v); }},
        {"external",
         [](vorpa_obj v) {
             auto* probe = new Probe{};
             probe->held.push_back(v);
             return mk_external(&kOwnedProbeClass, probe);
         }},
    };
}

// Trace: `held` starts at 1, the extra `vorpa_inc` makes 2, and the holder owns one of them. `o`
// goes 1 → 2 → 1, then its last release frees it and drops `held` to 1, so only the test's own
// release runs the finalizer.
TEST(Release, EveryKindReleasesWhatItHolds) {
    for (const Holder& holder : holders()) {
        SCOPED_TRACE(holder.kind);
        Probe witness;
        vorpa_obj held = mk_external(&kProbeClass, &witness);
        vorpa_inc(held);
        vorpa_obj o = holder.hold(held);
        vorpa_inc(o);
        vorpa_dec(o);  // count 2 -> 1: nothing is freed
        EXPECT_EQ(vorpa_get_rc(held), 2);
        vorpa_dec(o);
        EXPECT_EQ(vorpa_get_rc(held), 1);
        EXPECT_EQ(witness.finalized, 0);
        vorpa_dec(held);
        EXPECT_EQ(witness.finalized, 1);
        EXPECT_EQ(witness.finalized_with, &witness);
    }
}

// Holders with nulls, scalars, zero size or spare capacity only, released with nothing else to
// free or count.
TEST(Release, EmptyHoldersTouchNothingElse) {
    vorpa_dec(vorpa_alloc_closure(nullptr, 1, 0));
    vorpa_dec(alloc_thunk(nullptr, nullptr));
    vorpa_dec(mk_ref(vorpa_box(3)));
    vorpa_dec(mk_ref(nullptr));
    vorpa_dec(alloc_array(0, 8));
    vorpa_dec(mk_empty_string());
    vorpa_dec(alloc_scalar_array(8, 0, 2));
}

// Six kinds alternate over a million links, so the outermost object is the last one built; one
// release must walk down to the external at the bottom and finalize it once.
TEST(Release, DeepChainsOfMixedKindsAreFreedWithoutRecursion) {
    // A million objects, each kind holding the next; recursion would exhaust the stack.
    // (External objects are left out: their finalizers release what they hold themselves.)
    Probe witness;
    vorpa_obj chain = mk_external(&kProbeClass, &witness);
    std::vector<Holder> kinds = holders();
    kinds.pop_back();
    for (int i = 0; i < 1000000; ++i)
        chain = kinds[i % kinds.size()].hold(chain);
    vorpa_dec(chain);
    EXPECT_EQ(witness.finalized, 1);
}

TEST(Release, BignumFreesItsDigits) {
    const uint64_t digits[] = {1, 2, 3};
    // Freed through its holder's release, so the bignum's digits go by the ordinary path.
    vorpa_obj big = mk_bignum(make_bigint(BigSign::Negative, digits, 3));
    vorpa_obj holder = mk_cell(big);
    vorpa_dec(holder);  // leak checkers see the digit block go

    // `vorpa_free_object` frees the bignum directly, without the count, and must still free its
    // digits.
    vorpa_obj taken = mk_bignum(make_bigint(BigSign::Positive, digits, 3));
    vorpa_free_object(taken);
}

TEST(Release, SharedGraphIsFreedByTheLastRelease) {
    Probe witness;
    vorpa_obj held = mk_external(&kProbeClass, &witness);
    vorpa_obj root = mk_cell(held);
    // Marking turns the count 1 into -1; shared counts grow downward, so the extra reference makes
    // -2.
    vorpa_mark_mt(root);
    vorpa_inc(root);  // -2
    vorpa_dec(root);
    EXPECT_EQ(vorpa_get_rc(root), -1);
    EXPECT_EQ(witness.finalized, 0);
    vorpa_dec(root);
    EXPECT_EQ(witness.finalized, 1);
}

TEST(ReleaseDeathTest, UnsupportedTagsAreUnreachable) {
    // Neither release nor marking handles these tags; each path must reach the unreachable panic.
    for (uint8_t tag : {uint8_t{247}, uint8_t{255}}) {
        SCOPED_TRACE(tag);
        EXPECT_EXIT(
            {
                vorpa_obj o = vorpa_alloc_ctor(0, 0, 16);
                vorpa_ctor_set_tag(o, tag);
                vorpa_dec(o);
            },
            testing::ExitedWithCode(1), "^INTERNAL PANIC: unreachable code has been reached\n$");
        // The second case reaches the bad tag only as a child, through marking.
        EXPECT_EXIT(
            {
                vorpa_obj o = vorpa_alloc_ctor(0, 0, 16);
                vorpa_ctor_set_tag(o, tag);
                vorpa_mark_mt(mk_cell(o));
            },
            testing::ExitedWithCode(1), "^INTERNAL PANIC: unreachable code has been reached\n$");
    }
}

// Trace: `leaf` is 1 + 2 = 3, and the holder takes one of those references. Marking maps 1 → -1
// and 3 → -3; releasing `o` leaves -2, one release leaves -1, and the last frees it.
TEST(MarkShared, ReachesEveryKindOfChild) {
    for (const Holder& holder : holders()) {
        SCOPED_TRACE(holder.kind);
        vorpa_obj leaf = mk_cell(vorpa_box(0));
        vorpa_inc_ref_n(leaf, 2);  // 3
        vorpa_obj o = holder.hold(leaf);
        vorpa_mark_mt(o);
        EXPECT_EQ(vorpa_get_rc(o), -1);
        EXPECT_EQ(vorpa_get_rc(leaf), -3);
        vorpa_dec(o);
        vorpa_dec(leaf);
        EXPECT_EQ(vorpa_get_rc(leaf), -1);
        vorpa_dec(leaf);
    }
}

// `shared_parent` is made shared by hand and is never marked, so its child `below_shared` keeps
// count 1; marking `strings` must stop at both shared fields.
TEST(MarkShared, DoesNotEnterSharedSubgraphs) {
    vorpa_obj shared = mk_cell(vorpa_box(0));
    vorpa_obj below_shared = mk_cell(vorpa_box(1));
    vorpa_obj shared_parent = mk_cell(below_shared);
    vorpa_mark_mt(shared);
    shared_parent->rc = -1;
    vorpa_obj strings = vorpa_alloc_ctor(0, 3, 0);
    vorpa_ctor_set(strings, 0, mk_empty_string());
    vorpa_ctor_set(strings, 1, shared);
    vorpa_ctor_set(strings, 2, shared_parent);
    vorpa_mark_mt(strings);
    EXPECT_EQ(vorpa_get_rc(vorpa_ctor_get(strings, 0)), -1);
    EXPECT_EQ(vorpa_get_rc(shared), -1);
    EXPECT_EQ(vorpa_get_rc(below_shared), 1);  // not entered below a shared object
    // Releasing `shared_parent` goes down to its child, which must be shared like its parent.
    below_shared->rc = -1;                     // make the graph consistent before releasing it
    vorpa_dec(strings);
}

// The graph is first marked shared, and then marking it persistent must still reach every object;
// a release of a persistent root does nothing, so the finalizer never runs.
TEST(MarkPersistent, SetsEveryCountToZero) {
    Probe witness;
    vorpa_obj leaf = mk_external(&kProbeClass, &witness);
    vorpa_obj array = alloc_array(1, 1);
    array_data(array)[0] = leaf;
    vorpa_obj root = alloc_thunk(array, nullptr);
    vorpa_mark_mt(root);
    vorpa_mark_persistent(root);
    for (vorpa_obj o : {root, array, leaf})
        EXPECT_EQ(vorpa_get_rc(o), 0);
    vorpa_dec(root);
    EXPECT_EQ(witness.finalized, 0);
    // Persistent objects live until the process ends; free these by hand for leak checkers.
    for (vorpa_obj o : {root, array, leaf})
        vorpa_free_object(o);
}

// The IO result of a mark primitive (consumed), which must be a success, and its value.
vorpa_obj io_value(vorpa_obj result) {
    // Freed with `vorpa_free_object`, not released, so the reference to the value inside passes to
    // the caller.
    EXPECT_EQ(vorpa_obj_tag(result), 0u);
    vorpa_obj value = vorpa_ctor_get(result, 0);
    vorpa_free_object(result);
    return value;
}

TEST(MarkPrimitives, ReturnTheirArgumentAsIoResults) {
    vorpa_obj o = mk_cell(vorpa_box(0));
    EXPECT_EQ(io_value(vorpa_lean_runtime_mark_multi_threaded(o)), o);
    EXPECT_EQ(rc_bits(o), 0xFFFFFFFFu);
    EXPECT_EQ(io_value(vorpa_lean_runtime_mark_persistent(o)), o);
    EXPECT_EQ(vorpa_get_rc(o), 0);
    vorpa_free_object(o);
    // A scalar argument comes back as the same scalar.
    EXPECT_EQ(io_value(vorpa_lean_runtime_mark_persistent(vorpa_box(6))), vorpa_box(6));
}

TEST(External, ClassCheck) {
    Probe probe;
    vorpa_obj o = mk_external(&kProbeClass, &probe);
    // The data comes back only for the matching class; a wrong class, a scalar and a non-external
    // object each end in the panic with the caller's text.
    EXPECT_EQ(external_data(o, &kProbeClass, "expected a probe object"), &probe);
    EXPECT_EXIT(external_data(o, &kOtherClass, "expected a timer object"),
                testing::ExitedWithCode(1), "^INTERNAL PANIC: expected a timer object\n$");
    EXPECT_EXIT(external_data(vorpa_box(1), &kProbeClass, "expected a signal object"),
                testing::ExitedWithCode(1), "^INTERNAL PANIC: expected a signal object\n$");
    vorpa_obj s = mk_empty_string();
    EXPECT_EXIT(external_data(s, &kProbeClass, "expected an IO.FS.Handle object"),
                testing::ExitedWithCode(1), "^INTERNAL PANIC: expected an IO.FS.Handle object\n$");
    // The death tests ran in child processes, so these objects are still live here and are
    // released normally.
    vorpa_dec(s);
    vorpa_dec(o);
    EXPECT_EQ(probe.finalized, 1);
}

}  // namespace
}  // namespace vorpa::runtime

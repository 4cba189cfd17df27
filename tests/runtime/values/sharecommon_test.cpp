// ShareCommon: content equality and hashing of single objects, and both sharing passes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/core/constructors.h"
#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/values/array.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/sharecommon.h"
#include "runtime/values/string.h"
#include "tests/runtime/python_reference.h"

namespace vorpa::runtime {
namespace {

// Tests the ShareCommon runtime entry points. The object tests cover `vorpa_lean_sharecommon_eq`
// and `_hash` on single objects, including a hash held to Python's and panics on scalars. The
// quick pass is checked for merging equal structures, leaving closures alone and trimming arrays
// to their size. The state pass runs through a fixture whose factory holds closures over external
// map and set objects defined here. The fixture threads the returned state from one `share` call
// to the next, so later calls see earlier results. Each test releases the references it owns.
vorpa_obj text(const std::string& s) {
    return mk_string_object(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

vorpa_obj cons(vorpa_obj head, vorpa_obj tail) {
    // Tag 1 with two object fields and no scalar bytes, as a list cell; `vorpa_box(0)` serves as
    // nil.
    vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(cell, 0, head);
    vorpa_ctor_set(cell, 1, tail);
    return cell;
}

vorpa_obj pair(vorpa_obj a, vorpa_obj b) {
    // Tag 0 with two object fields, unlike `cons`, so a pair and a cell with the same fields
    // differ in tag.
    vorpa_obj p = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(p, 0, a);
    vorpa_ctor_set(p, 1, b);
    return p;
}

// ["a", "bb", 3, [1, 2]] as a Lean list, made afresh on every call.
vorpa_obj sample_list() {
    // Eight scalar bytes follow the two object fields, and the uint64 is written at the offset
    // just past them, where the quick-pass test reads it back.
    vorpa_obj inner = vorpa_alloc_ctor(0, 2, 8);  // a structure with a scalar field
    vorpa_ctor_set(inner, 0, vorpa_box(1));
    vorpa_ctor_set(inner, 1, vorpa_box(2));
    vorpa_ctor_set_uint64(inner, 2 * sizeof(vorpa_obj), 0x1122334455667788);
    // Strings, a boxed scalar and the scalar-carrying structure each test a different kind of
    // element; every call allocates fresh objects.
    return cons(text("a"), cons(text("bb"), cons(vorpa_box(3), cons(inner, vorpa_box(0)))));
}

vorpa_obj field(vorpa_obj o, uint32_t i) {
    return vorpa_ctor_get(o, i);
}

TEST(ShareCommonQuick, EqualListsBuiltApartBecomeOneObject) {
    // Two equal lists built apart, so their fields start as distinct objects.
    vorpa_obj input = pair(sample_list(), sample_list());
    ASSERT_NE(field(input, 0), field(input, 1));
    // `shared` is a separate result, so `input` stays valid for the comparisons and both are
    // released at the end.
    vorpa_obj shared = vorpa_lean_sharecommon_quick(input);
    EXPECT_EQ(field(shared, 0), field(shared, 1));
    // The first string met is the shared one, uncopied.
    EXPECT_EQ(field(field(shared, 0), 0), field(field(input, 0), 0));
    EXPECT_EQ(field(field(shared, 1), 0), field(field(input, 0), 0));
    // The scalar area is copied with the constructor.
    vorpa_obj inner = field(field(field(field(shared, 0), 1), 1), 1);
    inner = field(inner, 0);
    EXPECT_EQ(vorpa_ctor_get_uint64(inner, 2 * sizeof(vorpa_obj)), 0x1122334455667788u);
    // After sharing, both tails are one object, so the content check must also report them equal.
    EXPECT_EQ(vorpa_lean_sharecommon_eq(field(field(shared, 0), 1), field(field(shared, 1), 1)), 1);
    vorpa_dec(input);
    vorpa_dec(shared);
}

vorpa_obj constant_seven(vorpa_obj) {
    return vorpa_box(7);
}

TEST(ShareCommonQuick, ClosuresAreLeftAsTheyAre) {
    // Two closures of the same code and arity are distinct objects; the pass keeps each, so the
    // two lists, whose heads differ, stay apart.
    vorpa_obj f = vorpa_alloc_closure(reinterpret_cast<void*>(constant_seven), 1, 0);
    vorpa_obj g = vorpa_alloc_closure(reinterpret_cast<void*>(constant_seven), 1, 0);
    vorpa_obj input = pair(cons(f, vorpa_box(0)), cons(g, vorpa_box(0)));
    vorpa_obj shared = vorpa_lean_sharecommon_quick(input);
    EXPECT_EQ(field(field(shared, 0), 0), f);
    EXPECT_EQ(field(field(shared, 1), 0), g);
    EXPECT_NE(field(shared, 0), field(shared, 1));
    vorpa_dec(input);
    vorpa_dec(shared);
}

TEST(ShareCommonQuick, ArraysAreCopiedWithoutSpareCapacity) {
    std::vector<vorpa_obj> input;
    for (int i = 0; i < 2; ++i) {
        // Built with a second argument above the two slots filled; the shared copy must have a
        // capacity of exactly 2.
        vorpa_obj array = alloc_array(2, 8);
        array_data(array)[0] = text("x");
        array_data(array)[1] = vorpa_box(4);
        input.push_back(array);
    }
    vorpa_obj both = pair(input[0], input[1]);
    vorpa_obj shared = vorpa_lean_sharecommon_quick(both);
    EXPECT_EQ(field(shared, 0), field(shared, 1));
    EXPECT_EQ(as<ArrayObject>(field(shared, 0))->capacity, 2u);
    vorpa_dec(both);
    vorpa_dec(shared);
}

TEST(ShareCommonObject, EqualityTable) {
    // `hello` and `hello2` are equal content in distinct objects; `bytes` holds the same bytes as
    // a different kind of object and must compare unequal.
    vorpa_obj hello = text("hello");
    vorpa_obj hello2 = text("hello");
    vorpa_obj world = text("world");
    vorpa_obj bytes = mk_byte_array(reinterpret_cast<const uint8_t*>("hello"), 5);
    vorpa_obj one = pair(vorpa_box(1), vorpa_box(2));
    vorpa_obj same = pair(vorpa_box(1), vorpa_box(2));
    // Same fields as `one` but tag 1, so only the tag differs.
    vorpa_obj other_tag = cons(vorpa_box(1), vorpa_box(2));
    vorpa_obj big = vorpa_cstr_to_nat("18446744073709551621");       // 2^64 + 5
    // 2^64 + 5 + 2^40 = 18446745173221179397 differs from `big` only above the low 32 bits of the
    // lowest digit, so eq separates them while hash does not.
    vorpa_obj big_high = vorpa_cstr_to_nat("18446745173221179397");  // + 2^40
    vorpa_obj big_again = vorpa_cstr_to_nat("18446744073709551621");
    const struct {
        vorpa_obj a, b;
        uint8_t equal;
    } cases[] = {
        {hello, hello2, 1},  {hello, world, 0},   {hello, bytes, 0},  {one, same, 1},
        {one, other_tag, 0}, {big, big_again, 1}, {big, big_high, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorpa_lean_sharecommon_eq(c.a, c.b), c.equal);
    EXPECT_EQ(vorpa_lean_sharecommon_hash(hello), vorpa_lean_sharecommon_hash(hello2));
    // Only the low 32 bits of the lowest digit enter a bignum's hash.
    EXPECT_EQ(vorpa_lean_sharecommon_hash(big), vorpa_lean_sharecommon_hash(big_high));
    for (vorpa_obj o :
         {hello, hello2, world, bytes, one, same, other_tag, big, big_high, big_again})
        vorpa_dec(o);
}

// Two lowercase hex digits per byte, for the case lines sent to Python.
std::string hex(const uint8_t* bytes, size_t count) {
    std::string out;
    char digits[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

TEST(ShareCommonObject, HashOfStringsAndByteArraysMatchesPython) {
    std::vector<std::string> cases;
    std::vector<std::string> ours;
    const std::vector<std::string> samples = {
        "", "a", "seven b", "eight by", "a longer text of 29 bytes....", "\xe2\x82\xac uro"};
    for (const std::string& sample : samples) {
        // A string's bytes: size, capacity, length, then the text and its NUL.
        vorpa_obj s = text(sample);
        // 24 bytes of header words for size, capacity and length, then the text and its NUL; an
        // empty sample gives 25.
        const size_t string_bytes = 24 + sample.size() + 1;
        // A byte array's: size, capacity, then the bytes.
        vorpa_obj b = mk_byte_array(reinterpret_cast<const uint8_t*>(sample.data()), sample.size());
        const size_t array_bytes = 16 + sample.size();
        // Each case line holds the tag, the `other` field and the hex of the object's bytes from
        // offset 8 on; our hash is printed as 16 hex digits for comparison.
        for (auto [o, count] : {std::pair{s, string_bytes}, std::pair{b, array_bytes}}) {
            cases.push_back(std::to_string(o->tag) + " " + std::to_string(o->other) + " " +
                            hex(reinterpret_cast<const uint8_t*>(o) + 8, count));
            char digest[17];
            std::snprintf(digest, sizeof(digest), "%016llx",
                          static_cast<unsigned long long>(vorpa_lean_sharecommon_hash(o)));
            ours.push_back(digest);
        }
        vorpa_dec(s);
        vorpa_dec(b);
    }
    test::expect_python_agrees("sharecommon", cases, ours);
}

TEST(ShareCommonObject, ScalarsArePanics) {
    // The threadsafe style runs the death test in a fresh execution of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The regex anchors the whole panic line, and the process must exit with 1.
    EXPECT_EXIT(vorpa_lean_sharecommon_hash(vorpa_box(1)), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: ShareCommon.Object.hash applied to a scalar\n$");
    vorpa_obj s = text("s");
    EXPECT_EXIT(vorpa_lean_sharecommon_eq(s, vorpa_box(1)), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: ShareCommon.Object.eq applied to a scalar\n$");
    vorpa_dec(s);
}

// The Lean-side tables of the state pass, written here as external objects: a map keyed by
// address and a set keyed by content, each holding a reference to what it contains.
struct AddressMap {
    // The map holds one reference to each key and one to each value; `free_map` releases both.
    std::unordered_map<vorpa_obj, vorpa_obj> entries;
};

struct ContentSet {
    struct Hash {
        // Hashing and equality by content, so any two equal objects fall into one entry.
        size_t operator()(vorpa_obj o) const { return sharecommon_object_hash(o); }
    };
    struct Equal {
        bool operator()(vorpa_obj a, vorpa_obj b) const { return sharecommon_object_eq(a, b); }
    };
    std::unordered_set<vorpa_obj, Hash, Equal> entries;
};

void free_map(void* data) {
    auto* map = static_cast<AddressMap*>(data);
    for (auto [key, value] : map->entries) {
        vorpa_dec(key);
        vorpa_dec(value);
    }
    delete map;
}

void free_set(void* data) {
    auto* set = static_cast<ContentSet*>(data);
    for (vorpa_obj o : set->entries)
        vorpa_dec(o);
    delete set;
}

// Reports none of the held objects to the visitor.
void visit_nothing(void*, ObjectVisitor, void*) {}

const ExternalClass kMapClass = {free_map, visit_nothing};
const ExternalClass kSetClass = {free_set, visit_nothing};

AddressMap& map_of(vorpa_obj o) {
    // `external_data` checks that the object has this class; the message is used when it does not.
    return *static_cast<AddressMap*>(external_data(o, &kMapClass, "expected a map object"));
}

ContentSet& set_of(vorpa_obj o) {
    return *static_cast<ContentSet*>(external_data(o, &kSetClass, "expected a set object"));
}

vorpa_obj some(vorpa_obj v) {
    // Option's `some` is tag 1 with one field; `none` is `vorpa_box(0)`.
    vorpa_obj option = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(option, 0, v);
    return option;
}

// Consumes `key` and `map` and returns an owned option carrying its own reference to the stored
// value.
vorpa_obj map_find(vorpa_obj map, vorpa_obj key) {
    AddressMap& entries = map_of(map);
    auto found = entries.entries.find(key);
    vorpa_obj result = vorpa_box(0);
    if (found != entries.entries.end()) {
        vorpa_inc(found->second);
        result = some(found->second);
    }
    vorpa_dec(key);
    vorpa_dec(map);
    return result;
}

// Counts insert calls, so a test can tell whether a pass added to the map.
int map_inserts = 0;

// Takes ownership of `key` and `value`. On a duplicate key, the extra key reference and the old
// value are released, and the new value replaces it.
vorpa_obj map_insert(vorpa_obj map, vorpa_obj key, vorpa_obj value) {
    ++map_inserts;
    // The map is updated in place and returned as the same object, which holds only if nothing
    // else references it.
    EXPECT_TRUE(vorpa_is_exclusive(map));  // so it may be updated in place
    auto [position, inserted] = map_of(map).entries.emplace(key, value);
    if (!inserted) {
        vorpa_dec(key);
        vorpa_dec(position->second);
        position->second = value;
    }
    return map;
}

// Like `map_find`, but it finds the stored object equal in content to `o` and returns that one.
vorpa_obj set_find(vorpa_obj set, vorpa_obj o) {
    ContentSet& entries = set_of(set);
    auto found = entries.entries.find(o);
    vorpa_obj result = vorpa_box(0);
    if (found != entries.entries.end()) {
        vorpa_inc(*found);
        result = some(*found);
    }
    vorpa_dec(o);
    vorpa_dec(set);
    return result;
}

vorpa_obj set_insert(vorpa_obj set, vorpa_obj o) {
    // When an equal object is already stored, the new reference is dropped and the first one
    // stays.
    if (!set_of(set).entries.insert(o).second) vorpa_dec(o);
    return set;
}

vorpa_obj code_closure(void* code, unsigned arity) {
    return vorpa_alloc_closure(code, arity, 0);
}

class ShareCommonState : public testing::Test {
  protected:
    void SetUp() override {
        // Five fields: `vorpa_box(0)`, then map find and insert, then set find and insert. Each
        // closure's arity is its function's parameter count.
        factory_ = vorpa_alloc_ctor(0, 5, 0);
        vorpa_ctor_set(factory_, 0, vorpa_box(0));
        vorpa_ctor_set(factory_, 1, code_closure(reinterpret_cast<void*>(map_find), 2));
        vorpa_ctor_set(factory_, 2, code_closure(reinterpret_cast<void*>(map_insert), 3));
        vorpa_ctor_set(factory_, 3, code_closure(reinterpret_cast<void*>(set_find), 2));
        vorpa_ctor_set(factory_, 4, code_closure(reinterpret_cast<void*>(set_insert), 2));
        // The state is a pair of map and set, each an external object around an empty table.
        state_ = pair(mk_external(&kMapClass, new AddressMap()),
                      mk_external(&kSetClass, new ContentSet()));
    }
    void TearDown() override {
        vorpa_dec(state_);
        vorpa_dec(factory_);
    }
    // The shared form of `a` (consumed); the state moves on.
    vorpa_obj share(vorpa_obj a) {
        // The result is a pair of the shared form and the next state. `state_` is overwritten
        // without a release, so the call must take the old state.
        vorpa_obj result = vorpa_lean_state_sharecommon(factory_, state_, a);
        state_ = field(result, 1);
        vorpa_inc(state_);
        vorpa_obj shared = field(result, 0);
        // Both fields get their own reference before the pair is released, so they outlive it.
        vorpa_inc(shared);
        vorpa_dec(result);
        return shared;
    }
    vorpa_obj factory_ = nullptr;
    vorpa_obj state_ = nullptr;
};

TEST_F(ShareCommonState, EqualGraphsShareAcrossCallsAndARecordedRootIsReturnedAsItIs) {
    vorpa_obj first = sample_list();
    // An extra reference keeps `first` alive after the pair is consumed, for the later comparisons
    // and the second share.
    vorpa_inc(first);
    vorpa_obj both = share(pair(first, sample_list()));
    EXPECT_EQ(field(both, 0), field(both, 1));
    // Strings are copied in this pass.
    EXPECT_NE(field(field(both, 0), 0), field(first, 0));

    // The same tables serve this call, so an equal list built afresh maps to the object shared
    // earlier.
    vorpa_obj later = share(sample_list());
    EXPECT_EQ(later, field(both, 0));

    // An unchanged insert count shows the root was found in the address map, not shared again.
    const int inserts = map_inserts;
    vorpa_obj again = share(first);  // recorded as a key of the map already
    EXPECT_EQ(again, field(both, 0));
    EXPECT_EQ(map_inserts, inserts);

    // A scalar comes back unchanged.
    EXPECT_EQ(share(vorpa_box(5)), vorpa_box(5));
    // `first`'s extra reference was consumed by `share(first)`.
    for (vorpa_obj o : {both, later, again})
        vorpa_dec(o);
}

TEST_F(ShareCommonState, DeepListsNeedNoDeepStack) {
    // 20000 cells whose heads cycle through 0 to 6, deep enough to need a pass without deep
    // recursion.
    vorpa_obj list = vorpa_box(0);
    for (size_t i = 0; i < 20000; ++i)
        list = cons(vorpa_box(i % 7), list);
    vorpa_obj shared = share(list);
    size_t length = 0;
    // Walks the tails until the boxed nil and counts the cells.
    for (vorpa_obj cell = shared; !vorpa_is_scalar(cell); cell = field(cell, 1))
        ++length;
    EXPECT_EQ(length, 20000u);
    vorpa_dec(shared);
}

}  // namespace
}  // namespace vorpa::runtime

#include "runtime/values/sharecommon.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/thread_state.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/values/array.h"
#include "runtime/values/bignum.h"
#include "runtime/values/hash.h"
#include "runtime/values/nat_int.h"

namespace vorpa::runtime {
namespace {

constexpr uint64_t kMurmurMultiplier = 0xc6a4a7935bd1e995ull;
constexpr int kMurmurShift = 47;

// The bytes after the header that the content operations look at. Objects here are
// allocated with their exact size, so "any other" kind uses exactly its own bytes.
size_t object_content_bytes(vorpa_obj o) {
    switch (object_tag(o)) {
        case ObjectTag::Closure:
            return 16 + 8 * size_t{reinterpret_cast<vorpa_closure_object*>(o)->num_fixed};
        case ObjectTag::Array:
            return 16 + 8 * as<ArrayObject>(o)->size;
        case ObjectTag::ScalarArray:
            return 16 + size_t{o->other} * as<ScalarArrayObject>(o)->size;
        case ObjectTag::String:
            return 24 + as<StringObject>(o)->size;
        default:
            return object_byte_size(o) - sizeof(vorpa_object);
    }
}

const uint8_t* object_content(vorpa_obj o) {
    return reinterpret_cast<const uint8_t*>(o) + sizeof(vorpa_object);
}

uint64_t bignum_hash(vorpa_obj o) {
    const BigInt& value = bignum_value(o);
    const uint64_t digit = value.size == 0 ? 0 : bigint_digits(value)[0];
    const uint64_t v = value.sign == BigSign::Negative ? 0 - digit : digit;
    const uint64_t k = (v & 0xFFFFFFFFu) * kMurmurMultiplier;
    return (0xc6a4a7935bd1e96full ^ k ^ (k >> kMurmurShift)) * kMurmurMultiplier;
}

// Kinds the passes never enter.
bool is_opaque(vorpa_obj o) {
    if (vorpa_is_scalar(o)) return true;
    switch (object_tag(o)) {
        case ObjectTag::Promise:
        case ObjectTag::Closure:
        case ObjectTag::Thunk:
        case ObjectTag::Task:
        case ObjectTag::Ref:
        case ObjectTag::External:
            return true;
        default:
            return false;
    }
}

bool has_no_children(vorpa_obj o) {
    const ObjectTag tag = object_tag(o);
    return tag == ObjectTag::ScalarArray || tag == ObjectTag::String || tag == ObjectTag::Bignum;
}

// Arrays and constructors: elements or object fields; the leaves have none.
size_t child_count(vorpa_obj o) {
    if (has_no_children(o)) return 0;
    return object_tag(o) == ObjectTag::Array ? as<ArrayObject>(o)->size : o->other;
}

vorpa_obj child_at(vorpa_obj o, size_t i) {
    return object_tag(o) == ObjectTag::Array ? array_data(o)[i] : vorpa_ctor_get(o, i);
}

// A copy of an array or constructor `o` with `children` (references taken over).
vorpa_obj copy_with_children(vorpa_obj o, const vorpa_obj* children) {
    const size_t count = child_count(o);
    if (object_tag(o) == ObjectTag::Array) {
        vorpa_obj copy = alloc_array(count, count);
        if (count != 0) std::memcpy(array_data(copy), children, count * sizeof(vorpa_obj));
        return copy;
    }
    ++thread_state().heartbeats;
    const size_t size = object_byte_size(o);
    vorpa_obj copy = alloc_object(size);
    init_header(copy, o->tag, o->other);
    const size_t fields = sizeof(vorpa_object) + count * sizeof(vorpa_obj);
    std::memcpy(reinterpret_cast<char*>(copy) + fields, reinterpret_cast<const char*>(o) + fields,
                size - fields);
    if (count != 0) std::memcpy(vorpa_ctor_obj_cptr(copy), children, count * sizeof(vorpa_obj));
    return copy;
}

// The objects met so far, by content: open addressing with linear probing, each slot holding
// an object and its hash, so a probe compares contents only on equal hashes.
class ContentSet {
  public:
    ContentSet() : slots_(kInitialSlots) {}

    // The object equal to `o` in the set, or `o` itself after adding it.
    vorpa_obj find_or_insert(vorpa_obj o) {
        const uint64_t hash = sharecommon_object_hash(o);
        Slot& slot = probe(o, hash);
        if (slot.object != nullptr) return slot.object;
        slot = Slot{o, hash};
        if (++count_ * 2 > slots_.size()) grow();
        return o;
    }

  private:
    static constexpr size_t kInitialSlots = 64;  // a power of two

    struct Slot {
        vorpa_obj object = nullptr;
        uint64_t hash = 0;
    };

    Slot& probe(vorpa_obj o, uint64_t hash) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.object == nullptr) return slot;
            if (slot.hash == hash && sharecommon_object_eq(slot.object, o)) return slot;
        }
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.object == nullptr) continue;
            size_t i = slot.hash & mask;
            while (slots_[i].object != nullptr)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// Takes a reference to an object already in the content set.
vorpa_obj take_shared(vorpa_obj o) {
    if (vorpa_get_rc(o) == 0x7FFFFFFF) lean_internal_panic("reference counter overflowed");
    vorpa_inc_ref(o);
    return o;
}

class QuickPass {
  public:
    vorpa_obj run(vorpa_obj root) {
        visit(root);
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            if (frame.next_child < child_count(frame.object)) {
                vorpa_obj child = child_at(frame.object, frame.next_child++);
                visit(child);  // may grow frames_: `frame` is not used after this
                continue;
            }
            vorpa_obj original = frame.object;
            frames_.pop_back();
            vorpa_obj copy = build_copy(original);
            results_.push_back(intern(original, copy));
        }
        return results_.back();
    }

  private:
    struct Frame {
        vorpa_obj object;
        size_t next_child;
    };

    // Pushes the shared form of `o` on the results, or a frame to build it.
    void visit(vorpa_obj o) {
        if (is_opaque(o)) {
            vorpa_inc(o);
            results_.push_back(o);
        } else if (has_no_children(o)) {
            // The first one met becomes the shared one, uncopied.
            results_.push_back(take_shared(shared_.find_or_insert(o)));
        } else if (const auto cached = copies_.find(o); cached != copies_.end()) {
            results_.push_back(take_shared(cached->second));
        } else {
            frames_.push_back(Frame{o, 0});
        }
    }

    // A copy of `o` whose children are the last results (taken from them).
    vorpa_obj build_copy(vorpa_obj o) {
        const size_t count = child_count(o);
        vorpa_obj copy = copy_with_children(o, results_.data() + (results_.size() - count));
        results_.resize(results_.size() - count);
        return copy;
    }

    vorpa_obj intern(vorpa_obj original, vorpa_obj copy) {
        vorpa_obj taken = shared_.find_or_insert(copy);
        if (taken != copy) {
            vorpa_dec_ref(copy);
            take_shared(taken);
        }
        // An object with a single reference cannot be met again.
        if (vorpa_get_rc(original) != 1) copies_.emplace(original, taken);
        return taken;
    }

    std::vector<Frame> frames_;
    std::vector<vorpa_obj> results_;
    std::unordered_map<vorpa_obj, vorpa_obj> copies_;
    ContentSet shared_;
};

// A leaf (scalar array, string, bignum) copied byte for byte, without spare capacity.
vorpa_obj copy_leaf(vorpa_obj o) {
    if (object_tag(o) == ObjectTag::Bignum) return mk_bignum(copy_bigint(bignum_value(o)));
    const bool string = object_tag(o) == ObjectTag::String;
    const size_t size = string ? as<StringObject>(o)->size : as<ScalarArrayObject>(o)->size;
    const size_t bytes =
        string ? sizeof(StringObject) + size : sizeof(ScalarArrayObject) + size_t{o->other} * size;
    vorpa_obj copy = alloc_object(bytes);
    init_header(copy, o->tag, o->other);
    std::memcpy(reinterpret_cast<char*>(copy) + sizeof(vorpa_object),
                reinterpret_cast<const char*>(o) + sizeof(vorpa_object),
                bytes - sizeof(vorpa_object));
    if (string) {
        as<StringObject>(copy)->capacity = size;
    } else {
        as<ScalarArrayObject>(copy)->capacity = size;
    }
    return copy;
}

vorpa_obj mk_pair(vorpa_obj first, vorpa_obj second) {
    ++thread_state().heartbeats;
    vorpa_obj pair = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(pair, 0, first);
    vorpa_ctor_set(pair, 1, second);
    return pair;
}

// The value of an Option (consumed) with a reference of its own, or null for `none`.
vorpa_obj take_option(vorpa_obj option) {
    if (vorpa_is_scalar(option)) return nullptr;
    vorpa_obj value = vorpa_ctor_get(option, 0);
    vorpa_inc(value);
    vorpa_dec(option);
    return value;
}

// The pass that keeps its tables in the Lean program's own map and set, through the four
// table operations of the state factory. The work stacks live in the native heap, so graphs
// of any depth are handled.
class StatePass {
  public:
    // `factory` is borrowed; `map` and `set` are owned.
    StatePass(vorpa_obj factory, vorpa_obj map, vorpa_obj set)
        : map_find_(vorpa_ctor_get(factory, 1)),
          map_insert_(vorpa_ctor_get(factory, 2)),
          set_find_(vorpa_ctor_get(factory, 3)),
          set_insert_(vorpa_ctor_get(factory, 4)),
          map_(map),
          set_(set) {}

    // The pair (shared form of a, (map, set)); consumes a.
    vorpa_obj run(vorpa_obj a) {
        vorpa_obj shared;
        if (visit(a)) {
            // Already recorded or never entered: the visit gave the answer.
            shared = results_.back();
            results_.pop_back();
        } else {
            while (!todo_.empty())
                rebuild_top();
            shared = take_option(find_in_map(a));
            if (shared == nullptr) {
                lean_internal_panic(
                    "ShareCommon: the root object was not recorded in the sharing map");
            }
        }
        release_results();
        vorpa_dec(a);
        return mk_pair(shared, mk_pair(map_, set_));
    }

  private:
    static vorpa_obj call(vorpa_obj f, vorpa_obj a, vorpa_obj b) {
        vorpa_inc(f);
        return vorpa_apply_2(f, a, b);
    }

    static vorpa_obj call(vorpa_obj f, vorpa_obj a, vorpa_obj b, vorpa_obj c) {
        vorpa_inc(f);
        return vorpa_apply_3(f, a, b, c);
    }

    vorpa_obj find_in_map(vorpa_obj o) {
        vorpa_inc(map_);
        vorpa_inc(o);
        return call(map_find_, map_, o);
    }

    void insert_in_map(vorpa_obj key, vorpa_obj value) {
        vorpa_inc(key);
        vorpa_inc(value);
        map_ = call(map_insert_, map_, key, value);
    }

    void release_results() {
        for (vorpa_obj v : results_)
            vorpa_dec(v);
        results_.clear();
    }

    // Pushes the shared form of `o` on the results when it is known (true), else `o` on the
    // work stack (false).
    bool visit(vorpa_obj o) {
        if (is_opaque(o)) {
            vorpa_inc(o);
            results_.push_back(o);
            return true;
        }
        if (object_tag(o) == ObjectTag::Unused) lean_internal_panic_unreachable();
        if (vorpa_obj known = take_option(find_in_map(o))) {
            results_.push_back(known);
            return true;
        }
        todo_.push_back(o);
        return false;
    }

    // Rebuilds the object on top of the work stack once all its children are known.
    void rebuild_top() {
        vorpa_obj o = todo_.back();
        release_results();
        const size_t count = child_count(o);
        bool all_known = true;
        for (size_t i = 0; i < count; ++i)
            all_known &= visit(child_at(o, i));
        if (!all_known) return;  // the missing children lie above o and come first
        vorpa_obj copy = has_no_children(o) ? copy_leaf(o) : copy_with_children(o, results_.data());
        results_.clear();  // their references moved into the copy
        todo_.pop_back();

        vorpa_inc(set_);
        vorpa_inc(copy);
        if (vorpa_obj existing = take_option(call(set_find_, set_, copy))) {
            vorpa_dec(copy);
            insert_in_map(o, existing);
            vorpa_dec(existing);
            return;
        }
        vorpa_inc(copy);
        set_ = call(set_insert_, set_, copy);
        insert_in_map(o, copy);
        insert_in_map(copy, copy);
        vorpa_dec(copy);
    }

    vorpa_obj map_find_;
    vorpa_obj map_insert_;
    vorpa_obj set_find_;
    vorpa_obj set_insert_;
    vorpa_obj map_;
    vorpa_obj set_;
    std::vector<vorpa_obj> results_;  // owned
    std::vector<vorpa_obj> todo_;     // borrowed from the input graph
};

}  // namespace

bool sharecommon_object_eq(vorpa_obj a, vorpa_obj b) {
    if (vorpa_is_scalar(a) || vorpa_is_scalar(b)) {
        lean_internal_panic("ShareCommon.Object.eq applied to a scalar");
    }
    if (a->tag != b->tag || a->other != b->other) return false;
    const size_t bytes = object_content_bytes(a);
    if (bytes != object_content_bytes(b)) return false;
    if (object_tag(a) == ObjectTag::Bignum) return number_equal(a, b);
    return std::memcmp(object_content(a), object_content(b), bytes) == 0;
}

uint64_t sharecommon_object_hash(vorpa_obj o) {
    if (vorpa_is_scalar(o)) lean_internal_panic("ShareCommon.Object.hash applied to a scalar");
    if (object_tag(o) == ObjectTag::Bignum) return bignum_hash(o);
    const uint64_t k = uint64_t{o->other} * kMurmurMultiplier;
    const uint32_t s =
        static_cast<uint32_t>(k) ^ o->tag ^ static_cast<uint32_t>(k >> kMurmurShift) ^ 0x5bd1e995u;
    const uint32_t seed = s * 0x5bd1e995u;
    return murmur_hash64a(object_content(o), object_content_bytes(o), seed);
}

vorpa_obj sharecommon_quick(vorpa_obj o) {
    QuickPass pass;
    return pass.run(o);
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" uint8_t vorpa_lean_sharecommon_eq(vorpa_obj a, vorpa_obj b) {
    return sharecommon_object_eq(a, b) ? 1 : 0;
}

extern "C" uint64_t vorpa_lean_sharecommon_hash(vorpa_obj o) {
    return sharecommon_object_hash(o);
}

extern "C" vorpa_obj vorpa_lean_sharecommon_quick(vorpa_obj o) {
    return sharecommon_quick(o);
}

extern "C" vorpa_obj vorpa_lean_state_sharecommon(vorpa_obj factory, vorpa_obj state, vorpa_obj a) {
    vorpa_obj map = vorpa_ctor_get(state, 0);
    vorpa_obj set = vorpa_ctor_get(state, 1);
    vorpa_inc(map);
    vorpa_inc(set);
    vorpa_dec(state);
    StatePass pass(factory, map, set);
    return pass.run(a);
}

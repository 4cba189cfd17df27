/*
 * Runs the runtime's arrays: it allocates them, copies them for sharing and growth, and provides
 * the primitives that pop, swap, push, build them and turn them into lists. A primitive that
 * changes an array first gets an exclusive one, copying when it is shared, and then changes it in
 * place. A copy of an exclusive array moves the element references over; a copy of a shared one
 * adds a reference to each element.
 */
#include "runtime/values/array.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/core/alloc.h"
#include "runtime/values/nat_int.h"

namespace vorpa::runtime {

vorpa_obj alloc_array(size_t size, size_t capacity) {
    // The byte count saturates rather than wrapping, so a huge capacity never becomes a small
    // allocation.
    const size_t bytes =
        saturating_add(sizeof(ArrayObject), saturating_mul(capacity, sizeof(vorpa_obj)));
    vorpa_obj o = alloc_tagged_object(bytes, ObjectTag::Array);
    as<ArrayObject>(o)->size = size;
    as<ArrayObject>(o)->capacity = capacity;
    return o;
}

vorpa_obj array_from_vector(std::vector<vorpa_obj>&& values) {
    vorpa_obj o = alloc_array(values.size(), values.size());
    if (!values.empty()) {
        std::memcpy(array_data(o), values.data(), values.size() * sizeof(vorpa_obj));
    }
    std::vector<vorpa_obj>().swap(values);
    return o;
}

vorpa_obj copy_expand_array(vorpa_obj a, bool expand) {
    const ArrayObject* source = as<ArrayObject>(a);
    // For example, capacity 3 grows to 8, and capacity 0 grows to 2.
    const size_t capacity =
        expand ? checked_mul(checked_add(source->capacity, 1), 2) : source->capacity;
    // The result is discarded: only the overflow checks on the byte size are wanted, before
    // alloc_array's saturating arithmetic.
    checked_add(sizeof(ArrayObject), checked_mul(capacity, sizeof(vorpa_obj)));
    const size_t size = source->size;
    vorpa_obj copy = alloc_array(size, capacity);
    if (size > 0) std::memcpy(array_data(copy), array_data(a), size * sizeof(vorpa_obj));
    if (vorpa_is_exclusive(a)) {
        vorpa_free_object(a);  // the elements moved to the copy
    } else {
        for (size_t i = 0; i < size; ++i)
            vorpa_inc(array_data(copy)[i]);
        vorpa_dec_ref(a);
    }
    return copy;
}

std::vector<vorpa_obj> array_elements(vorpa_obj a) {
    const vorpa_obj* data = array_data(a);
    return std::vector<vorpa_obj>(data, data + as<ArrayObject>(a)->size);
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

namespace {

size_t array_size(vorpa_obj a) {
    return as<ArrayObject>(a)->size;
}

vorpa_obj ensure_exclusive_array(vorpa_obj a) {
    return vorpa_is_exclusive(a) ? a : copy_expand_array(a, false);
}

vorpa_obj mk_cons(vorpa_obj head, vorpa_obj tail) {
    vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(cell, 0, head);
    vorpa_ctor_set(cell, 1, tail);
    return cell;
}

}  // namespace

extern "C" vorpa_obj vorpa_array_unshare(vorpa_obj a) {
    return copy_expand_array(a, false);
}

extern "C" vorpa_obj vorpa_lean_array_pop(vorpa_obj a0) {
    // An empty array is returned as it is, even when shared.
    if (array_size(a0) == 0) return a0;
    vorpa_obj a = ensure_exclusive_array(a0);
    const size_t last = --as<ArrayObject>(a)->size;
    vorpa_dec(array_data(a)[last]);
    return a;
}

extern "C" vorpa_obj vorpa_lean_array_fswap(vorpa_obj a0, vorpa_obj a1, vorpa_obj a2) {
    vorpa_obj a = ensure_exclusive_array(a0);
    // No bounds check is made here; vorpa_lean_array_swap checks bounds first.
    std::swap(array_data(a)[vorpa_unbox(a1)], array_data(a)[vorpa_unbox(a2)]);
    return a;
}

extern "C" vorpa_obj vorpa_lean_array_swap(vorpa_obj a0, vorpa_obj a1, vorpa_obj a2) {
    const size_t size = array_size(a0);
    // Indices that are not scalars, or that are out of range, leave the array unchanged.
    if (!vorpa_is_scalar(a1) || !vorpa_is_scalar(a2) || vorpa_unbox(a1) >= size ||
        vorpa_unbox(a2) >= size) {
        return a0;
    }
    return vorpa_lean_array_fswap(a0, a1, a2);
}

extern "C" vorpa_obj vorpa_lean_array_push(vorpa_obj a0, vorpa_obj a1) {
    const ArrayObject* array = as<ArrayObject>(a0);
    vorpa_obj a = a0;
    // A shared array that has room is copied at the same capacity; only a full array grows.
    if (!vorpa_is_exclusive(a0) || array->size == array->capacity) {
        a = copy_expand_array(a0, array->size == array->capacity);
    }
    array_data(a)[as<ArrayObject>(a)->size++] = a1;
    return a;
}

extern "C" vorpa_obj vorpa_lean_mk_array(vorpa_obj a0, vorpa_obj a1) {
    const size_t size = nat_to_size(a0);
    vorpa_obj a = alloc_array(size, size);
    // The array takes over a1's single reference. For size 3, that reference plus 2 more gives the
    // 3 slots; for size 0 it is dropped.
    std::fill_n(array_data(a), size, a1);
    if (size == 0) {
        vorpa_dec(a1);
    } else {
        vorpa_inc_n(a1, size - 1);
    }
    return a;
}

extern "C" vorpa_obj vorpa_lean_mk_empty_array_with_capacity(vorpa_obj a0) {
    // A capacity too large to be a scalar is treated as out of memory.
    if (!vorpa_is_scalar(a0)) lean_internal_panic_out_of_memory();
    return alloc_array(0, vorpa_unbox(a0));
}

// List.toArray: the list's cells are constructors of tag 1 with head and tail; nil is a
// scalar.
extern "C" vorpa_obj vorpa_lean_array_mk(vorpa_obj a0) {
    size_t size = 0;
    for (vorpa_obj cell = a0; !vorpa_is_scalar(cell); cell = vorpa_ctor_get(cell, 1))
        ++size;
    vorpa_obj a = alloc_array(size, size);
    size_t i = 0;
    // The first pass only counted the cells. Heads gain a reference here because the list is
    // released right after.
    for (vorpa_obj cell = a0; !vorpa_is_scalar(cell); cell = vorpa_ctor_get(cell, 1)) {
        vorpa_obj head = vorpa_ctor_get(cell, 0);
        vorpa_inc(head);
        array_data(a)[i++] = head;
    }
    vorpa_dec(a0);
    return a;
}

extern "C" vorpa_obj vorpa_lean_array_to_list(vorpa_obj a0) {
    const size_t size = array_size(a0);
    const bool exclusive = vorpa_is_exclusive(a0);
    vorpa_obj list = vorpa_box(0);
    // The list is built from the last element backward, so it keeps the array's order.
    for (size_t i = size; i > 0; --i) {
        vorpa_obj head = array_data(a0)[i - 1];
        if (!exclusive) vorpa_inc(head);
        list = mk_cons(head, list);
    }
    // An exclusive array gave its elements to the list.
    if (exclusive) {
        vorpa_free_object(a0);
    } else {
        vorpa_dec_ref(a0);
    }
    return list;
}

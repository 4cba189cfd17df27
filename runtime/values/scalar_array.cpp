#include "runtime/values/scalar_array.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "runtime/core/alloc.h"
#include "runtime/values/array.h"
#include "runtime/values/hash.h"
#include "runtime/values/nat_int.h"

namespace vorpa::runtime {
namespace {

// A copy of `a` with the given capacity and a's elements; `a` is released.
vorpa_obj copy_scalar_array(vorpa_obj a, size_t capacity) {
    const uint8_t element_size = a->other;
    const size_t data_bytes = checked_mul(capacity, element_size);
    const size_t bytes = checked_add(sizeof(ScalarArrayObject), data_bytes);
    const size_t size = as<ScalarArrayObject>(a)->size;
    vorpa_obj copy = alloc_object(bytes);
    init_header(copy, static_cast<uint8_t>(ObjectTag::ScalarArray), element_size);
    as<ScalarArrayObject>(copy)->size = size;
    as<ScalarArrayObject>(copy)->capacity = capacity;
    if (size > 0) std::memcpy(scalar_array_data(copy), scalar_array_data(a), size * element_size);
    vorpa_dec_ref(a);
    return copy;
}

}  // namespace

vorpa_obj alloc_scalar_array(uint8_t element_size, size_t size, size_t capacity) {
    const size_t bytes =
        saturating_add(sizeof(ScalarArrayObject), saturating_mul(capacity, element_size));
    vorpa_obj o = alloc_object(bytes);
    init_header(o, static_cast<uint8_t>(ObjectTag::ScalarArray), element_size);
    as<ScalarArrayObject>(o)->size = size;
    as<ScalarArrayObject>(o)->capacity = capacity;
    return o;
}

vorpa_obj mk_byte_array(const uint8_t* bytes, size_t count) {
    vorpa_obj o = alloc_scalar_array(1, count, count);
    if (count > 0) std::memcpy(scalar_array_data(o), bytes, count);
    return o;
}

vorpa_obj mk_float_array(const double* values, size_t count) {
    vorpa_obj o = alloc_scalar_array(sizeof(double), count, count);
    if (count > 0) std::memcpy(scalar_array_data(o), values, count * sizeof(double));
    return o;
}

vorpa_obj reserve_scalar_array(vorpa_obj a, size_t needed, bool exact) {
    if (as<ScalarArrayObject>(a)->capacity >= needed) return a;
    return copy_scalar_array(a, exact ? needed : checked_mul(needed, 2));
}

vorpa_obj ensure_exclusive_scalar_array(vorpa_obj a) {
    if (vorpa_is_exclusive(a)) return a;
    return copy_scalar_array(a, as<ScalarArrayObject>(a)->capacity);
}

vorpa_obj writable_scalar_array(vorpa_obj a, size_t needed, bool exact) {
    const size_t capacity = as<ScalarArrayObject>(a)->capacity;
    if (capacity >= needed) return ensure_exclusive_scalar_array(a);
    return copy_scalar_array(a, exact ? needed : checked_mul(needed, 2));
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

namespace {

size_t sarray_size(vorpa_obj a) {
    return as<ScalarArrayObject>(a)->size;
}

// A capacity given as a Nat (borrowed); no allocation could hold a bignum one.
size_t capacity_argument(vorpa_obj n) {
    if (!vorpa_is_scalar(n)) lean_internal_panic_out_of_memory();
    return vorpa_unbox(n);
}

// An offset or count given as a Nat (consumed); a bignum one exceeds every array.
size_t clamped_size_argument(vorpa_obj n) {
    if (vorpa_is_scalar(n)) return vorpa_unbox(n);
    vorpa_dec(n);
    return SIZE_MAX;
}

// A scalar array of the elements of an Array (consumed), each unboxed by `unbox`.
template <typename Element, Element (*unbox)(vorpa_obj)>
vorpa_obj scalar_array_of_array(vorpa_obj array) {
    const size_t size = as<ArrayObject>(array)->size;
    vorpa_obj a = alloc_scalar_array(sizeof(Element), size, size);
    for (size_t i = 0; i < size; ++i) {
        const Element v = unbox(array_data(array)[i]);
        std::memcpy(scalar_array_data(a) + i * sizeof(Element), &v, sizeof(Element));
    }
    vorpa_dec(array);
    return a;
}

// An Array of the elements of a scalar array (consumed), each boxed by `box`.
template <typename Element, vorpa_obj (*box)(Element)>
vorpa_obj array_of_scalar_array(vorpa_obj a) {
    const size_t size = sarray_size(a);
    vorpa_obj array = alloc_array(size, size);
    for (size_t i = 0; i < size; ++i) {
        Element v;
        std::memcpy(&v, scalar_array_data(a) + i * sizeof(Element), sizeof(Element));
        array_data(array)[i] = box(v);
    }
    vorpa_dec(a);
    return array;
}

template <typename Element>
vorpa_obj scalar_array_push(vorpa_obj a, Element v) {
    const size_t size = sarray_size(a);
    a = writable_scalar_array(a, checked_add(size, 1), false);
    std::memcpy(scalar_array_data(a) + size * sizeof(Element), &v, sizeof(Element));
    as<ScalarArrayObject>(a)->size = size + 1;
    return a;
}

uint8_t unbox_uint8(vorpa_obj o) {
    return static_cast<uint8_t>(vorpa_unbox(o));
}

vorpa_obj box_uint8(uint8_t v) {
    return vorpa_box(v);
}

// The bytes of a ByteSlice (borrowed): a constructor of the ByteArray, its start and its stop
// (Nats). Bounds beyond the array are cut to it, so a view never leaves the array's bytes.
std::string_view byte_slice_bytes(vorpa_obj slice) {
    const vorpa_obj bytes = vorpa_ctor_get(slice, 0);
    const size_t size = sarray_size(bytes);
    const vorpa_obj start = vorpa_ctor_get(slice, 1);
    const vorpa_obj stop = vorpa_ctor_get(slice, 2);
    const size_t first = vorpa_is_scalar(start) ? std::min(vorpa_unbox(start), size) : size;
    const size_t last =
        vorpa_is_scalar(stop) ? std::min(std::max(vorpa_unbox(stop), first), size) : size;
    return std::string_view(reinterpret_cast<const char*>(scalar_array_data(bytes)) + first,
                            last - first);
}

}  // namespace

extern "C" vorpa_obj vorpa_sarray_unshare(vorpa_obj a) {
    return ensure_exclusive_scalar_array(a);
}

extern "C" uint8_t vorpa_lean_sarray_dec_eq(vorpa_obj a0, vorpa_obj a1) {
    const size_t size = sarray_size(a0);
    return size == sarray_size(a1) &&
           std::memcmp(scalar_array_data(a0), scalar_array_data(a1), size * a0->other) == 0;
}

extern "C" vorpa_obj vorpa_lean_mk_empty_byte_array(vorpa_obj a0) {
    return alloc_scalar_array(1, 0, capacity_argument(a0));
}

extern "C" vorpa_obj vorpa_lean_byte_array_mk(vorpa_obj a0) {
    return scalar_array_of_array<uint8_t, unbox_uint8>(a0);
}

extern "C" vorpa_obj vorpa_lean_byte_array_data(vorpa_obj a0) {
    return array_of_scalar_array<uint8_t, box_uint8>(a0);
}

extern "C" vorpa_obj vorpa_lean_byte_array_push(vorpa_obj a0, uint8_t a1) {
    return scalar_array_push(a0, a1);
}

// Copies src[so, so + n) to dest at do, within bounds: an offset past the source copies
// nothing, the count stops at the source's end and the target offset at dest's end; dest
// grows to hold the copy, to exactly the new size when `exact`, else to twice it.
extern "C" vorpa_obj vorpa_lean_byte_array_copy_slice(vorpa_obj a0, vorpa_obj a1, vorpa_obj a2,
                                                      vorpa_obj a3, vorpa_obj a4, uint8_t a5) {
    const size_t source_offset = clamped_size_argument(a1);
    const size_t target_offset_wanted = clamped_size_argument(a3);
    const size_t count_wanted = clamped_size_argument(a4);
    const size_t source_size = sarray_size(a0);
    if (source_offset > source_size) return a2;
    const size_t count = std::min(count_wanted, source_size - source_offset);
    const size_t dest_size = sarray_size(a2);
    const size_t target_offset = std::min(target_offset_wanted, dest_size);
    const size_t new_size = std::max(dest_size, target_offset + count);
    // A source that is dest itself is shared (the caller still holds it), so it stays
    // readable when dest is copied.
    vorpa_obj dest = writable_scalar_array(a2, new_size, a5 != 0);
    if (count > 0) {
        std::memmove(scalar_array_data(dest) + target_offset, scalar_array_data(a0) + source_offset,
                     count);
    }
    as<ScalarArrayObject>(dest)->size = new_size;
    return dest;
}

extern "C" uint64_t vorpa_lean_byte_array_hash(vorpa_obj a0) {
    return murmur_hash64a(scalar_array_data(a0), sarray_size(a0), 11);
}

extern "C" vorpa_obj vorpa_lean_mk_empty_float_array(vorpa_obj a0) {
    return alloc_scalar_array(sizeof(double), 0, capacity_argument(a0));
}

extern "C" vorpa_obj vorpa_lean_float_array_mk(vorpa_obj a0) {
    return scalar_array_of_array<double, vorpa_unbox_float>(a0);
}

extern "C" vorpa_obj vorpa_lean_float_array_data(vorpa_obj a0) {
    return array_of_scalar_array<double, vorpa_box_float>(a0);
}

extern "C" vorpa_obj vorpa_lean_float_array_push(vorpa_obj a0, double a1) {
    return scalar_array_push(a0, a1);
}

extern "C" uint8_t vorpa_lean_byteslice_beq(vorpa_obj a0, vorpa_obj a1) {
    return byte_slice_bytes(a0) == byte_slice_bytes(a1);
}

/*
 * Manages ByteArray and FloatArray objects, whose header keeps the element size in `other` plus a
 * size and capacity, followed by raw element bytes. Growth and copy-on-write both go through
 * copy_scalar_array. It allocates a new block, copies the used bytes and releases the old array,
 * so callers must keep only the returned object.
 */
#include "runtime/scalar_array.h"

#include <cstring>

#include "runtime/alloc.h"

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
    // Only the first size elements are copied; the rest of the new capacity is left unset.
    if (size > 0) std::memcpy(scalar_array_data(copy), scalar_array_data(a), size * element_size);
    vorpa_dec_ref(a);
    return copy;
}

}  // namespace

vorpa_obj alloc_scalar_array(uint8_t element_size, size_t size, size_t capacity) {
    const size_t bytes =
        saturating_add(sizeof(ScalarArrayObject), saturating_mul(capacity, element_size));
    // The element bytes are left unset; mk_byte_array and mk_float_array fill them.
    vorpa_obj o = alloc_object(bytes);
    init_header(o, static_cast<uint8_t>(ObjectTag::ScalarArray), element_size);
    as<ScalarArrayObject>(o)->size = size;
    as<ScalarArrayObject>(o)->capacity = capacity;
    return o;
}

vorpa_obj mk_byte_array(const uint8_t* bytes, size_t count) {
    vorpa_obj o = alloc_scalar_array(1, count, count);
    // The count guard keeps a null `bytes` with count 0 away from memcpy.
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
    // An array already big enough comes back as it is; otherwise exact asks for needed, else
    // double, e.g. needed 10 over capacity 8 gives capacity 20.
    return copy_scalar_array(a, exact ? needed : checked_mul(needed, 2));
}

vorpa_obj ensure_exclusive_scalar_array(vorpa_obj a) {
    if (vorpa_is_exclusive(a)) return a;
    // A shared array is copied at its own capacity, and the caller's reference is released.
    return copy_scalar_array(a, as<ScalarArrayObject>(a)->capacity);
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_lean_byte_array_uset(vorpa_obj a, size_t i, uint8_t v) {
    a = ensure_exclusive_scalar_array(a);
    scalar_array_data(a)[i] = v;
    return a;
}

extern "C" vorpa_obj vorpa_lean_float_array_uset(vorpa_obj a, size_t i, double v) {
    a = ensure_exclusive_scalar_array(a);
    // Written through memcpy at byte offset i * sizeof(double), so the data needs no alignment.
    std::memcpy(scalar_array_data(a) + i * sizeof(double), &v, sizeof(double));
    return a;
}

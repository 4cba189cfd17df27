/*
 * Array objects are allocated by size and capacity, built from a vector, copied with optional
 * growth, and read back into a vector.
 */
#include "runtime/array.h"

#include <cstring>

#include "runtime/alloc.h"

namespace vorpa::runtime {

vorpa_obj alloc_array(size_t size, size_t capacity) {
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

// Growth doubles one more than the capacity, so 0 becomes 2 and 3 becomes 8. An overflow is the
// integer-overflow panic, checked for the byte size too before anything is allocated.
vorpa_obj copy_expand_array(vorpa_obj a, bool expand) {
    const ArrayObject* source = as<ArrayObject>(a);
    const size_t capacity =
        expand ? checked_mul(checked_add(source->capacity, 1), 2) : source->capacity;
    checked_add(sizeof(ArrayObject), checked_mul(capacity, sizeof(vorpa_obj)));
    const size_t size = source->size;
    vorpa_obj copy = alloc_array(size, capacity);
    if (size > 0) std::memcpy(array_data(copy), array_data(a), size * sizeof(vorpa_obj));
    // An exclusive source hands its references to the copy. A shared one keeps its own, so each
    // element of the copy gains one.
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

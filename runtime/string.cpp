/*
 * Builds and manages String objects: the bytes plus a terminating zero, a size that counts that
 * zero, a capacity and a length. mk_string_object counts the length as non-continuation bytes, and
 * mk_string_from_bytes steps by announced sequence lengths. vorpa_mk_string_unchecked takes the
 * length from its caller.
 */
#include "runtime/string.h"

#include <cstring>

#include "runtime/alloc.h"
#include "runtime/utf8.h"

namespace vorpa::runtime {
namespace {

// A string holding a copy of the bytes; the caller sets the length.
vorpa_obj alloc_string(const uint8_t* bytes, size_t size) {
    // Saturating, so a size near SIZE_MAX becomes a request at SIZE_MAX instead of wrapping to a
    // small block.
    const size_t with_nul = saturating_add(size, 1);
    vorpa_obj o =
        alloc_tagged_object(saturating_add(sizeof(StringObject), with_nul), ObjectTag::String);
    auto* s = as<StringObject>(o);
    s->size = with_nul;
    s->capacity = with_nul;
    if (size > 0) std::memcpy(string_data(o), bytes, size);
    // The zero is written even for an empty string, so the data always ends in a terminator.
    string_data(o)[size] = '\0';
    return o;
}

const uint8_t* string_bytes(vorpa_obj o) {
    return reinterpret_cast<const uint8_t*>(string_data(o));
}

bool is_continuation_byte(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// The number of bytes that a sequence starting with `lead` announces.
size_t sequence_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    if ((lead & 0xFC) == 0xF8) return 5;
    if ((lead & 0xFE) == 0xFC) return 6;
    return 1;
}

}  // namespace

// Lengths are counted over the copy, after the size has passed the allocation limits.
vorpa_obj mk_string_object(const uint8_t* bytes, size_t size) {
    vorpa_obj o = alloc_string(bytes, size);
    const uint8_t* copy = string_bytes(o);
    size_t length = 0;
    // Example: the two bytes C3 A9 count as 1, since A9 is a continuation byte.
    for (size_t i = 0; i < size; ++i)
        length += !is_continuation_byte(copy[i]);
    as<StringObject>(o)->length = length;
    return o;
}

vorpa_obj mk_string_from_bytes(const uint8_t* bytes, size_t size) {
    vorpa_obj o = alloc_string(bytes, size);
    const uint8_t* copy = string_bytes(o);
    size_t length = 0;
    // Each lead byte skips the length it announces, so a truncated tail still counts once: a lone
    // E2 at the end gives 1. A stray continuation byte counts as 1 on its own.
    for (size_t i = 0; i < size; i += sequence_length(copy[i]))
        ++length;
    as<StringObject>(o)->length = length;
    return o;
}

vorpa_obj mk_empty_string() {
    vorpa_obj o = alloc_string(nullptr, 0);
    as<StringObject>(o)->length = 0;
    return o;
}

vorpa_obj mk_string_object_lossy(const uint8_t* bytes, size_t size) {
    const std::optional<std::string> repaired = make_utf8_lossy(bytes, size);
    // When make_utf8_lossy gives no repaired copy, the original bytes are used as they are.
    if (!repaired) return mk_string_object(bytes, size);
    return mk_string_object(reinterpret_cast<const uint8_t*>(repaired->data()), repaired->size());
}

std::string copy_string_bytes(vorpa_obj s) {
    // The size counts the terminating zero, which the copy leaves out.
    return std::string(string_data(s), as<StringObject>(s)->size - 1);
}

vorpa_obj string_ensure_capacity(vorpa_obj s, size_t extra) {
    const auto* old = as<StringObject>(s);
    // Growth sums size, old capacity and extra, e.g. size 5, capacity 8 and extra 10 give 23. The
    // old block is freed, not released, so `s` must not be used again.
    if (old->capacity >= checked_add(old->size, extra)) return s;
    const size_t capacity = checked_add(old->size, checked_add(old->capacity, extra));
    if (capacity > SIZE_MAX - sizeof(StringObject)) panic_integer_overflow();
    vorpa_obj o = alloc_tagged_object(sizeof(StringObject) + capacity, ObjectTag::String);
    auto* grown = as<StringObject>(o);
    grown->size = old->size;
    grown->capacity = capacity;
    grown->length = old->length;
    std::memcpy(string_data(o), string_data(s), old->size);
    free_object_block(s);
    return o;
}

std::string_view slice_bytes(vorpa_obj slice) {
    const vorpa_obj s = vorpa_ctor_get(slice, 0);
    const vorpa_obj start = vorpa_ctor_get(slice, 1);
    const vorpa_obj end = vorpa_ctor_get(slice, 2);
    if (!vorpa_is_scalar(start) || !vorpa_is_scalar(end)) {
        lean_internal_panic("String.Slice bounds are not valid positions");
    }
    const size_t first = vorpa_unbox(start);
    const size_t last = vorpa_unbox(end);
    // Bounds are byte offsets; last may equal the size without the zero, which gives an empty
    // slice at the end.
    if (last < first || last > as<StringObject>(s)->size - 1) {
        lean_internal_panic("String.Slice bounds exceed the string");
    }
    return std::string_view(string_data(s) + first, last - first);
}

}  // namespace vorpa::runtime

extern "C" vorpa_obj vorpa_mk_string_unchecked(const uint8_t* bytes, size_t size, size_t len) {
    vorpa_obj o = vorpa::runtime::alloc_string(bytes, size);
    // The length is taken from the caller without counting the bytes.
    vorpa::runtime::as<vorpa::runtime::StringObject>(o)->length = len;
    return o;
}

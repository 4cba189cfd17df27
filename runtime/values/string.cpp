/*
 * Builds and edits the runtime's UTF-8 strings, whose stored size counts a trailing NUL, and
 * exports the string primitives the Lean program calls. Constructors copy bytes through
 * alloc_string and then set the character length, either by counting non-continuation bytes, by
 * stepping over announced sequence lengths, or from a count the caller passes. Appending and
 * setting a character reuse the object in place only when it is exclusive and has room, and
 * otherwise write into a larger copy. Positions arrive as boxed byte offsets, so a non-scalar
 * position or one past the end takes a fallback result rather than failing.
 */
#include "runtime/values/string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/alloc.h"
#include "runtime/values/hash.h"
#include "runtime/values/nat_int.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/utf8.h"

namespace vorpa::runtime {
namespace {

// A string holding a copy of the bytes; the caller sets the length.
vorpa_obj alloc_string(const uint8_t* bytes, size_t size) {
    // The stored size includes the NUL, so "abc" gets size 4 and capacity 4, with the NUL at index
    // 3; saturating adds make an oversized request fail in the allocator rather than wrap.
    const size_t with_nul = saturating_add(size, 1);
    vorpa_obj o =
        alloc_tagged_object(saturating_add(sizeof(StringObject), with_nul), ObjectTag::String);
    auto* s = as<StringObject>(o);
    s->size = with_nul;
    s->capacity = with_nul;
    if (size > 0) std::memcpy(string_data(o), bytes, size);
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
    for (size_t i = 0; i < size; ++i)
        length += !is_continuation_byte(copy[i]);
    as<StringObject>(o)->length = length;
    return o;
}

vorpa_obj mk_string_from_bytes(const uint8_t* bytes, size_t size) {
    vorpa_obj o = alloc_string(bytes, size);
    const uint8_t* copy = string_bytes(o);
    size_t length = 0;
    // The step can jump past `size` when a truncated sequence ends the text; the `<` test still
    // ends the loop and the partial sequence counts as one character.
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
    // A null result is taken to mean the bytes need no repair, so they are stored unchanged.
    const std::optional<std::string> repaired = make_utf8_lossy(bytes, size);
    if (!repaired) return mk_string_object(bytes, size);
    return mk_string_object(reinterpret_cast<const uint8_t*>(repaired->data()), repaired->size());
}

std::string copy_string_bytes(vorpa_obj s) {
    // Subtracting one drops the NUL that the stored size counts.
    return std::string(string_data(s), as<StringObject>(s)->size - 1);
}

vorpa_obj string_ensure_capacity(vorpa_obj s, size_t extra) {
    const auto* old = as<StringObject>(s);
    // Growth follows from size plus capacity plus extra: size 4, capacity 4 and extra 2 need 6, so
    // the new capacity is 10. The old block is freed without touching reference counts, so `s`
    // must be exclusive.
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
    // `size - 1` is the byte count without the NUL, so an end equal to it is allowed and means the
    // end of the text.
    if (last < first || last > as<StringObject>(s)->size - 1) {
        lean_internal_panic("String.Slice bounds exceed the string");
    }
    return std::string_view(string_data(s) + first, last - first);
}

}  // namespace vorpa::runtime

extern "C" vorpa_obj vorpa_mk_string_unchecked(const uint8_t* bytes, size_t size, size_t len) {
    vorpa_obj o = vorpa::runtime::alloc_string(bytes, size);
    vorpa::runtime::as<vorpa::runtime::StringObject>(o)->length = len;
    return o;
}

using namespace vorpa::runtime;

namespace {

constexpr uint64_t kStringHashSeed = 11;

size_t byte_size(vorpa_obj s) {
    return vorpa_string_byte_size(s);
}

std::string_view text_view(vorpa_obj s) {
    return std::string_view(string_data(s), byte_size(s));
}

// A String with the text of `s` (borrowed) and room for `capacity` bytes, NUL included.
vorpa_obj copy_string(vorpa_obj s, size_t capacity) {
    // This check keeps the header plus `capacity` from overflowing before the allocation.
    if (capacity > SIZE_MAX - sizeof(StringObject)) panic_integer_overflow();
    vorpa_obj copy = alloc_tagged_object(sizeof(StringObject) + capacity, ObjectTag::String);
    const auto* old = as<StringObject>(s);
    auto* fresh = as<StringObject>(copy);
    fresh->size = old->size;
    fresh->capacity = capacity;
    fresh->length = old->length;
    std::memcpy(string_data(copy), string_data(s), old->size);
    return copy;
}

// `s` (consumed) followed by `count` bytes of `chars` characters: in place when `s` is
// exclusive, else in a copy with room for twice the new size. The bytes may be those of `s`
// itself when it is shared.
vorpa_obj append_bytes(vorpa_obj s, const uint8_t* bytes, size_t count, size_t chars) {
    const size_t old_size = as<StringObject>(s)->size;
    const size_t new_size = checked_add(old_size, count);
    const bool exclusive = vorpa_is_exclusive(s);
    vorpa_obj r = s;
    // Both the exclusive and the copying branch leave room for `new_size`; a copy of "ab" (size 3)
    // given 2 more bytes gets capacity 10.
    if (VORPA_UNLIKELY(!exclusive || as<StringObject>(s)->capacity < new_size)) {
        r = exclusive ? string_ensure_capacity(s, count) : copy_string(s, checked_mul(new_size, 2));
    }
    // Writing at `old_size - 1` overwrites the old NUL, and the new one is placed after the
    // appended bytes.
    std::memcpy(string_data(r) + old_size - 1, bytes, count);
    string_data(r)[new_size - 1] = '\0';
    as<StringObject>(r)->size = new_size;
    as<StringObject>(r)->length += chars;
    // The shared original is released only after the copy, so bytes taken from `s` itself are
    // still readable during the memcpy.
    if (!exclusive) vorpa_dec_ref(s);
    return r;
}

}  // namespace

bool vorpa::runtime::string_char_at(vorpa_obj s, vorpa_obj pos, uint32_t& c) {
    // A non-scalar position cannot lie inside any string, so it reports no character.
    if (!vorpa_is_scalar(pos)) return false;
    const size_t p = vorpa_unbox(pos);
    const size_t size = byte_size(s);
    if (p >= size || !decode_utf8_strict(string_bytes(s), size, p).valid) return false;
    c = decode_utf8_at(string_bytes(s), size, p).value;
    return true;
}

namespace {

vorpa_obj mk_char_list(const std::vector<uint32_t>& chars) {
    vorpa_obj list = vorpa_box(0);
    // Walking the vector from the back and prepending each cell (tag 1, with `box(0)` as the empty
    // list) gives a list in the vector's order.
    for (size_t i = chars.size(); i > 0; --i) {
        vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
        vorpa_ctor_set(cell, 0, vorpa_box_uint32(chars[i - 1]));
        vorpa_ctor_set(cell, 1, list);
        list = cell;
    }
    return list;
}

uint8_t compare_bytes(std::string_view a, std::string_view b) {
    const int order = a.compare(b);
    // The result encodes the order as 0 for less, 1 for equal and 2 for greater.
    return order < 0 ? 0 : order == 0 ? 1 : 2;
}

}  // namespace

extern "C" vorpa_obj vorpa_lean_string_push(vorpa_obj a0, uint32_t a1) {
    char encoded[4];
    char* end = encoded;
    const size_t count = push_code_point(end, a1);
    return append_bytes(a0, reinterpret_cast<const uint8_t*>(encoded), count, 1);
}

extern "C" vorpa_obj vorpa_lean_string_append(vorpa_obj a0, vorpa_obj a1) {
    return append_bytes(a0, string_bytes(a1), byte_size(a1), as<StringObject>(a1)->length);
}

extern "C" uint8_t vorpa_lean_string_dec_lt(vorpa_obj a0, vorpa_obj a1) {
    // A comparison result of 0 means `a0` sorts strictly before `a1`.
    return compare_bytes(text_view(a0), text_view(a1)) == 0;
}

extern "C" uint8_t vorpa_lean_string_compare(vorpa_obj a0, vorpa_obj a1) {
    return compare_bytes(text_view(a0), text_view(a1));
}

extern "C" uint64_t vorpa_lean_string_hash(vorpa_obj a0) {
    return murmur_hash64a(string_bytes(a0), byte_size(a0), kStringHashSeed);
}

extern "C" vorpa_obj vorpa_lean_string_of_usize(size_t a0) {
    // Twenty-four bytes fit the twenty digits of the largest 64-bit value plus the NUL that
    // snprintf writes.
    char digits[24];
    const int count = std::snprintf(digits, sizeof(digits), "%zu", a0);
    return vorpa_mk_string_unchecked(reinterpret_cast<const uint8_t*>(digits),
                                     static_cast<size_t>(count), static_cast<size_t>(count));
}

// String.mk: a List Char, each character boxed as Lean boxes a UInt32 (in a heap box where the
// word has 32 bits).
extern "C" vorpa_obj vorpa_lean_string_mk(vorpa_obj a0) {
    std::string text;
    size_t length = 0;
    // The list is borrowed while it is walked and released afterwards, so each cell stays alive
    // until its character has been encoded.
    for (vorpa_obj cell = a0; !vorpa_is_scalar(cell); cell = vorpa_ctor_get(cell, 1)) {
        char encoded[4];
        char* end = encoded;
        push_code_point(end, vorpa_unbox_uint32(vorpa_ctor_get(cell, 0)));
        text.append(encoded, end);
        ++length;
    }
    vorpa_dec(a0);
    return vorpa_mk_string_unchecked(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                     length);
}

extern "C" vorpa_obj vorpa_lean_string_data(vorpa_obj a0) {
    std::vector<uint32_t> chars;
    const size_t size = byte_size(a0);
    for (size_t p = 0; p < size;)
        chars.push_back(next_char_at(string_bytes(a0), size, p));
    vorpa_dec(a0);
    return mk_char_list(chars);
}

extern "C" uint32_t vorpa_lean_string_utf8_get(vorpa_obj a0, vorpa_obj a1) {
    uint32_t c;
    return string_char_at(a0, a1, c) ? c : kDefaultChar;
}

extern "C" vorpa_obj vorpa_lean_string_utf8_get_opt(vorpa_obj a0, vorpa_obj a1) {
    uint32_t c;
    if (!string_char_at(a0, a1, c)) return vorpa_box(0);
    vorpa_obj some = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(some, 0, vorpa_box_uint32(c));
    return some;
}

extern "C" vorpa_obj vorpa_lean_string_utf8_next(vorpa_obj a0, vorpa_obj a1) {
    // A position too large to box becomes `a1 + 1` through Nat arithmetic.
    if (!vorpa_is_scalar(a1)) return vorpa_lean_nat_add(a1, vorpa_box(1));
    const size_t p = vorpa_unbox(a1);
    // Past the end the step is one byte; `p + 1` goes through the Nat constructor, which can hold
    // a value beyond the boxed range.
    if (p >= byte_size(a0)) return nat_object_from_u64(uint64_t{p} + 1);
    return vorpa_box(p + vorpa_utf8_sequence_length(string_bytes(a0)[p]));
}

extern "C" vorpa_obj vorpa_lean_string_utf8_prev(vorpa_obj a0, vorpa_obj a1) {
    if (!vorpa_is_scalar(a1)) return vorpa_box(0);
    size_t p = vorpa_unbox(a1);
    if (p == 0 || p > byte_size(a0)) return vorpa_box(0);
    // Stepping back skips continuation bytes: with a lead at 0 and continuations at 1 and 2, a
    // position of 3 moves to 2, then 1, and stops at 0.
    do {
        --p;
    } while (p > 0 && is_continuation_byte(string_bytes(a0)[p]));
    return vorpa_box(p);
}

extern "C" uint8_t vorpa_lean_string_is_valid_pos(vorpa_obj a0, vorpa_obj a1) {
    if (!vorpa_is_scalar(a1)) return 0;
    const size_t p = vorpa_unbox(a1);
    const size_t size = byte_size(a0);
    // The end position itself is valid even though it has no character.
    return p == size || (p < size && !is_continuation_byte(string_bytes(a0)[p]));
}

extern "C" vorpa_obj vorpa_lean_string_utf8_extract(vorpa_obj a0, vorpa_obj a1, vorpa_obj a2) {
    // With unboxed bounds the whole string is returned as a new reference.
    if (!vorpa_is_scalar(a1) || !vorpa_is_scalar(a2)) {
        vorpa_inc_ref(a0);
        return a0;
    }
    const size_t size = byte_size(a0);
    const uint8_t* bytes = string_bytes(a0);
    const size_t begin = vorpa_unbox(a1);
    size_t end = vorpa_unbox(a2);
    // An empty range, a begin at or past the end, or a begin inside a character all give the empty
    // string.
    if (begin >= end || begin >= size || is_continuation_byte(bytes[begin])) {
        return mk_empty_string();
    }
    // An end past the text or inside a character is moved to the end of the text.
    if (end > size || (end < size && is_continuation_byte(bytes[end]))) end = size;
    if (begin == 0 && end == size) {
        vorpa_inc_ref(a0);
        return a0;
    }
    return mk_string_object(bytes + begin, end - begin);
}

// No checks are made here: both positions must be scalar, in range and on character boundaries.
extern "C" vorpa_obj vorpa_lean_string_utf8_extract_fast(vorpa_obj a0, vorpa_obj a1, vorpa_obj a2) {
    const size_t begin = vorpa_unbox(a1);
    const size_t end = vorpa_unbox(a2);
    if (begin >= end) return mk_empty_string();
    return mk_string_object(string_bytes(a0) + begin, end - begin);
}

// Replaces the character at a valid position; any other position leaves the string as it is.
extern "C" vorpa_obj vorpa_lean_string_utf8_set(vorpa_obj a0, vorpa_obj a1, uint32_t a2) {
    if (!vorpa_is_scalar(a1)) return a0;
    const size_t p = vorpa_unbox(a1);
    const size_t size = byte_size(a0);
    if (p >= size) return a0;
    const Utf8Step old = decode_utf8_strict(string_bytes(a0), size, p);
    if (!old.valid) return a0;
    char encoded[4];
    char* encoded_end = encoded;
    const size_t count = push_code_point(encoded_end, a2);
    const size_t old_count = old.next - p;
    // Sizes count the NUL; replacing a 1-byte character with a 3-byte one in a 5-byte text gives 5
    // - 1 + 3 + 1 = 8.
    const size_t new_size = size - old_count + count + 1;  // with the NUL
    vorpa_obj r = a0;
    if (!vorpa_is_exclusive(a0) || as<StringObject>(a0)->capacity < new_size) {
        // The copy never shrinks below the old size, so the memmove below stays inside the buffer.
        r = copy_string(a0, std::max(new_size, as<StringObject>(a0)->size));
        vorpa_dec_ref(a0);
    }
    char* text = string_data(r);
    // Moving the tail first, NUL included, frees exactly `count` bytes at `p`; memmove allows the
    // overlapping ranges.
    std::memmove(text + p + count, text + p + old_count, size - old.next + 1);
    std::memcpy(text + p, encoded, count);
    as<StringObject>(r)->size = new_size;
    return r;
}

extern "C" uint8_t vorpa_lean_string_memcmp(vorpa_obj a0, vorpa_obj a1, vorpa_obj a2, vorpa_obj a3,
                                            vorpa_obj a4) {
    if (!vorpa_is_scalar(a2) || !vorpa_is_scalar(a3) || !vorpa_is_scalar(a4)) return 0;
    const size_t i = vorpa_unbox(a2);
    const size_t j = vorpa_unbox(a3);
    const size_t n = vorpa_unbox(a4);
    // Bounds are tested as `n > size - i` after `i <= size`, so a large `i + n` cannot overflow.
    if (i > byte_size(a0) || n > byte_size(a0) - i || j > byte_size(a1) || n > byte_size(a1) - j) {
        return 0;
    }
    return std::memcmp(string_bytes(a0) + i, string_bytes(a1) + j, n) == 0;
}

extern "C" vorpa_obj vorpa_lean_string_to_utf8(vorpa_obj a0) {
    return mk_byte_array(string_bytes(a0), byte_size(a0));
}

extern "C" vorpa_obj vorpa_lean_string_from_utf8_unchecked(vorpa_obj a0) {
    // The bytes are taken as UTF-8 without checking; the length is still counted from lead bytes.
    vorpa_obj s = mk_string_object(scalar_array_data(a0), as<ScalarArrayObject>(a0)->size);
    vorpa_dec(a0);
    return s;
}

extern "C" uint8_t vorpa_lean_string_validate_utf8(vorpa_obj a0) {
    // Only the validity flag is used; the count is dropped.
    return validate_utf8_count(scalar_array_data(a0), as<ScalarArrayObject>(a0)->size).valid;
}

extern "C" uint64_t vorpa_lean_slice_hash(vorpa_obj a0) {
    const std::string_view bytes = slice_bytes(a0);
    // The slice hashes with the string seed, so a slice and a string holding the same bytes get
    // the same hash.
    return murmur_hash64a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                          kStringHashSeed);
}

extern "C" uint8_t vorpa_lean_slice_dec_lt(vorpa_obj a0, vorpa_obj a1) {
    // Slices follow the same encoding as strings: 0 means `a0` sorts before `a1`.
    return compare_bytes(slice_bytes(a0), slice_bytes(a1)) == 0;
}

#pragma once

// Fixed-width scalars (Bool, the fixed-width numbers, the floats, Char) between runtime
// objects and their wire bytes. They need neither the type table nor a stack, and every
// scalar argument and result of an entry point passes here, so the reads and stores are
// inline: an entry point's scalar read is then a few loads with no call.

#include <cstddef>
#include <cstdint>

#include "runtime/core/thread_state.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/wire/codec_support.h"
#include "runtime/wire/reader.h"
#include "runtime/wire/type.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

inline bool is_fixed_scalar(TypeTag tag) {
    return tag >= TypeTag::Bool && tag <= TypeTag::Char;
}

// The bytes of a fixed-width scalar on the wire.
inline size_t fixed_scalar_width(TypeTag tag) {
    switch (tag) {
        case TypeTag::Bool:
        case TypeTag::UInt8:
        case TypeTag::Int8:
            return 1;
        case TypeTag::UInt16:
        case TypeTag::Int16:
            return 2;
        case TypeTag::UInt32:
        case TypeTag::Int32:
        case TypeTag::Char:
        case TypeTag::Float32:
            return 4;
        default:
            return 8;
    }
}

inline constexpr size_t kMaxFixedScalarBytes = 8;

// Whether a USize or ISize of 8 wire bytes fits a target whose words have `word_bits` bits.
inline bool word_fits(TypeTag tag, uint64_t bits, unsigned word_bits) {
    if (word_bits >= 64) return true;
    if (tag == TypeTag::USize) return bits >> word_bits == 0;
    const int64_t value = static_cast<int64_t>(bits);
    const int64_t limit = int64_t{1} << (word_bits - 1);
    return value >= -limit && value < limit;
}

// Constructor objects and boxed scalars made from wire bytes count as allocations of the
// calling thread.
inline vorpa_obj alloc_ctor(uint32_t tag, uint32_t objects, size_t scalar_bytes) {
    ++runtime::thread_state().heartbeats;
    return vorpa_alloc_ctor(tag, objects, scalar_bytes);
}

inline vorpa_obj box_u64(uint64_t bits) {
    vorpa_obj o = alloc_ctor(0, 0, sizeof(uint64_t));
    vorpa_ctor_set_uint64(o, 0, bits);
    return o;
}

inline vorpa_obj box_u32_bits(uint32_t bits) {
    vorpa_obj o = alloc_ctor(0, 0, sizeof(uint32_t));
    vorpa_ctor_set_uint32(o, 0, bits);
    return o;
}

inline vorpa_obj box_word(uint64_t bits) {
    vorpa_obj o = alloc_ctor(0, 0, sizeof(size_t));
    vorpa_ctor_set_usize(o, 0, static_cast<size_t>(bits));
    return o;
}

// A UInt32 as vorpa_box_uint32 makes it: in the pointer where it fits, else in a box.
inline vorpa_obj box_uint32(uint32_t value) {
    if constexpr (sizeof(void*) > sizeof(uint32_t)) {
        return vorpa_box(value);
    } else {
        return box_u32_bits(value);
    }
}

// Reads a scalar of `tag` into `dest` (a new reference) and advances past it. False, with
// nothing read, for a tag that is no fixed-width scalar and for a value decode_fixed_scalar
// (value_codec.h) refuses, which then says why.
inline bool read_fixed_scalar(TypeTag tag, WireReader& reader, vorpa_obj* dest) {
    // One switch, each case reading its own width.
    const uint8_t* at;
    switch (tag) {
        case TypeTag::Bool:
            if ((at = reader.peek(1)) == nullptr || at[0] > 1) return false;
            *dest = vorpa_box(at[0]);
            reader.skip(1);
            return true;
        case TypeTag::UInt8:
        case TypeTag::Int8:
            if ((at = reader.peek(1)) == nullptr) return false;
            *dest = vorpa_box(at[0]);
            reader.skip(1);
            return true;
        case TypeTag::UInt16:
        case TypeTag::Int16:
            if ((at = reader.peek(2)) == nullptr) return false;
            *dest = vorpa_box(load_little_endian<uint16_t>(at));
            reader.skip(2);
            return true;
        case TypeTag::UInt32:
        case TypeTag::Int32:
            if ((at = reader.peek(4)) == nullptr) return false;
            *dest = box_uint32(load_little_endian<uint32_t>(at));
            reader.skip(4);
            return true;
        case TypeTag::Char: {
            if ((at = reader.peek(4)) == nullptr) return false;
            const uint32_t code = load_little_endian<uint32_t>(at);
            if (!is_unicode_scalar(code)) return false;
            *dest = box_uint32(code);
            reader.skip(4);
            return true;
        }
        case TypeTag::Float32:
            if ((at = reader.peek(4)) == nullptr) return false;
            *dest = box_u32_bits(load_little_endian<uint32_t>(at));
            reader.skip(4);
            return true;
        case TypeTag::UInt64:
        case TypeTag::Int64:
        case TypeTag::Float:
            if ((at = reader.peek(8)) == nullptr) return false;
            *dest = box_u64(load_little_endian<uint64_t>(at));
            reader.skip(8);
            return true;
        case TypeTag::USize:
        case TypeTag::ISize: {
            if ((at = reader.peek(8)) == nullptr) return false;
            const uint64_t bits = load_little_endian<uint64_t>(at);
            if (!word_fits(tag, bits, sizeof(size_t) * 8)) return false;
            *dest = box_word(bits);
            reader.skip(8);
            return true;
        }
        default:
            return false;
    }
}

// Stores the wire bytes of `object` (borrowed), a scalar of the fixed-width scalar type
// `tag`, at `to`, which has room for kMaxFixedScalarBytes, and answers how many it stored.
inline size_t store_fixed_scalar(TypeTag tag, vorpa_obj object, uint8_t* to) {
    switch (tag) {
        case TypeTag::Bool:
        case TypeTag::UInt8:
        case TypeTag::Int8:
            to[0] = static_cast<uint8_t>(vorpa_unbox(object));
            return 1;
        case TypeTag::UInt16:
        case TypeTag::Int16:
            store_little_endian(to, static_cast<uint16_t>(vorpa_unbox(object)));
            return 2;
        case TypeTag::UInt32:
        case TypeTag::Int32:
        case TypeTag::Char:
            store_little_endian(to, vorpa_unbox_uint32(object));
            return 4;
        case TypeTag::UInt64:
        case TypeTag::Int64:
        case TypeTag::Float:
            store_little_endian(to, vorpa_ctor_get_uint64(object, 0));
            return 8;
        case TypeTag::USize:
            store_little_endian(to, static_cast<uint64_t>(vorpa_unbox_usize(object)));
            return 8;
        case TypeTag::ISize:
            store_little_endian(to, static_cast<uint64_t>(static_cast<int64_t>(
                                        static_cast<ptrdiff_t>(vorpa_unbox_usize(object)))));
            return 8;
        case TypeTag::Float32:
            store_little_endian(to, vorpa_ctor_get_uint32(object, 0));
            return 4;
        default:
            return 0;
    }
}

}  // namespace vorpa::wire

#pragma once

// Fixed-width scalars (Bool, the fixed-width numbers, the floats, Char) between runtime
// objects and their wire bytes. They need neither the type table nor a stack, and every
// scalar argument and result of an entry point passes here, so the reads and stores are
// inline: an entry point's scalar read is then a few loads with no call.

#include <cstddef>
#include <cstdint>

#include "runtime/core/alloc.h"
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

// Boxes of scalars that do not fit a pointer: constructors with no object field whose
// objects `Source::box(scalar_bytes)` gives, with a count of 1 or more.
template <class Source>
struct Boxes : Source {
    __attribute__((always_inline)) vorpa_obj u64(uint64_t bits) {
        vorpa_obj o = this->box(sizeof bits);
        vorpa_ctor_set_uint64(o, 0, bits);
        return o;
    }
    __attribute__((always_inline)) vorpa_obj u32_bits(uint32_t bits) {
        vorpa_obj o = this->box(sizeof bits);
        vorpa_ctor_set_uint32(o, 0, bits);
        return o;
    }
    __attribute__((always_inline)) vorpa_obj word(uint64_t bits) {
        vorpa_obj o = this->box(sizeof(size_t));
        vorpa_ctor_set_usize(o, 0, static_cast<size_t>(bits));
        return o;
    }
};

// New boxes, which count as allocations of the calling thread.
struct NewBox {
    static vorpa_obj box(size_t scalar_bytes) {
        ++runtime::thread_state().heartbeats;
        return runtime::alloc_object_with_header(sizeof(vorpa_object) + scalar_bytes, 0, 0);
    }
};
using NewBoxes = Boxes<NewBox>;

// A UInt32 as vorpa_box_uint32 makes it: in the pointer where it fits, else in a box.
template <class Boxes>
__attribute__((always_inline)) inline vorpa_obj box_uint32(uint32_t value, Boxes& boxes) {
    if constexpr (sizeof(void*) > sizeof(uint32_t)) {
        return vorpa_box(value);
    } else {
        return boxes.u32_bits(value);
    }
}

inline vorpa_obj box_uint32(uint32_t value) {
    NewBoxes boxes;
    return box_uint32(value, boxes);
}

// Reads a scalar of `tag` and advances past it, answering a reference, boxed by `boxes` where
// it does not fit a pointer. Null, with nothing read, for a tag that is no fixed-width scalar
// and for a value decode_fixed_scalar (value_codec.h) refuses, which then says why. Always
// inline: an entry point's scalar read is then a few loads with no call.
template <class Boxes>
__attribute__((always_inline)) inline vorpa_obj read_fixed_scalar(TypeTag tag, WireReader& reader,
                                                                  Boxes& boxes) {
    const uint8_t* at;
    switch (tag) {
        case TypeTag::Bool:
            if ((at = reader.peek(1)) == nullptr || at[0] > 1) return nullptr;
            reader.skip(1);
            return vorpa_box(at[0]);
        case TypeTag::UInt8:
        case TypeTag::Int8:
            if ((at = reader.peek(1)) == nullptr) return nullptr;
            reader.skip(1);
            return vorpa_box(at[0]);
        case TypeTag::UInt16:
        case TypeTag::Int16:
            if ((at = reader.peek(2)) == nullptr) return nullptr;
            reader.skip(2);
            return vorpa_box(load_little_endian<uint16_t>(at));
        case TypeTag::UInt32:
        case TypeTag::Int32:
            if ((at = reader.peek(4)) == nullptr) return nullptr;
            reader.skip(4);
            return box_uint32(load_little_endian<uint32_t>(at), boxes);
        case TypeTag::Char: {
            if ((at = reader.peek(4)) == nullptr) return nullptr;
            const uint32_t code = load_little_endian<uint32_t>(at);
            if (!is_unicode_scalar(code)) return nullptr;
            reader.skip(4);
            return box_uint32(code, boxes);
        }
        case TypeTag::Float32:
            if ((at = reader.peek(4)) == nullptr) return nullptr;
            reader.skip(4);
            return boxes.u32_bits(load_little_endian<uint32_t>(at));
        case TypeTag::UInt64:
        case TypeTag::Int64:
        case TypeTag::Float:
            if ((at = reader.peek(8)) == nullptr) return nullptr;
            reader.skip(8);
            return boxes.u64(load_little_endian<uint64_t>(at));
        case TypeTag::USize:
        case TypeTag::ISize: {
            if ((at = reader.peek(8)) == nullptr) return nullptr;
            const uint64_t bits = load_little_endian<uint64_t>(at);
            if (!word_fits(tag, bits, sizeof(size_t) * 8)) return nullptr;
            reader.skip(8);
            return boxes.word(bits);
        }
        default:
            return nullptr;
    }
}

// The same into `dest`: false when it read nothing.
inline bool read_fixed_scalar(TypeTag tag, WireReader& reader, vorpa_obj* dest) {
    NewBoxes boxes;
    vorpa_obj value = read_fixed_scalar(tag, reader, boxes);
    if (value == nullptr) return false;
    *dest = value;
    return true;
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

/*
 * Converts between wire bytes and runtime objects, guided by a type expression. `Decoder` and
 * `Encoder` each keep an explicit task stack instead of recursing into nested values. `value`
 * handles one node, continues in place for a single child (Option, the first part of Prod, Except,
 * a trivial structure), and pushes tasks for the remaining parts, so nesting in the data does not
 * deepen the C++ stack. Decoding allocates each composite before its parts, with every slot set to
 * box(0), so that `decode_value` can release a partly built value whole. Inductive types get their
 * instantiated field types from `DeclarationInstances`.
 */
#include "runtime/wire/value_codec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/thread_state.h"
#include "runtime/io/exports.h"
#include "runtime/values/array.h"
#include "runtime/values/bignum.h"
#include "runtime/values/nat_int.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"
#include "runtime/values/utf8.h"
#include "runtime/wire/codec_support.h"
#include "runtime/wire/declaration_instances.h"
#include "runtime/wire/handle_table.h"
#include "runtime/wire/host_function.h"

namespace vorpa::wire {
namespace {

using runtime::as;
using runtime::BigInt;
using runtime::BigSign;

// The offset of a scalar field for vorpa.h's accessors, which count from the first object
// field: the object and usize slots come first.
size_t scalar_offset(const Ctor& ctor, uint32_t offset) {
    // Example: a constructor with size 2 and usize 1, and a scalar at offset 4, gives (2 + 1) * 8
    // + 4 = 28 when a vorpa_obj is 8 bytes.
    return (size_t{ctor.size} + ctor.usize) * sizeof(vorpa_obj) + offset;
}

[[noreturn]] void panic_non_scalar_field() {
    runtime::lean_internal_panic("a scalar field of non-scalar representation");
}

// A magnitude's bytes as 64-bit digits with `sign`.
BigInt bigint_from_magnitude(const Magnitude& magnitude, BigSign sign) {
    // The magnitude's bytes are least significant first. Nine bytes make two 64-bit digits: the
    // first holds bytes 0 to 7, and the second holds byte 8 alone.
    const size_t count = (magnitude.size + 7) / 8;
    BigInt value = runtime::alloc_bigint(count);
    uint64_t* digits = runtime::bigint_digits(value);
    for (size_t i = 0; i < count; ++i) {
        uint64_t digit = 0;
        // The last digit may be partial. `end` stops at magnitude.size, so no byte past the
        // magnitude is read.
        const size_t end = i * 8 + 8 < magnitude.size ? i * 8 + 8 : magnitude.size;
        // Walking down from the digit's highest byte leaves bytes[i * 8] as the lowest eight bits.
        for (size_t b = end; b > i * 8; --b)
            digit = digit << 8 | magnitude.bytes[b - 1];
        digits[i] = digit;
    }
    runtime::finish_bigint(value, count, sign);
    return value;
}

// The magnitude as a u64 when it has at most 8 bytes.
uint64_t small_magnitude(const Magnitude& magnitude) {
    uint64_t value = 0;
    // Same byte order as `bigint_from_magnitude`. Callers pass at most 8 bytes, so no bit is
    // shifted out of the u64.
    for (size_t b = magnitude.size; b > 0; --b)
        value = value << 8 | magnitude.bytes[b - 1];
    return value;
}

vorpa_obj nat_from_magnitude(const Magnitude& magnitude) {
    // Up to eight bytes always fit a u64. For example, 9 bytes (a value of at least 2^64) take the
    // bignum path.
    if (magnitude.size <= 8) return runtime::nat_object_from_u64(small_magnitude(magnitude));
    return runtime::nat_object_from_biguint(bigint_from_magnitude(magnitude, BigSign::Positive));
}

vorpa_obj int_from_magnitude(const Magnitude& magnitude, bool negative) {
    // Magnitudes of at most four bytes fit an int64_t even after negation. They still become
    // scalars only inside kMinIntScalar..kMaxIntScalar; anything larger takes the bignum path.
    if (magnitude.size <= 4) {
        const int64_t value = static_cast<int64_t>(small_magnitude(magnitude));
        const int64_t signed_value = negative ? -value : value;
        if (signed_value >= runtime::kMinIntScalar && signed_value <= runtime::kMaxIntScalar) {
            return runtime::int_scalar(static_cast<int32_t>(signed_value));
        }
    }
    return runtime::int_object_from_bigint(
        bigint_from_magnitude(magnitude, negative ? BigSign::Negative : BigSign::Positive));
}

}  // namespace

namespace {

// Why read_fixed_scalar read nothing.
WireError fixed_scalar_refusal(TypeTag tag, WireReader& reader) {
    // Reads the bytes a second time just to name the reason for the refusal. The default case
    // panics because the other fixed-width tags are not expected to be refused.
    Result<const uint8_t*> bytes = reader.read_bytes(fixed_scalar_width(tag));
    if (!bytes) return bytes.take_error();
    switch (tag) {
        case TypeTag::Bool:
            return WireError{"invalid Bool " + std::to_string((*bytes)[0])};
        case TypeTag::Char:
            return check_unicode_scalar(load_little_endian<uint32_t>(*bytes)).take_error();
        case TypeTag::USize:
        case TypeTag::ISize:
            // The word size is taken from size_t, so for example a value above 2^32 - 1 is refused
            // as a USize on a 32-bit target.
            return check_word_fits(tag, load_little_endian<uint64_t>(*bytes), sizeof(size_t) * 8)
                .take_error();
        default:
            runtime::lean_internal_panic("a fixed-width scalar refused for no reason");
    }
}

}  // namespace

Result<void> decode_fixed_scalar(TypeTag tag, WireReader& reader, vorpa_obj* dest) {
    // Calling this with a tag that is not fixed-width is a caller error, and it panics rather than
    // returning an error.
    if (!is_fixed_scalar(tag)) runtime::lean_internal_panic("not a fixed-width scalar type");
    if (read_fixed_scalar(tag, reader, dest)) return {};
    return fixed_scalar_refusal(tag, reader);
}

namespace {

// ----- Decoding -----

// The room a decoded array gets beyond its elements, so that Lean code that pushes onto the
// array it was given does not copy it first: a sixteenth of its length, at most 4 KiB of
// elements. Short arrays get none, since copying them costs little.
size_t room_to_grow(size_t count, size_t element_size) {
    // Example: 1000 bytes get 62 more; 200000 bytes get min(12500, 4096) = 4096; 10 objects get 0.
    // For 8-byte elements the extra room is capped at 512.
    return std::min(count / 16, 4096 / element_size);
}

// Work of the decoder. Composite values are allocated first, placed at their destination
// with every slot box(0), and their parts decoded into the slots afterwards, so that on a
// failure releasing the outermost value frees everything made so far.
struct DecodeTask {
    // Value decodes one value into `dest`. ListRest makes the next list cell. ArrayRest fills the
    // next array item. CtorRest decodes the next constructor field.
    enum Kind : uint8_t { Value, ListRest, ArrayRest, CtorRest };
    Kind kind;
    uint32_t index;    // ArrayRest, CtorRest: the next item or field
    uint32_t count;    // ListRest: cells still to make; ArrayRest, CtorRest: how many
    const Type* type;  // Value: its type; ListRest, ArrayRest: the element type
    vorpa_obj* dest;   // Value: its place; ListRest: the tail slot of the last cell
    vorpa_obj object;  // ArrayRest: the array; CtorRest: the constructor object
    const Ctor* ctor;  // CtorRest
    const std::vector<Type>* field_types;  // CtorRest
};

class Decoder {
  public:
    // `consume` selects between `take_handle` and `handle_object` for every handle that is read.
    Decoder(const TypeTable& types, WireReader& reader, bool consume)
        : types_(types), reader_(reader), consume_(consume), instances_(types) {}

    // Decodes a value of `type` into *dest (box(0) until then); on a failure *dest holds
    // what was built so far, for the caller to release.
    Result<void> run(const Type& type, vorpa_obj* dest) {
        *dest = vorpa_box(0);
        // Only tasks above `base` are drained. This lets `ctor_field` call `run` again for a
        // scalar field while the outer tasks stay pending beneath it.
        const size_t base = tasks_.size();
        Result<void> first = value(type, dest);
        if (!first) return first;
        // The stack is last-in first-out, so tasks are pushed in reverse wire order. Whatever is
        // on top is always the next item in the byte stream.
        while (tasks_.size() > base) {
            const DecodeTask task = tasks_.back();
            tasks_.pop_back();
            Result<void> done = resume(task);
            if (!done) return done;
        }
        return {};
    }

  private:
    void push(const DecodeTask& task) { tasks_.push_back(task); }

    void push_value(const Type& type, vorpa_obj* dest) {
        push(DecodeTask{DecodeTask::Value, 0, 0, &type, dest, nullptr, nullptr, nullptr});
    }

    Result<void> resume(const DecodeTask& task) {
        switch (task.kind) {
            case DecodeTask::Value:
                return value(*task.type, task.dest);
            case DecodeTask::ListRest: {
                // The cell (tag 1, two slots) is linked into `dest` before anything is decoded
                // into it, so a failure leaves a list that can be released.
                vorpa_obj cell = alloc_ctor(1, 2, 0);
                vorpa_ctor_set(cell, 0, vorpa_box(0));
                vorpa_ctor_set(cell, 1, vorpa_box(0));
                *task.dest = cell;
                // A later cell goes into this cell's tail slot. The last cell keeps box(0) as its
                // tail, which is the empty list.
                if (task.count > 1) {
                    DecodeTask rest = task;
                    rest.count = task.count - 1;
                    rest.dest = vorpa_ctor_obj_cptr(cell) + 1;
                    push(rest);
                }
                // Pushed after the rest, so the head is decoded before the next cell, which
                // matches the wire order head, head, ...
                push_value(*task.type, vorpa_ctor_obj_cptr(cell));
                return {};
            }
            case DecodeTask::ArrayRest: {
                // Item `index` is pushed after the task for the following items, so items are
                // decoded in increasing order.
                if (task.index + 1 < task.count) {
                    DecodeTask rest = task;
                    rest.index = task.index + 1;
                    push(rest);
                }
                push_value(*task.type, runtime::array_data(task.object) + task.index);
                return {};
            }
            case DecodeTask::CtorRest:
                return ctor_field(task);
        }
        runtime::lean_internal_panic_unreachable();
    }

    Result<void> ctor_field(const DecodeTask& task) {
        // Re-queues the next field before handling this one, so the fields follow the
        // constructor's field order on the wire.
        if (task.index + 1 < task.count) {
            DecodeTask rest = task;
            rest.index = task.index + 1;
            push(rest);
        }
        const Ctor& ctor = *task.ctor;
        const Field& field = ctor.fields[task.index];
        const Type& type = (*task.field_types)[task.index];
        vorpa_obj o = task.object;
        // Object fields go into their slot through the task stack, like any other value.
        if (field.kind.code == FieldKindCode::Object) {
            push_value(type, vorpa_ctor_obj_cptr(o) + field.kind.index);
            return {};
        }
        if (field.kind.code == FieldKindCode::Scalar &&
            (field.kind.repr == Repr::USize || field.kind.repr == Repr::Object)) {
            panic_non_scalar_field();
        }
        // A stand-alone value of the field's type (no deeper than a trivial structure over a
        // scalar), whose bits go into the slot or the scalar area.
        vorpa_obj v;
        // A Usize or Scalar field is decoded as a stand-alone value of the field's type (for
        // example a boxed UInt8, or a ctor holding 8 bytes for Float). Its bits are then copied
        // into the slot.
        Result<void> decoded = run(type, &v);
        if (!decoded) {
            // `v` has not been stored in the object yet, so it must be released here; the outer
            // value only holds box(0) at that place.
            vorpa_dec(v);
            return decoded;
        }
        if (field.kind.code == FieldKindCode::Usize) {
            // The usize index counts from the first field slot, which validation guarantees is at
            // least `size`.
            vorpa_ctor_set_usize(o, field.kind.index, vorpa_unbox_usize(v));
        } else {
            const size_t at = scalar_offset(ctor, field.kind.index);
            switch (field.kind.repr) {
                case Repr::Float:
                case Repr::UInt64:
                    // Float and UInt64 stand-alone values keep their 8 bytes at offset 0 of a
                    // constructor, and the bits are copied unchanged, so a Float keeps its exact
                    // bit pattern.
                    vorpa_ctor_set_uint64(o, at, vorpa_ctor_get_uint64(v, 0));
                    break;
                case Repr::Float32:
                    vorpa_ctor_set_uint32(o, at, vorpa_ctor_get_uint32(v, 0));
                    break;
                case Repr::UInt8:
                    // UInt8 and UInt16 stand-alone values are boxed scalars, narrowed to the field
                    // width before they are stored.
                    vorpa_ctor_set_uint8(o, at, static_cast<uint8_t>(vorpa_unbox(v)));
                    break;
                case Repr::UInt16:
                    vorpa_ctor_set_uint16(o, at, static_cast<uint16_t>(vorpa_unbox(v)));
                    break;
                case Repr::UInt32:
                    vorpa_ctor_set_uint32(o, at, vorpa_unbox_uint32(v));
                    break;
                case Repr::USize:
                case Repr::Object:
                    panic_non_scalar_field();
            }
        }
        vorpa_dec(v);
        return {};
    }

    Result<vorpa_obj> handle() {
        // A handle is a u64 id. With `consume_` the id is taken; otherwise it is looked up with
        // `handle_object`.
        Result<uint64_t> id = reader_.read_u64();
        if (!id) return id.take_error();
        return consume_ ? take_handle(*id) : handle_object(*id);
    }

    // Decodes the value, or allocates it and schedules its parts.
    Result<void> value(const Type& root, vorpa_obj* dest) {
        // `type` and `dest` are moved to the single child in place of a recursive call. Each
        // `continue` decodes the next node into the slot just allocated.
        const Type* type = &root;
        for (;;) {
            switch (type->tag) {
                case TypeTag::Nat: {
                    Result<Magnitude> magnitude = read_magnitude(reader_);
                    if (!magnitude) return magnitude.take_error();
                    *dest = nat_from_magnitude(*magnitude);
                    return {};
                }
                case TypeTag::Int: {
                    Result<uint8_t> sign = reader_.read_u8();
                    if (!sign) return sign.take_error();
                    Result<Magnitude> magnitude = read_magnitude(reader_);
                    if (!magnitude) return magnitude.take_error();
                    // The sign is read before the magnitude but checked after it. A sign of 1 with
                    // an empty magnitude is refused, so zero has exactly one encoding, the one
                    // `Encoder` writes with sign 0.
                    if (*sign > 1) return WireError{"invalid Int sign " + std::to_string(*sign)};
                    if (*sign == 1 && magnitude->size == 0) {
                        return WireError{"negative zero is not a canonical Int"};
                    }
                    *dest = int_from_magnitude(*magnitude, *sign == 1);
                    return {};
                }
                case TypeTag::Bool:
                case TypeTag::UInt8:
                case TypeTag::Int8:
                case TypeTag::UInt16:
                case TypeTag::Int16:
                case TypeTag::UInt32:
                case TypeTag::Int32:
                case TypeTag::Char:
                case TypeTag::UInt64:
                case TypeTag::Int64:
                case TypeTag::Float:
                case TypeTag::USize:
                case TypeTag::ISize:
                case TypeTag::Float32:
                    return decode_fixed_scalar(type->tag, reader_, dest);
                case TypeTag::String: {
                    // `read_len` is given the fewest bytes each element takes on the wire, here 1
                    // per byte of text.
                    Result<uint32_t> size = reader_.read_len(1);
                    if (!size) return size.take_error();
                    Result<const uint8_t*> bytes = reader_.read_bytes(*size);
                    if (!bytes) return bytes.take_error();
                    // The UTF-8 check also counts characters, so the string is then built without
                    // a second pass over the bytes.
                    const runtime::Utf8Count count = runtime::validate_utf8_count(*bytes, *size);
                    if (!count.valid) return WireError{"a String is not valid UTF-8"};
                    *dest = vorpa_mk_string_unchecked(*bytes, *size, count.characters);
                    return {};
                }
                case TypeTag::Unit:
                    *dest = vorpa_box(0);
                    return {};
                case TypeTag::ByteArray: {
                    Result<uint32_t> size = reader_.read_len(1);
                    if (!size) return size.take_error();
                    Result<const uint8_t*> bytes = reader_.read_bytes(*size);
                    if (!bytes) return bytes.take_error();
                    vorpa_obj a =
                        runtime::alloc_scalar_array(1, *size, *size + room_to_grow(*size, 1));
                    // A zero-length array skips memcpy, so no copy is made from a reader position
                    // with nothing left to read.
                    if (*size > 0) std::memcpy(runtime::scalar_array_data(a), *bytes, *size);
                    *dest = a;
                    return {};
                }
                case TypeTag::FloatArray: {
                    Result<uint32_t> size = reader_.read_len(8);
                    if (!size) return size.take_error();
                    // The byte count is computed in size_t, so a count near 2^32 elements cannot
                    // overflow 32 bits when multiplied by 8.
                    Result<const uint8_t*> bytes = reader_.read_bytes(size_t{*size} * 8);
                    if (!bytes) return bytes.take_error();
                    vorpa_obj a =
                        runtime::alloc_scalar_array(8, *size, *size + room_to_grow(*size, 8));
                    copy_little_endian_u64(runtime::scalar_array_data(a), *bytes, *size);
                    *dest = a;
                    return {};
                }
                case TypeTag::Option: {
                    Result<uint8_t> tag = reader_.read_u8();
                    if (!tag) return tag.take_error();
                    if (*tag > 1) return WireError{"invalid Option tag " + std::to_string(*tag)};
                    // Tag 0 (none) is the scalar box(0). Tag 1 allocates a one-slot constructor
                    // with tag 1 and decodes the element into that slot.
                    if (*tag == 0) {
                        *dest = vorpa_box(0);
                        return {};
                    }
                    vorpa_obj some = alloc_ctor(1, 1, 0);
                    vorpa_ctor_set(some, 0, vorpa_box(0));
                    *dest = some;
                    dest = vorpa_ctor_obj_cptr(some);
                    type = &type->element();
                    continue;
                }
                case TypeTag::List: {
                    // The length check uses the element's minimum wire size. For an element that
                    // may take no bytes (such as Unit) that minimum comes from `instances_`.
                    Result<uint32_t> count =
                        reader_.read_len(instances_.min_wire_size(type->element()));
                    if (!count) return count.take_error();
                    *dest = vorpa_box(0);
                    if (*count > 0) {
                        push(DecodeTask{DecodeTask::ListRest, 0, *count, &type->element(), dest,
                                        nullptr, nullptr, nullptr});
                    }
                    return {};
                }
                case TypeTag::Array: {
                    Result<uint32_t> count =
                        reader_.read_len(instances_.min_wire_size(type->element()));
                    if (!count) return count.take_error();
                    vorpa_obj a = runtime::alloc_array(
                        *count, *count + room_to_grow(*count, sizeof(vorpa_obj)));
                    vorpa_obj* items = runtime::array_data(a);
                    // Every item is set to box(0) before any is decoded, so releasing a
                    // half-filled array never reads garbage.
                    for (uint32_t i = 0; i < *count; ++i)
                        items[i] = vorpa_box(0);
                    *dest = a;
                    if (*count > 0) {
                        push(DecodeTask{DecodeTask::ArrayRest, 0, *count, &type->element(), nullptr,
                                        a, nullptr, nullptr});
                    }
                    return {};
                }
                case TypeTag::Prod: {
                    // Pair with tag 0. The second part is pushed, then the loop continues with the
                    // first, so the first part's bytes are read before the second's.
                    vorpa_obj pair = alloc_ctor(0, 2, 0);
                    vorpa_ctor_set(pair, 0, vorpa_box(0));
                    vorpa_ctor_set(pair, 1, vorpa_box(0));
                    *dest = pair;
                    push_value(type->second(), vorpa_ctor_obj_cptr(pair) + 1);
                    dest = vorpa_ctor_obj_cptr(pair);
                    type = &type->first();
                    continue;
                }
                case TypeTag::Except: {
                    Result<uint8_t> tag = reader_.read_u8();
                    if (!tag) return tag.take_error();
                    if (*tag > 1) return WireError{"invalid Except tag " + std::to_string(*tag)};
                    // The wire tag becomes the constructor tag, and it also chooses the branch: 0
                    // decodes the error type (first), 1 the value type (second).
                    vorpa_obj result = alloc_ctor(*tag, 1, 0);
                    vorpa_ctor_set(result, 0, vorpa_box(0));
                    *dest = result;
                    dest = vorpa_ctor_obj_cptr(result);
                    type = *tag == 0 ? &type->first() : &type->second();
                    continue;
                }
                case TypeTag::Function: {
                    Result<uint8_t> kind = reader_.read_u8();
                    if (!kind) return kind.take_error();
                    // Kind 0 is a handle to a closure that already exists. Kind 1 is a host
                    // callback id, which is wrapped together with the parameter types, the arity
                    // and the result type.
                    if (*kind == 0) return place(handle(), dest);
                    if (*kind != 1) {
                        return WireError{"invalid function kind " + std::to_string(*kind)};
                    }
                    Result<uint64_t> callback = reader_.read_u64();
                    if (!callback) return callback.take_error();
                    *dest = wrap_host_function(types_, *callback, type->parts.data(), type->arity(),
                                               type->result(), consume_);
                    return {};
                }
                case TypeTag::Param:
                    // A Param can only come from a type that was not instantiated. It is reported
                    // as a wire error rather than a panic.
                    return WireError{"an uninstantiated type parameter " +
                                     std::to_string(type->index)};
                case TypeTag::Opaque:
                    return place(handle(), dest);
                case TypeTag::Inductive: {
                    Result<const DeclarationInstance*> instance = instances_.get(*type, true);
                    if (!instance) return instance.take_error();
                    const TypeDecl& decl = *(*instance)->decl;
                    if (decl.opaque) return place(handle(), dest);
                    // A trivial structure has no wire form of its own: its one field's
                    // instantiated type is decoded in its place.
                    if (decl.trivial) {
                        type = &(*instance)->trivial_type;
                        continue;
                    }
                    Result<uint32_t> index = read_constructor_index(reader_, decl);
                    if (!index) return index.take_error();
                    const Ctor& ctor = decl.ctors[*index];
                    // A fieldless constructor is the boxed tag itself, which is why `largest_tag`
                    // allows tags beyond 243 for such constructors.
                    if (ctor.size == 0 && ctor.usize == 0 && ctor.ssize == 0) {
                        *dest = vorpa_box(ctor.tag);
                        return {};
                    }
                    // The scalar area is usize * sizeof(size_t) + ssize bytes. For example, usize
                    // 1 and ssize 4 give 12 bytes on a 64-bit target.
                    vorpa_obj o = alloc_ctor(ctor.tag, ctor.size,
                                             size_t{ctor.usize} * sizeof(size_t) + ctor.ssize);
                    for (uint32_t i = 0; i < ctor.size; ++i)
                        vorpa_ctor_set(o, i, vorpa_box(0));
                    *dest = o;
                    // The field types come from the instance, already instantiated for this
                    // constructor's index, so every field type is closed.
                    if (!ctor.fields.empty()) {
                        push(DecodeTask{DecodeTask::CtorRest, 0,
                                        static_cast<uint32_t>(ctor.fields.size()), nullptr, nullptr,
                                        o, &ctor, &(*instance)->field_types[*index]});
                    }
                    return {};
                }
            }
            // Reached only for a tag byte outside the enumeration, since each case in the switch
            // returns or continues.
            return WireError{"unknown type tag " + std::to_string(static_cast<int>(type->tag))};
        }
    }

    static Result<void> place(Result<vorpa_obj> object, vorpa_obj* dest) {
        if (!object) return object.take_error();
        *dest = *object;
        return {};
    }

    static void copy_little_endian_u64(uint8_t* to, const uint8_t* from, size_t count) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // On a little-endian host the wire bytes are already in memory order. Otherwise each group
        // of 8 bytes is rebuilt least significant byte first.
        if (count > 0) std::memcpy(to, from, count * 8);
#else
        for (size_t i = 0; i < count; ++i) {
            uint64_t v = 0;
            for (int b = 7; b >= 0; --b)
                v = v << 8 | from[i * 8 + b];
            std::memcpy(to + i * 8, &v, 8);
        }
#endif
    }

    const TypeTable& types_;
    WireReader& reader_;
    bool consume_;
    DeclarationInstances instances_;
    std::vector<DecodeTask> tasks_;
};

}  // namespace

// ----- Encoding -----

void encode_fixed_scalar(TypeTag tag, vorpa_obj o, Bytes& out) {
    uint8_t bytes[kMaxFixedScalarBytes];
    // `store_fixed_scalar` returns 0 for a tag that is not fixed-width, which is a caller error.
    const size_t size = store_fixed_scalar(tag, o, bytes);
    if (size == 0) runtime::lean_internal_panic("not a fixed-width scalar type");
    out.insert(out.end(), bytes, bytes + size);
}

namespace {

struct EncodeTask {
    // Value encodes one object. ListRest encodes the head of a cell. ArrayRest encodes the item at
    // `position`. CtorRest encodes the field at `index`.
    enum Kind : uint8_t { Value, ListRest, ArrayRest, CtorRest };
    Kind kind;
    uint32_t index;    // CtorRest: the next field
    size_t position;   // ArrayRest: the next item
    const Type* type;  // Value: its type; ListRest, ArrayRest: the element type
    vorpa_obj object;  // Value: the value; ListRest: the next cell; ArrayRest, CtorRest: the owner
    const Ctor* ctor;  // CtorRest
    const std::vector<Type>* field_types;  // CtorRest
};

class Encoder {
  public:
    Encoder(const TypeTable& types, Bytes& out) : out_(out), instances_(types) {}
    // When writing to an Encoding, bytes go into its buffer and `lending_` allows runs of string
    // and array bytes to be lent instead of copied.
    Encoder(const TypeTable& types, Encoding& out)
        : out_(out.bytes()), lending_(&out), instances_(types) {}

    void run(const Type& type, vorpa_obj object) {
        // As in `Decoder::run`, only tasks above `base` are drained, so `ctor_field` can encode a
        // scalar field with a nested call.
        const size_t base = tasks_.size();
        value(type, object);
        while (tasks_.size() > base) {
            const EncodeTask task = tasks_.back();
            tasks_.pop_back();
            resume(task);
        }
    }

  private:
    void push(const EncodeTask& task) { tasks_.push_back(task); }

    void push_value(const Type& type, vorpa_obj object) {
        push(EncodeTask{EncodeTask::Value, 0, 0, &type, object, nullptr, nullptr});
    }

    void resume(const EncodeTask& task) {
        switch (task.kind) {
            case EncodeTask::Value:
                value(*task.type, task.object);
                return;
            case EncodeTask::ListRest: {
                vorpa_obj tail = vorpa_ctor_get(task.object, 1);
                // A scalar tail is the empty list, so no further task is pushed after the last
                // cell.
                if (!vorpa_is_scalar(tail)) {
                    EncodeTask rest = task;
                    rest.object = tail;
                    push(rest);
                }
                push_value(*task.type, vorpa_ctor_get(task.object, 0));
                return;
            }
            case EncodeTask::ArrayRest: {
                // Only items before the array's size are scheduled, one task per item, pushed in
                // reverse so they are written in increasing order.
                if (task.position + 1 < runtime::as<runtime::ArrayObject>(task.object)->size) {
                    EncodeTask rest = task;
                    rest.position = task.position + 1;
                    push(rest);
                }
                push_value(*task.type, runtime::array_data(task.object)[task.position]);
                return;
            }
            case EncodeTask::CtorRest:
                ctor_field(task);
                return;
        }
    }

    void ctor_field(const EncodeTask& task) {
        const Ctor& ctor = *task.ctor;
        if (task.index + 1 < ctor.fields.size()) {
            EncodeTask rest = task;
            rest.index = task.index + 1;
            push(rest);
        }
        const Field& field = ctor.fields[task.index];
        const Type& type = (*task.field_types)[task.index];
        vorpa_obj o = task.object;
        if (field.kind.code == FieldKindCode::Object) {
            push_value(type, vorpa_ctor_get(o, field.kind.index));
            return;
        }
        vorpa_obj standalone = vorpa_box(0);
        if (field.kind.code == FieldKindCode::Usize) {
            standalone = NewBoxes{}.word(vorpa_ctor_get_usize(o, field.kind.index));
        } else {
            const size_t at = scalar_offset(ctor, field.kind.index);
            switch (field.kind.repr) {
                case Repr::Float:
                case Repr::UInt64:
                    // When the field's type is itself Float, UInt64 or Int64, its 8 bytes are
                    // written directly. Any other type here, such as a trivial structure over
                    // UInt64, is boxed first and encoded through `run`, so the type's own path is
                    // used.
                    if (type.tag == TypeTag::Float || type.tag == TypeTag::UInt64 ||
                        type.tag == TypeTag::Int64) {
                        write_u64(out_, vorpa_ctor_get_uint64(o, at));
                        return;
                    }
                    standalone = NewBoxes{}.u64(vorpa_ctor_get_uint64(o, at));
                    break;
                case Repr::Float32:
                    // Same direct path for a Float32 field; any other type goes through a boxed
                    // stand-alone value.
                    if (type.tag == TypeTag::Float32) {
                        write_u32(out_, vorpa_ctor_get_uint32(o, at));
                        return;
                    }
                    standalone = NewBoxes{}.u32_bits(vorpa_ctor_get_uint32(o, at));
                    break;
                case Repr::UInt8:
                    standalone = vorpa_box(vorpa_ctor_get_uint8(o, at));
                    break;
                case Repr::UInt16:
                    standalone = vorpa_box(vorpa_ctor_get_uint16(o, at));
                    break;
                case Repr::UInt32:
                    standalone = box_uint32(vorpa_ctor_get_uint32(o, at));
                    break;
                case Repr::USize:
                case Repr::Object:
                    panic_non_scalar_field();
            }
        }
        // A nested `run` encodes the stand-alone value before the next field is resumed; the box
        // is then released, since nothing keeps it.
        run(type, standalone);
        vorpa_dec(standalone);
    }

    void handle(vorpa_obj object) {
        // The reference count is increased because the registered handle keeps its own reference
        // while the caller keeps the one it lent.
        vorpa_inc(object);
        write_u64(out_, register_handle(object));
    }

    void value(const Type& root, vorpa_obj o) {
        const Type* type = &root;
        for (;;) {
            switch (type->tag) {
                case TypeTag::Nat:
                    // A scalar Nat is written as a one-digit magnitude, and a bignum as its
                    // digits; both go through `write_magnitude`.
                    if (vorpa_is_scalar(o)) {
                        const uint64_t v = vorpa_unbox(o);
                        write_magnitude(out_, &v, 1);
                    } else {
                        const BigInt& big = runtime::bignum_value(o);
                        write_magnitude(out_, runtime::bigint_digits(big), big.size);
                    }
                    return;
                case TypeTag::Int:
                    if (vorpa_is_scalar(o)) {
                        const int64_t v = runtime::int_scalar_value(o);
                        const uint64_t magnitude = static_cast<uint64_t>(v < 0 ? -v : v);
                        // The sign byte is 1 only for negative values, so zero is written with
                        // sign 0, the one form the decoder accepts.
                        write_u8(out_, v < 0 ? 1 : 0);
                        write_magnitude(out_, &magnitude, 1);
                    } else {
                        const BigInt& big = runtime::bignum_value(o);
                        write_u8(out_, big.sign == BigSign::Negative ? 1 : 0);
                        write_magnitude(out_, runtime::bigint_digits(big), big.size);
                    }
                    return;
                case TypeTag::Bool:
                case TypeTag::UInt8:
                case TypeTag::Int8:
                case TypeTag::UInt16:
                case TypeTag::Int16:
                case TypeTag::UInt32:
                case TypeTag::Int32:
                case TypeTag::Char:
                case TypeTag::UInt64:
                case TypeTag::Int64:
                case TypeTag::Float:
                case TypeTag::USize:
                case TypeTag::ISize:
                case TypeTag::Float32:
                    encode_fixed_scalar(type->tag, o, out_);
                    return;
                case TypeTag::String: {
                    // The stored size counts one byte past the text, and that byte is not sent.
                    const size_t size = as<runtime::StringObject>(o)->size - 1;
                    write_length(out_, size);
                    write_run(o, reinterpret_cast<const uint8_t*>(runtime::string_data(o)), size);
                    return;
                }
                case TypeTag::Unit:
                    return;
                case TypeTag::ByteArray:
                case TypeTag::FloatArray: {
                    const size_t size = as<runtime::ScalarArrayObject>(o)->size;
                    write_length(out_, size);
                    // The element width is 1 for ByteArray and 8 for FloatArray, which matches the
                    // widths the decoder reads back.
                    write_little_endian(o, runtime::scalar_array_data(o), size,
                                        type->tag == TypeTag::ByteArray ? 1 : 8);
                    return;
                }
                case TypeTag::Option:
                    // None is a scalar and is written as tag 0. Some writes tag 1 and continues
                    // with the element in place.
                    if (vorpa_is_scalar(o)) {
                        write_u8(out_, 0);
                        return;
                    }
                    write_u8(out_, 1);
                    o = vorpa_ctor_get(o, 0);
                    type = &type->element();
                    continue;
                case TypeTag::List: {
                    size_t count = 0;
                    // The cells are counted first because the length comes before the elements on
                    // the wire. The list is therefore walked twice.
                    for (vorpa_obj cell = o; !vorpa_is_scalar(cell); cell = vorpa_ctor_get(cell, 1))
                        ++count;
                    write_length(out_, count);
                    if (count > 0) {
                        push(EncodeTask{EncodeTask::ListRest, 0, 0, &type->element(), o, nullptr,
                                        nullptr});
                    }
                    return;
                }
                case TypeTag::Array: {
                    const size_t size = as<runtime::ArrayObject>(o)->size;
                    write_length(out_, size);
                    if (size > 0) {
                        push(EncodeTask{EncodeTask::ArrayRest, 0, 0, &type->element(), o, nullptr,
                                        nullptr});
                    }
                    return;
                }
                case TypeTag::Prod:
                    // The second part is pushed and the loop continues with the first, so the
                    // first part is written first.
                    push_value(type->second(), vorpa_ctor_get(o, 1));
                    o = vorpa_ctor_get(o, 0);
                    type = &type->first();
                    continue;
                case TypeTag::Except: {
                    const uint8_t tag = vorpa_ptr_tag(o);
                    // Only tags 0 and 1 are Except constructors. Any other tag panics, since
                    // encoding has no error path.
                    if (tag > 1)
                        runtime::lean_internal_panic(
                            ("invalid Except constructor tag " + std::to_string(tag)).c_str());
                    write_u8(out_, tag);
                    o = vorpa_ctor_get(o, 0);
                    type = tag == 0 ? &type->first() : &type->second();
                    continue;
                }
                case TypeTag::Function:
                    // A Lean closure always leaves as a handle.
                    write_u8(out_, 0);
                    // A Lean closure is always written as function kind 0 followed by a handle.
                    handle(o);
                    return;
                case TypeTag::Opaque:
                    handle(o);
                    return;
                case TypeTag::Param:
                    runtime::lean_internal_panic(
                        ("encoding an uninstantiated type parameter " + std::to_string(type->index))
                            .c_str());
                case TypeTag::Inductive: {
                    Result<const DeclarationInstance*> instance = instances_.get(*type, false);
                    // Encoding cannot report errors, so a declaration instance that cannot be made
                    // panics here.
                    if (!instance) runtime::lean_internal_panic((instance.error().message).c_str());
                    const TypeDecl& decl = *(*instance)->decl;
                    if (decl.opaque) {
                        handle(o);
                        return;
                    }
                    if (decl.trivial) {
                        type = &(*instance)->trivial_type;
                        continue;
                    }
                    // The wire carries the constructor's position in the declaration, not its
                    // runtime tag, so the tag is searched for among the constructors. An unknown
                    // tag panics.
                    const uint32_t tag = vorpa_obj_tag(o);
                    size_t index = 0;
                    while (index < decl.ctors.size() && decl.ctors[index].tag != tag)
                        ++index;
                    if (index == decl.ctors.size()) {
                        runtime::lean_internal_panic(
                            ("invalid constructor tag " + std::to_string(tag) + " for " + decl.name)
                                .c_str());
                    }
                    write_u32(out_, static_cast<uint32_t>(index));
                    const Ctor& ctor = decl.ctors[index];
                    if (!ctor.fields.empty()) {
                        push(EncodeTask{EncodeTask::CtorRest, 0, 0, nullptr, o, &ctor,
                                        &(*instance)->field_types[index]});
                    }
                    return;
                }
            }
            runtime::lean_internal_panic(
                ("unknown type tag " + std::to_string(static_cast<int>(type->tag))).c_str());
        }
    }

    // The bytes of `owner` (borrowed) at `data`: lent when the output is an Encoding.
    void write_run(vorpa_obj owner, const uint8_t* data, size_t size) {
        // An Encoding records the owner and the byte range instead of copying. A plain Bytes
        // output copies the bytes.
        if (lending_ != nullptr) {
            lending_->append_run(owner, data, size);
        } else {
            write_bytes(out_, data, size);
        }
    }

    // The elements of the scalar array `owner` (borrowed).
    void write_little_endian(vorpa_obj owner, const uint8_t* data, size_t count, size_t width) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // On a little-endian host the elements already have wire order and are lent as one run.
        // Otherwise each element's bytes are pushed in reverse.
        write_run(owner, data, count * width);
#else
        static_cast<void>(owner);
        for (size_t i = 0; i < count; ++i)
            for (size_t b = width; b > 0; --b)
                out_.push_back(data[i * width + b - 1]);
#endif
    }

    Bytes& out_;
    Encoding* lending_ = nullptr;
    DeclarationInstances instances_;
    std::vector<EncodeTask> tasks_;
};

}  // namespace

Result<vorpa_obj> decode_value(const TypeTable& types, const Type& type, WireReader& reader,
                               bool consume) {
    Decoder decoder(types, reader, consume);
    vorpa_obj result;
    // On failure, `result` holds whatever was built so far, always with box(0) in the unfilled
    // places, and is released whole here.
    Result<void> decoded = decoder.run(type, &result);
    if (!decoded) {
        vorpa_dec(result);
        return decoded.take_error();
    }
    return result;
}

void encode_value(const TypeTable& types, const Type& type, vorpa_obj object, Bytes& out) {
    Encoder(types, out).run(type, object);
}

void encode_value(const TypeTable& types, const Type& type, vorpa_obj object, Encoding& out) {
    // Unlike the Bytes overload, this one lends the bytes of strings and scalar arrays through the
    // Encoding instead of copying them.
    Encoder(types, out).run(type, object);
}

void encode_io_error(vorpa_obj error, Bytes& out) {
    const std::string text = runtime::io_error_to_string(error);
    // The error is written as a handle and its text. The reference count is increased because the
    // registered handle keeps its own reference to the error.
    vorpa_inc(error);
    write_u64(out, register_handle(error));
    write_length(out, text.size());
    write_bytes(out, text.data(), text.size());
}

Result<vorpa_obj> decode_io_error(WireReader& reader) {
    Result<uint64_t> id = reader.read_u64();
    if (!id) return id.take_error();
    Result<std::string> text = reader.read_string();
    if (!text) return text.take_error();
    // The text is always read, even when the id is used. Id 0 means there is no handle, and a user
    // error is built from the text through the mk_io_user_error export.
    if (*id != 0) return take_handle(*id);
    vorpa_obj message =
        runtime::mk_string_object(reinterpret_cast<const uint8_t*>(text->data()), text->size());
    return runtime::call_export(runtime::ExportSlot::mk_io_user_error, message);
}

Result<void> check_word_fits(TypeTag tag, uint64_t bits, unsigned word_bits) {
    if (word_fits(tag, bits, word_bits)) return {};
    if (tag == TypeTag::USize) {
        return WireError{std::to_string(bits) + " does not fit this target's USize"};
    }
    // For ISize the bits are printed as signed, so the message shows the negative value that did
    // not fit.
    return WireError{std::to_string(static_cast<int64_t>(bits)) +
                     " does not fit this target's ISize"};
}

}  // namespace vorpa::wire

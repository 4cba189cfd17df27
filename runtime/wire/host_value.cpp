/*
 * Converts between the tree of Value nodes and its wire bytes, checked against a Type, and gives
 * Value a deep copy, move, destruction and equality that never recurse. The decoder and the
 * encoder share one shape. The value or write step handles one node's header. A composite with
 * several parts has those parts pushed as a PendingParts entry. The run step then pops parts off
 * that stack, so parts are handled depth-first in wire order. Option, Except and trivial
 * inductives have one part, so they loop in place instead of being queued. Both sides resolve
 * Inductive types through DeclarationInstances built over the TypeTable. check_handle_type
 * compares a handle's recorded type expression and Lean types against the place it is passed to.
 */
#include "runtime/wire/host_value.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/wire/codec_support.h"
#include "runtime/wire/declaration_instances.h"
#include "runtime/wire/handle_places.h"

namespace vorpa::wire {
namespace {

// A copy of everything but the parts.
Value shell_of(const Value& value) {
    // Copies every scalar, text and float field but leaves parts empty, so the copy constructor
    // can fill parts one level at a time.
    Value shell;
    shell.kind = value.kind;
    shell.flag = value.flag;
    shell.bits = value.bits;
    shell.function = value.function;
    shell.bytes = value.bytes;
    shell.lean_types = value.lean_types;
    shell.floats = value.floats;
    return shell;
}

// memcmp compares bit patterns, so a NaN equals the same NaN bits while 0.0 and -0.0 differ. The
// empty test keeps memcmp away from the data pointers of empty vectors.
bool same_floats(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Compares one node and only its part count. operator== visits the parts itself, and equal counts
// let it index both part lists in step.
bool same_node(const Value& a, const Value& b) {
    return a.kind == b.kind && a.flag == b.flag && a.bits == b.bits && a.function == b.function &&
           a.bytes == b.bytes && a.lean_types == b.lean_types && same_floats(a.floats, b.floats) &&
           a.parts.size() == b.parts.size();
}

// Builds the mismatch message from the text forms of the value and the type.
WireError not_of_type(const Value& value, const Type& type) {
    return WireError{"a value " + value_text(value) + " is not of type " + type_text(type)};
}

// Writes a length prefix followed by the little-endian magnitude exactly as Value::bytes holds it.
void write_magnitude_bytes(Bytes& out, const std::string& magnitude) {
    write_length(out, magnitude.size());
    write_bytes(out, magnitude.data(), magnitude.size());
}

// The parts of one composite value still to be read or written, in order: all of one
// element type (List, Array), or each of its own type (Prod, Ctor fields).
template <class V>
struct PendingParts {
    // This points into a tree whose parts vector was sized before scheduling and is never resized
    // afterwards, so the pointer stays valid while the entry waits.
    V* owner;
    // Index of the next part to handle. The entry is popped once this reaches the owner's part
    // count.
    size_t next;
    const Type* element;             // null when `types` is used
    const std::vector<Type>* types;  // one per part
    // List and Array parts all share `element`; Prod and Ctor parts take their own types by
    // position.
    const Type& type_of(size_t i) const { return element != nullptr ? *element : (*types)[i]; }
};

// ----- Decoding -----

class HostValueDecoder {
  public:
    // Holds the reader by reference, so decoding advances the caller's reader.
    HostValueDecoder(const TypeTable& types, WireReader& reader)
        : reader_(reader), instances_(types) {}

    // After the root, the loop always serves the top entry. Each part's index, slot and type are
    // taken, and a finished entry is popped, before that part is decoded. Decoding may push the
    // part's own entry, which then sits on top, so the part's children are read before the owner's
    // next part. Example: List [[1,2],[3]] reads the outer count, the first inner count, 1, 2, the
    // second count, then 3.
    Result<void> run(const Type& type, Value& dest) {
        Result<void> first = value(type, dest);
        if (!first) return first;
        while (!pending_.empty()) {
            PendingParts<Value>& top = pending_.back();
            const size_t i = top.next++;
            Value& part = top.owner->parts[i];
            const Type& part_type = top.type_of(i);
            if (top.next == top.owner->parts.size()) pending_.pop_back();
            Result<void> done = value(part_type, part);
            if (!done) return done;
        }
        return {};
    }

  private:
    // Sizes `dest`'s parts and schedules them.
    void schedule(Value& dest, size_t count, const Type* element, const std::vector<Type>* types) {
        // Resizes before pushing, so the owner's part addresses are fixed. A count of zero
        // schedules nothing.
        dest.parts.resize(count);
        if (count > 0) pending_.push_back(PendingParts<Value>{&dest, 0, element, types});
    }

    // Records the type a handle was read as: its encoded expression, and the Lean types of its
    // handle places. check_handle_type compares these when the value is later written to another
    // place.
    static void hold_type(Value& dest, const Type& type) {
        Bytes expression;
        type.encode(expression);
        dest.bytes.assign(expression.begin(), expression.end());
        dest.lean_types = handle_lean_types(type);
    }

    // On a failed read the error passes through and dest is left as it was. Otherwise the value is
    // widened into bits without sign extension.
    template <class T>
    Result<void> fixed(Result<T> read, Value& dest, ValueKind kind) {
        if (!read) return read.take_error();
        dest.kind = kind;
        dest.bits = static_cast<uint64_t>(*read);
        return {};
    }

    // Copies the magnitude out of the reader's buffer into dest.bytes.
    Result<void> magnitude(Value& dest) {
        Result<Magnitude> read = read_magnitude(reader_);
        if (!read) return read.take_error();
        dest.bytes.assign(reinterpret_cast<const char*>(read->bytes), read->size);
        return {};
    }

    // Reads a value of `root` into `dest`, or its outermost node with its parts scheduled.
    Result<void> value(const Type& root, Value& root_dest) {
        const Type* type = &root;
        Value* dest = &root_dest;
        for (;;) {
            switch (type->tag) {
                case TypeTag::Nat:
                    dest->kind = ValueKind::Nat;
                    return magnitude(*dest);
                case TypeTag::Int: {
                    Result<uint8_t> sign = reader_.read_u8();
                    if (!sign) return sign.take_error();
                    dest->kind = ValueKind::Int;
                    Result<void> read = magnitude(*dest);
                    if (!read) return read;
                    // The sign byte is checked only after the magnitude is read. A sign of 1 with
                    // an empty magnitude is refused, so each Int has one encoding.
                    if (*sign > 1) return WireError{"invalid Int sign " + std::to_string(*sign)};
                    if (*sign == 1 && dest->bytes.empty()) {
                        return WireError{"negative zero is not a canonical Int"};
                    }
                    dest->flag = *sign == 1;
                    return {};
                }
                case TypeTag::Bool: {
                    Result<uint8_t> b = reader_.read_u8();
                    if (!b) return b.take_error();
                    // Any Bool byte other than 0 or 1 is refused rather than normalised.
                    if (*b > 1) return WireError{"invalid Bool " + std::to_string(*b)};
                    return fixed(std::move(b), *dest, ValueKind::Bool);
                }
                case TypeTag::UInt8:
                    return fixed(reader_.read_u8(), *dest, ValueKind::UInt8);
                case TypeTag::UInt16:
                    return fixed(reader_.read_u16(), *dest, ValueKind::UInt16);
                case TypeTag::UInt32:
                    return fixed(reader_.read_u32(), *dest, ValueKind::UInt32);
                case TypeTag::UInt64:
                    return fixed(reader_.read_u64(), *dest, ValueKind::UInt64);
                case TypeTag::USize:
                    return fixed(reader_.read_u64(), *dest, ValueKind::USize);
                // Signed integers are kept sign-extended to 64 bits.
                case TypeTag::Int8:
                    // Example: an Int8 byte 0xFF becomes int8_t -1, then int64_t -1, so bits holds
                    // 0xFFFFFFFFFFFFFFFF.
                    return signed_fixed<int8_t>(reader_.read_u8(), *dest, ValueKind::Int8);
                case TypeTag::Int16:
                    return signed_fixed<int16_t>(reader_.read_u16(), *dest, ValueKind::Int16);
                case TypeTag::Int32:
                    return signed_fixed<int32_t>(reader_.read_u32(), *dest, ValueKind::Int32);
                case TypeTag::Int64:
                    // Int64 and ISize already fill 64 bits, so no extension is needed.
                    return fixed(reader_.read_u64(), *dest, ValueKind::Int64);
                case TypeTag::ISize:
                    return fixed(reader_.read_u64(), *dest, ValueKind::ISize);
                // Float and Float32 are kept as raw bit patterns, not as converted numbers.
                case TypeTag::Float:
                    return fixed(reader_.read_u64(), *dest, ValueKind::Float);
                case TypeTag::Float32:
                    return fixed(reader_.read_u32(), *dest, ValueKind::Float32);
                case TypeTag::Char: {
                    Result<uint32_t> code = reader_.read_u32();
                    if (!code) return code.take_error();
                    // The code point must pass check_unicode_scalar before it is stored.
                    Result<void> scalar = check_unicode_scalar(*code);
                    if (!scalar) return scalar;
                    return fixed(std::move(code), *dest, ValueKind::Char);
                }
                case TypeTag::String: {
                    Result<std::string> text = reader_.read_string();
                    if (!text) return text.take_error();
                    dest->kind = ValueKind::String;
                    dest->bytes = std::move(*text);
                    return {};
                }
                case TypeTag::Unit:
                    dest->kind = ValueKind::Unit;
                    return {};
                case TypeTag::ByteArray: {
                    // Passes 1 as the bytes each entry takes, just as the List case passes its
                    // element's minimum wire size.
                    Result<uint32_t> size = reader_.read_len(1);
                    if (!size) return size.take_error();
                    Result<const uint8_t*> bytes = reader_.read_bytes(*size);
                    if (!bytes) return bytes.take_error();
                    dest->kind = ValueKind::ByteArray;
                    dest->bytes.assign(reinterpret_cast<const char*>(*bytes), *size);
                    return {};
                }
                case TypeTag::FloatArray: {
                    // Each entry takes 8 bytes on the wire.
                    Result<uint32_t> count = reader_.read_len(8);
                    if (!count) return count.take_error();
                    dest->kind = ValueKind::FloatArray;
                    dest->floats.reserve(*count);
                    for (uint32_t i = 0; i < *count; ++i)
                        dest->floats.push_back(*reader_.read_f64());
                    return {};
                }
                case TypeTag::Option: {
                    Result<uint8_t> tag = reader_.read_u8();
                    if (!tag) return tag.take_error();
                    if (*tag > 1) return WireError{"invalid Option tag " + std::to_string(*tag)};
                    dest->kind = ValueKind::Option;
                    // None keeps flag false and no parts, which is the shape well_formed expects
                    // for an absent Option.
                    if (*tag == 0) return {};
                    dest->flag = true;
                    // Some gets exactly one part, and decoding continues into it with the element
                    // type.
                    dest->parts.resize(1);
                    dest = &dest->parts[0];
                    type = &type->element();
                    continue;
                }
                case TypeTag::List:
                case TypeTag::Array: {
                    // The count is bounded using the element type's minimum wire size from the
                    // declaration instances.
                    Result<uint32_t> count =
                        reader_.read_len(instances_.min_wire_size(type->element()));
                    if (!count) return count.take_error();
                    dest->kind = type->tag == TypeTag::List ? ValueKind::List : ValueKind::Array;
                    schedule(*dest, *count, &type->element(), nullptr);
                    return {};
                }
                case TypeTag::Prod:
                    dest->kind = ValueKind::Prod;
                    // A Prod always has two parts, typed by the pair in type->parts.
                    schedule(*dest, 2, nullptr, &type->parts);
                    return {};
                case TypeTag::Except: {
                    Result<uint8_t> tag = reader_.read_u8();
                    if (!tag) return tag.take_error();
                    if (*tag > 1) return WireError{"invalid Except tag " + std::to_string(*tag)};
                    dest->kind = ValueKind::Except;
                    // Tag 1 sets flag (Ok) and continues with the second type; tag 0 continues
                    // with the first.
                    dest->flag = *tag == 1;
                    dest->parts.resize(1);
                    dest = &dest->parts[0];
                    type = *tag == 1 ? &type->second() : &type->first();
                    continue;
                }
                case TypeTag::Function: {
                    Result<uint8_t> kind = reader_.read_u8();
                    if (!kind) return kind.take_error();
                    if (*kind > 1) {
                        return WireError{"invalid function kind " + std::to_string(*kind)};
                    }
                    // Only a Lean closure records its type. A Host callback id keeps bytes empty,
                    // so check_handle_type lets it pass.
                    dest->function = *kind == 0 ? FunctionKind::Lean : FunctionKind::Host;
                    if (*kind == 0) hold_type(*dest, *type);
                    return fixed(reader_.read_u64(), *dest, ValueKind::Function);
                }
                case TypeTag::Opaque:
                    hold_type(*dest, *type);
                    return fixed(reader_.read_u64(), *dest, ValueKind::Opaque);
                case TypeTag::Param:
                    // Decoding needs a closed type. A Param left in the type is an error, not a
                    // guess.
                    return WireError{"an uninstantiated type parameter " +
                                     std::to_string(type->index)};
                case TypeTag::Inductive: {
                    Result<const DeclarationInstance*> instance = instances_.get(*type, false);
                    if (!instance) return instance.take_error();
                    const TypeDecl& decl = *(*instance)->decl;
                    // Values of an opaque declaration travel as u64 handles, like an Opaque type,
                    // and record the type they were read as.
                    if (decl.opaque) {
                        hold_type(*dest, *type);
                        return fixed(reader_.read_u64(), *dest, ValueKind::Opaque);
                    }
                    dest->kind = ValueKind::Ctor;
                    // A trivial declaration is sent as the type of one field alone. The value is
                    // rebuilt as that constructor with a single part, and decoding continues with
                    // trivial_type.
                    if (decl.trivial) {
                        // The other fields of the constructor could not be rebuilt.
                        const TrivialField& trivial = *decl.trivial;
                        if (trivial.field != 0 || decl.ctors[trivial.ctor].fields.size() != 1) {
                            return WireError{decl.name +
                                             " is represented by one of several fields"};
                        }
                        dest->bits = trivial.ctor;
                        dest->parts.resize(1);
                        dest = &dest->parts[0];
                        type = &(*instance)->trivial_type;
                        continue;
                    }
                    // Otherwise a constructor index is read, and its fields are scheduled with
                    // that constructor's instantiated field types.
                    Result<uint32_t> index = read_constructor_index(reader_, decl);
                    if (!index) return index.take_error();
                    dest->bits = *index;
                    const std::vector<Type>& fields = (*instance)->field_types[*index];
                    schedule(*dest, fields.size(), nullptr, &fields);
                    return {};
                }
            }
            // Reached only for a tag value that no case handles.
            return WireError{"unknown type tag " + std::to_string(static_cast<int>(type->tag))};
        }
    }

    template <class Signed, class T>
    Result<void> signed_fixed(Result<T> read, Value& dest, ValueKind kind) {
        if (!read) return read.take_error();
        dest.kind = kind;
        // Narrows to the signed width, then widens to int64, so the high bits copy the sign bit.
        dest.bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<Signed>(*read)));
        return {};
    }

    WireReader& reader_;
    DeclarationInstances instances_;
    // Entries whose parts are still to be read. The back entry is always served first.
    std::vector<PendingParts<Value>> pending_;
};

// ----- Encoding -----

// The number of parts a well-formed value of each composite kind has.
}  // namespace

// An empty bytes field means no type is known for the handle, so it passes. Otherwise the held
// expression must match the expected type's encoding byte for byte.
Result<void> check_handle_type(const Value& value, const Type& type) {
    if (value.bytes.empty()) return {};
    Bytes expected;
    type.encode(expected);
    if (std::string_view(reinterpret_cast<const char*>(expected.data()), expected.size()) !=
        value.bytes) {
        // The held bytes are parsed only to name them in the message. If they do not parse, "?" is
        // used.
        Result<Type> held = parse_type_bytes(reinterpret_cast<const uint8_t*>(value.bytes.data()),
                                             value.bytes.size());
        return WireError{"a handle of type " + (held ? type_text(*held) : std::string("?")) +
                         " is not a value of type " + type_text(type)};
    }
    // Without Lean types for the handle, the wire type match is the whole check.
    if (value.lean_types.empty()) return {};
    // One wire type: the handle places pair up one to one.
    const std::vector<std::string> wanted = handle_lean_types(type);
    // Compares position by position up to the shorter list. An empty text on either side leaves
    // that place unchecked.
    for (size_t i = 0; i < wanted.size() && i < value.lean_types.size(); ++i) {
        const std::string& held = value.lean_types[i];
        if (held.empty() || wanted[i].empty() || held == wanted[i]) continue;
        if (type.tag != TypeTag::Function) {
            return WireError{"a handle of type " + held + " is not a value of type " + wanted[i]};
        }
        return WireError{"a handle of type " + type_text(type) + " over " + held +
                         " is not a value of type " + type_text(type) + " over " + wanted[i]};
    }
    return {};
}

namespace {

// Checks part counts only where the kind fixes them. For example, an Option with flag true but no
// parts fails. Ctor counts are checked against the constructor in write. List and Array accept any
// count.
bool well_formed(const Value& value) {
    switch (value.kind) {
        case ValueKind::Option:
            return value.parts.size() == (value.flag ? 1u : 0u);
        case ValueKind::Prod:
            return value.parts.size() == 2;
        case ValueKind::Except:
            return value.parts.size() == 1;
        default:
            return true;
    }
}

// The value kind a type's values have, for every type but Inductive and Param.
ValueKind kind_of(TypeTag tag) {
    // Casts the tag's number to a ValueKind. write calls this only after Param and Inductive have
    // been handled.
    return static_cast<ValueKind>(static_cast<uint8_t>(tag));
}

class HostValueEncoder {
  public:
    HostValueEncoder(Bytes& out, const TypeTable& types) : out_(out), instances_(types) {}

    // Serves pending parts the same way the decoder's run does, so bytes come out in the order the
    // decoder reads them.
    Result<void> run(const Type& type, const Value& value) {
        Result<void> first = write(type, value);
        if (!first) return first;
        while (!pending_.empty()) {
            PendingParts<const Value>& top = pending_.back();
            const size_t i = top.next++;
            const Value& part = top.owner->parts[i];
            const Type& part_type = top.type_of(i);
            if (top.next == top.owner->parts.size()) pending_.pop_back();
            Result<void> done = write(part_type, part);
            if (!done) return done;
        }
        return {};
    }

  private:
    // A value with no parts schedules nothing, so an empty List or Array leaves the stack
    // unchanged.
    void schedule(const Value& value, const Type* element, const std::vector<Type>* types) {
        if (!value.parts.empty()) {
            pending_.push_back(PendingParts<const Value>{&value, 0, element, types});
        }
    }

    // Param and Inductive are handled before the kind check, because their values' kinds do not
    // follow from the tag.
    Result<void> write(const Type& root, const Value& root_value) {
        const Type* type = &root;
        const Value* value = &root_value;
        for (;;) {
            if (type->tag == TypeTag::Param) {
                return WireError{"an uninstantiated type parameter " + std::to_string(type->index)};
            }
            if (type->tag == TypeTag::Inductive) {
                Result<const DeclarationInstance*> instance = instances_.get(*type, false);
                if (!instance) return instance.take_error();
                const TypeDecl& decl = *(*instance)->decl;
                // An Opaque value fits an Inductive only if the declaration is opaque, and its
                // held type must pass check_handle_type.
                if (value->kind == ValueKind::Opaque) {
                    if (!decl.opaque) return not_of_type(*value, *type);
                    Result<void> held = check_handle_type(*value, *type);
                    if (!held) return held;
                    write_u64(out_, value->bits);
                    return {};
                }
                if (value->kind != ValueKind::Ctor) return not_of_type(*value, *type);
                if (decl.opaque) {
                    return WireError{decl.name +
                                     " is opaque: its values are handles, not constructors"};
                }
                // The constructor index must be in range before it is used to index decl.ctors.
                if (value->bits >= decl.ctors.size())
                    return constructor_index_error(value->bits, decl);
                const Ctor& ctor = decl.ctors[value->bits];
                if (value->parts.size() != ctor.fields.size()) {
                    return WireError{ctor.name + " takes " + std::to_string(ctor.fields.size()) +
                                     " fields, not " + std::to_string(value->parts.size())};
                }
                // A trivial declaration writes only its representing field, with no constructor
                // index, which is the layout the decoder rebuilds.
                if (decl.trivial) {
                    value = &value->parts[decl.trivial->field];
                    type = &(*instance)->trivial_type;
                    continue;
                }
                // Writes the index as a u32, then schedules the fields with that constructor's
                // instantiated types.
                write_u32(out_, static_cast<uint32_t>(value->bits));
                schedule(*value, nullptr, &(*instance)->field_types[value->bits]);
                return {};
            }
            // Besides matching the tag, this makes parts[0] safe to access in the Option and
            // Except cases below.
            if (value->kind != kind_of(type->tag) || !well_formed(*value)) {
                return not_of_type(*value, *type);
            }
            switch (type->tag) {
                case TypeTag::Nat:
                    write_magnitude_bytes(out_, value->bytes);
                    return {};
                case TypeTag::Int:
                    // The sign is written as 0 when the magnitude is empty, so a zero flagged
                    // negative still encodes as the one form the decoder accepts.
                    write_u8(out_, value->flag && !value->bytes.empty() ? 1 : 0);
                    write_magnitude_bytes(out_, value->bytes);
                    return {};
                case TypeTag::Bool:
                case TypeTag::UInt8:
                case TypeTag::Int8:
                    // Writes only the low byte. For Int8, bits 0xFFFFFFFFFFFFFFFF (-1) becomes
                    // 0xFF.
                    write_u8(out_, static_cast<uint8_t>(value->bits));
                    return {};
                case TypeTag::UInt16:
                case TypeTag::Int16:
                    // Little-endian. Example: Int16 -2 has bits ending in 0xFFFE and is written as
                    // FE then FF.
                    write_u8(out_, static_cast<uint8_t>(value->bits));
                    write_u8(out_, static_cast<uint8_t>(value->bits >> 8));
                    return {};
                case TypeTag::UInt32:
                case TypeTag::Int32:
                case TypeTag::Float32:
                case TypeTag::Char:
                    // Writes the low 32 bits, which hold Float32's bit pattern and Char's code
                    // point.
                    write_u32(out_, static_cast<uint32_t>(value->bits));
                    return {};
                case TypeTag::UInt64:
                case TypeTag::USize:
                case TypeTag::Int64:
                case TypeTag::ISize:
                case TypeTag::Float:
                    write_u64(out_, value->bits);
                    return {};
                case TypeTag::Opaque: {
                    Result<void> held = check_handle_type(*value, *type);
                    if (!held) return held;
                    write_u64(out_, value->bits);
                    return {};
                }
                // String and ByteArray share one layout: a length, then the raw bytes.
                case TypeTag::String:
                case TypeTag::ByteArray:
                    write_length(out_, value->bytes.size());
                    write_bytes(out_, value->bytes.data(), value->bytes.size());
                    return {};
                case TypeTag::Unit:
                    return {};
                case TypeTag::FloatArray:
                    write_length(out_, value->floats.size());
                    for (double x : value->floats) {
                        uint64_t bits;
                        // Each double is written through its bit pattern, copied with memcpy.
                        std::memcpy(&bits, &x, sizeof(bits));
                        write_u64(out_, bits);
                    }
                    return {};
                case TypeTag::Option:
                    write_u8(out_, value->flag ? 1 : 0);
                    if (!value->flag) return {};
                    value = &value->parts[0];
                    type = &type->element();
                    continue;
                case TypeTag::List:
                case TypeTag::Array: {
                    const size_t count = value->parts.size();
                    // Refused here as the decoder would refuse it, where the refusal can still
                    // name the argument.
                    if (count > 0 && instances_.min_wire_size(type->element()) == 0) {
                        if (count > entries_without_bytes_left_) {
                            return too_many_entries_without_bytes(count);
                        }
                        entries_without_bytes_left_ -= static_cast<uint32_t>(count);
                    }
                    write_length(out_, count);
                    schedule(*value, &type->element(), nullptr);
                    return {};
                }
                case TypeTag::Prod:
                    schedule(*value, nullptr, &type->parts);
                    return {};
                case TypeTag::Except:
                    // Ok (flag true) writes 1 and continues into the second type; Error writes 0
                    // and continues into the first.
                    write_u8(out_, value->flag ? 1 : 0);
                    type = value->flag ? &type->second() : &type->first();
                    value = &value->parts[0];
                    continue;
                case TypeTag::Function: {
                    Result<void> held = check_handle_type(*value, *type);
                    if (!held) return held;
                    // The kind byte is the FunctionKind number: 0 for Lean, 1 for Host.
                    write_u8(out_, static_cast<uint8_t>(value->function));
                    write_u64(out_, value->bits);
                    return {};
                }
                case TypeTag::Param:
                // These were handled above. Reaching here falls through to the error.
                case TypeTag::Inductive:
                    break;
            }
            return WireError{"unknown type tag " + std::to_string(static_cast<int>(type->tag))};
        }
    }

    Bytes& out_;
    DeclarationInstances instances_;
    std::vector<PendingParts<const Value>> pending_;
    // One budget per encoder, and so per encoded value, not per list.
    uint32_t entries_without_bytes_left_ = kMaxEntriesWithoutBytes;
};

}  // namespace

// Each source node with parts is paired with its copy. All of a node's parts are pushed as shells
// before any pair pointing into them is stacked, so the reserved vector never reallocates under a
// stacked pointer. Nodes without parts are never stacked.
Value::Value(const Value& other) : Value(shell_of(other)) {
    // Each node's parts are copied as shells before any of them is visited, so the
    // addresses on the stack stay valid.
    std::vector<std::pair<const Value*, Value*>> stack;
    if (!other.parts.empty()) stack.emplace_back(&other, this);
    while (!stack.empty()) {
        const auto [from, to] = stack.back();
        stack.pop_back();
        to->parts.reserve(from->parts.size());
        for (const Value& part : from->parts)
            to->parts.push_back(shell_of(part));
        for (size_t i = 0; i < from->parts.size(); ++i) {
            if (!from->parts[i].parts.empty()) stack.emplace_back(&from->parts[i], &to->parts[i]);
        }
    }
}

Value& Value::operator=(const Value& other) {
    // Builds the full copy first, then moves it in. Copying from one of this value's own
    // descendants therefore reads it before the old parts are released.
    if (this != &other) *this = Value(other);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    // `other` may be a part of this value: the old parts go only after it has been taken.
    std::vector<Value> old_parts = std::move(parts);
    kind = other.kind;
    flag = other.flag;
    bits = other.bits;
    function = other.function;
    bytes = std::move(other.bytes);
    lean_types = std::move(other.lean_types);
    floats = std::move(other.floats);
    parts = std::move(other.parts);
    return *this;
}

// Each node's part list is moved into pending before the node itself is destroyed. A million-cell
// list therefore never nests destructor calls.
Value::~Value() {
    if (parts.empty()) return;
    // Part lists are taken out of their nodes before the nodes go, so every node destroyed
    // here has no parts left.
    std::vector<std::vector<Value>> pending;
    pending.push_back(std::move(parts));
    while (!pending.empty()) {
        // When `level` is destroyed at the end of this iteration, its nodes have already given up
        // their parts.
        std::vector<Value> level = std::move(pending.back());
        pending.pop_back();
        for (Value& part : level) {
            if (!part.parts.empty()) pending.push_back(std::move(part.parts));
        }
    }
}

// The reader is left after the value. On error the partly built value is discarded and only the
// error returns.
Result<Value> Value::decode(const TypeTable& types, const Type& type, WireReader& reader) {
    Value value;
    Result<void> decoded = HostValueDecoder(types, reader).run(type, value);
    if (!decoded) return decoded.take_error();
    return value;
}

Result<void> Value::encode(Bytes& out, const TypeTable& types, const Type& type,
                           const Value& value) {
    // Writes go straight into `out`, so a failure leaves whatever was appended before it.
    return HostValueEncoder(out, types).run(type, value);
}

bool operator==(const Value& a, const Value& b) {
    // Pairs are compared depth-first. same_node has already matched the part counts, so
    // y->parts[i] is always in range.
    std::vector<std::pair<const Value*, const Value*>> stack{{&a, &b}};
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (!same_node(*x, *y)) return false;
        for (size_t i = 0; i < x->parts.size(); ++i)
            stack.emplace_back(&x->parts[i], &y->parts[i]);
    }
    return true;
}

}  // namespace vorpa::wire

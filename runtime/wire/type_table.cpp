/*
 * Reads and writes the byte form of a type table and compares tables member by member. `encode`
 * writes the magic, the version and then each declaration: its flags, the optional trivial field,
 * and its constructors with their fields, each field ending in its type expression. `decode` reads
 * the same items in the same order through `read_decl`, `read_ctor` and `read_field`. Each helper
 * stops at the first failed read and hands that error up unchanged. After the last declaration the
 * reader must finish, and then the whole table is validated, so a table that `decode` returns has
 * passed every check.
 */
#include "runtime/wire/type_table.h"

#include <cstring>
#include <utility>

#include "runtime/wire/reader.h"

namespace vorpa::wire {
namespace {

// The four bytes that open every encoded table. `decode` compares them with memcmp before it reads
// the version.
constexpr char kMagic[4] = {'V', 'R', 'P', 'T'};

// A string is written as its length and then its raw bytes, with no terminator. The readers below
// take it back with `reader.read_string`.
void write_string(Bytes& out, const std::string& text) {
    write_length(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Accepts codes 0 to kLastReprCode (7); a byte of 8 fails with "unknown representation code 8".
// Only the range is checked here. Whether a representation suits a scalar field is decided later,
// in validation.
Result<Repr> read_repr(WireReader& reader) {
    Result<uint8_t> code = reader.read_u8();
    if (!code) return code.take_error();
    if (*code > kLastReprCode) {
        return WireError{"unknown representation code " + std::to_string(*code)};
    }
    return static_cast<Repr>(*code);
}

// Reads in the order `encode` writes: the name, the kind byte, the u32 index, a repr byte for
// Scalar fields only, then the type expression. `ctor_name` is used only in the error message.
Result<Field> read_field(WireReader& reader, const std::string& ctor_name) {
    Field field;
    Result<std::string> name = reader.read_string();
    if (!name) return name.take_error();
    field.name = std::move(*name);
    Result<uint8_t> kind = reader.read_u8();
    if (!kind) return kind.take_error();
    // Only kind codes 0 to 2 exist (Object, Usize, Scalar); any higher byte is refused here,
    // before the cast.
    if (*kind > static_cast<uint8_t>(FieldKindCode::Scalar)) {
        return WireError{"invalid field kind " + std::to_string(*kind) + " in " + ctor_name};
    }
    field.kind.code = static_cast<FieldKindCode>(*kind);
    Result<uint32_t> index = reader.read_u32();
    if (!index) return index.take_error();
    field.kind.index = *index;
    // Object and Usize fields carry no repr byte on the wire, so their repr keeps the default
    // Repr::Object. Reading a byte for them would shift every later read by one.
    if (field.kind.code == FieldKindCode::Scalar) {
        Result<Repr> repr = read_repr(reader);
        if (!repr) return repr.take_error();
        field.kind.repr = *repr;
    }
    // The type may use Param and Inductive indices. They are checked against the table only in
    // `validate`, once every declaration has been read.
    Result<Type> ty = Type::decode(reader);
    if (!ty) return ty.take_error();
    field.ty = std::move(*ty);
    return field;
}

Result<Ctor> read_ctor(WireReader& reader) {
    Ctor ctor;
    Result<std::string> name = reader.read_string();
    if (!name) return name.take_error();
    ctor.name = std::move(*name);
    // The four u32 values come in the order tag, size, usize, ssize, which is the same list
    // `encode` writes. The pointers let one loop fill all four members.
    for (uint32_t* number : {&ctor.tag, &ctor.size, &ctor.usize, &ctor.ssize}) {
        Result<uint32_t> read = reader.read_u32();
        if (!read) return read.take_error();
        *number = *read;
    }
    // Counts are plain reads: entries are stored as they are read, never reserved ahead.
    Result<uint32_t> count = reader.read_u32();
    if (!count) return count.take_error();
    // Fields keep their wire order, and `Ctor` equality compares the vectors in that order.
    for (uint32_t i = 0; i < *count; ++i) {
        Result<Field> field = read_field(reader, ctor.name);
        if (!field) return field.take_error();
        ctor.fields.push_back(std::move(*field));
    }
    return ctor;
}

Result<TypeDecl> read_decl(WireReader& reader) {
    TypeDecl decl;
    Result<std::string> name = reader.read_string();
    if (!name) return name.take_error();
    decl.name = std::move(*name);
    Result<uint8_t> opaque = reader.read_u8();
    if (!opaque) return opaque.take_error();
    // Only 0 and 1 are accepted, so a byte such as 2 is refused rather than taken as true; the
    // trivial-structure flag below follows the same rule.
    if (*opaque > 1) {
        return WireError{"invalid opaque flag " + std::to_string(*opaque) + " in " + decl.name};
    }
    decl.opaque = *opaque == 1;
    Result<uint32_t> params = reader.read_u32();
    if (!params) return params.take_error();
    decl.params = *params;
    Result<Repr> repr = read_repr(reader);
    if (!repr) return repr.take_error();
    decl.repr = *repr;
    Result<uint8_t> trivial = reader.read_u8();
    if (!trivial) return trivial.take_error();
    if (*trivial > 1) {
        return WireError{"invalid trivial-structure flag " + std::to_string(*trivial) + " in " +
                         decl.name};
    }
    // The constructor and field indices are present only when the flag is 1. Their range is
    // checked in `validate_decl`, not here.
    if (*trivial == 1) {
        Result<uint32_t> ctor = reader.read_u32();
        if (!ctor) return ctor.take_error();
        Result<uint32_t> field = reader.read_u32();
        if (!field) return field.take_error();
        decl.trivial = TrivialField{*ctor, *field};
    }
    Result<uint32_t> count = reader.read_u32();
    if (!count) return count.take_error();
    for (uint32_t i = 0; i < *count; ++i) {
        Result<Ctor> ctor = read_ctor(reader);
        if (!ctor) return ctor.take_error();
        decl.ctors.push_back(std::move(*ctor));
    }
    return decl;
}

}  // namespace

// For example, a UInt16 field at byte offset 6 occupies bytes 6 and 7, so `validate_field`
// requires ssize to be at least 8. The width 0 returned for USize and Object is how validation
// detects "not a scalar".
size_t scalar_width(Repr repr) {
    switch (repr) {
        case Repr::Float:
        case Repr::UInt64:
            return 8;
        case Repr::Float32:
        case Repr::UInt32:
            return 4;
        case Repr::UInt16:
            return 2;
        case Repr::UInt8:
            return 1;
        case Repr::USize:
        case Repr::Object:
            break;
    }
    return 0;
}

// Does no checking, so a table that breaks an invariant still encodes, but `decode` refuses those
// bytes.
Bytes TypeTable::encode() const {
    Bytes out(kMagic, kMagic + sizeof(kMagic));
    write_u32(out, kTypeTableVersion);
    write_length(out, types.size());
    for (const TypeDecl& decl : types) {
        write_string(out, decl.name);
        write_u8(out, decl.opaque ? 1 : 0);
        write_u32(out, decl.params);
        write_u8(out, static_cast<uint8_t>(decl.repr));
        write_u8(out, decl.trivial ? 1 : 0);
        if (decl.trivial) {
            write_u32(out, decl.trivial->ctor);
            write_u32(out, decl.trivial->field);
        }
        write_length(out, decl.ctors.size());
        for (const Ctor& ctor : decl.ctors) {
            write_string(out, ctor.name);
            // Must stay in the same order as the loop in `read_ctor`, or every constructor after
            // the first would be read shifted.
            for (uint32_t number : {ctor.tag, ctor.size, ctor.usize, ctor.ssize})
                write_u32(out, number);
            write_length(out, ctor.fields.size());
            for (const Field& field : ctor.fields) {
                write_string(out, field.name);
                write_u8(out, static_cast<uint8_t>(field.kind.code));
                write_u32(out, field.kind.index);
                // The repr byte is present only for Scalar fields, which mirrors `read_field`.
                if (field.kind.code == FieldKindCode::Scalar) {
                    write_u8(out, static_cast<uint8_t>(field.kind.repr));
                }
                field.ty.encode(out);
            }
        }
    }
    return out;
}

Result<TypeTable> TypeTable::decode(const uint8_t* bytes, size_t size) {
    WireReader reader(bytes, size);
    Result<const uint8_t*> magic = reader.read_bytes(sizeof(kMagic));
    if (!magic) return magic.take_error();
    // The magic is checked before the version, so a buffer that is not a type table gets this
    // message rather than a version error.
    if (std::memcmp(*magic, kMagic, sizeof(kMagic)) != 0) {
        return WireError{"not a vorpa type table"};
    }
    Result<uint32_t> version = reader.read_u32();
    if (!version) return version.take_error();
    // Only an exact version match is read. Both older and newer tables are refused, and the
    // message names both numbers.
    if (*version != kTypeTableVersion) {
        return WireError{"type table version " + std::to_string(*version) +
                         "; this runtime reads version " + std::to_string(kTypeTableVersion)};
    }
    TypeTable table;
    Result<uint32_t> count = reader.read_u32();
    if (!count) return count.take_error();
    for (uint32_t i = 0; i < *count; ++i) {
        Result<TypeDecl> decl = read_decl(reader);
        if (!decl) return decl.take_error();
        table.types.push_back(std::move(*decl));
    }
    // The reader must finish after the last declaration; if it fails there, the table is refused
    // before any validation runs.
    Result<void> finished = reader.finish();
    if (!finished) return finished.take_error();
    // Validation runs after the whole list has been read, because a field type may name a
    // declaration that comes later in `types`.
    Result<void> valid = table.validate();
    if (!valid) return valid.take_error();
    return table;
}

// Bounds-checks the index before taking the address. The returned pointer points into the `types`
// vector, so it stays valid only while that vector is not resized.
Result<const TypeDecl*> lookup_declaration(const TypeTable& types, uint32_t index) {
    if (index >= types.types.size()) {
        return WireError{"type index " + std::to_string(index) + " outside the type table"};
    }
    return &types.types[index];
}

bool operator==(const FieldKind& a, const FieldKind& b) {
    return a.code == b.code && a.index == b.index && a.repr == b.repr;
}

bool operator==(const Field& a, const Field& b) {
    return a.name == b.name && a.kind == b.kind && a.ty == b.ty;
}

bool operator==(const Ctor& a, const Ctor& b) {
    return a.name == b.name && a.tag == b.tag && a.size == b.size && a.usize == b.usize &&
           a.ssize == b.ssize && a.fields == b.fields;
}

bool operator==(const TrivialField& a, const TrivialField& b) {
    return a.ctor == b.ctor && a.field == b.field;
}

// `trivial` is compared as an optional: two empty ones are equal, and an empty one never equals a
// set one.
bool operator==(const TypeDecl& a, const TypeDecl& b) {
    return a.name == b.name && a.opaque == b.opaque && a.params == b.params && a.repr == b.repr &&
           a.trivial == b.trivial && a.ctors == b.ctors;
}

bool operator==(const TypeTable& a, const TypeTable& b) {
    return a.types == b.types;
}

}  // namespace vorpa::wire

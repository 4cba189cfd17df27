/*
 * Converts a codegen boundary to JSON text and parses that text back. The boundary holds a type
 * table, named types, exported functions, facilities, async facilities and a few symbol names. The
 * writers walk each structure depth first and emit every record's keys in a fixed order. Each
 * reader hands read_record a RecordShape listing the same keys, and its callback receives the
 * key's position and stores the value into the matching member. Enumerations travel by name: a
 * name's position in its table is cast straight to the enum, so every name table must follow its
 * enum's order. Wire types and return kinds are encoded as variants, and nested types recurse
 * through write_json and read_wire_type.
 */
#include "codegen/core/boundary_json.h"

#include <array>

#include <fmt/format.h>

#include "driver/records/source_json.h"
#include "error/try.h"
#include "platform/json/record.h"
#include "platform/json/variant.h"

namespace vorpa::codegen {

using platform::json::Field;
using platform::json::Kind;
using platform::json::Reader;
using platform::json::ReadResult;
using platform::json::RecordShape;
using platform::json::store;
using platform::json::Writer;

namespace {

// The names of the type tags; the tags without content are written as these strings.
constexpr std::array<std::string_view, wire::kLastTypeTag + 1> kTypeNames = {
    "nat",    "int",      "bool",       "uint8",       "uint16", "uint32", "uint64",  "usize",
    "int8",   "int16",    "int32",      "int64",       "isize",  "float",  "float32", "char",
    "string", "unit",     "byte_array", "float_array", "option", "list",   "array",   "prod",
    "except", "function", "param",      "inductive",   "opaque",
};

// Names for wire::Repr, indexed by the enum's value. Writers index this table by repr, and
// read_repr searches it and casts the matching position back, so its entries must follow the enum
// exactly in order and count.
constexpr std::array<std::string_view, 8> kReprNames = {
    "float", "float32", "uint8", "uint16", "uint32", "uint64", "usize", "object",
};

// Decides whether a type is written as a bare name or as a one-key object holding content. Every
// tag from Option onward carries content except Opaque, so Bool is written as "bool" and Opaque as
// "opaque", while a list of nat becomes {"list":"nat"}. read_wire_type asks the same question when
// reading, so changing this changes both directions at once.
bool has_content(wire::TypeTag tag) {
    return tag >= wire::TypeTag::Option && tag != wire::TypeTag::Opaque;
}

// Writes a plain JSON array of types. It is used for Prod parts, Inductive arguments and Async
// return lists, and read_types reads the array back.
void write_types(Writer& writer, const std::vector<wire::Type>& types) {
    writer.begin_array();
    for (const wire::Type& type : types)
        write_json(writer, type);
    writer.end_array();
}

void write_strings(Writer& writer, const std::vector<std::string>& texts) {
    writer.begin_array();
    for (const std::string& text : texts)
        writer.string(text);
    writer.end_array();
}

// A field kind is a one-key object. Object and usize carry the bare index, while scalar wraps that
// same index as an offset next to a repr name, e.g. {"scalar":{"offset":8,"repr":"uint32"}}. The
// keys must match kFieldKindNames, which read_field_kind casts back to FieldKindCode.
void write_field_kind(Writer& writer, const wire::FieldKind& kind) {
    writer.begin_object();
    switch (kind.code) {
        case wire::FieldKindCode::Object:
            writer.key("object");
            writer.unsigned_integer(kind.index);
            break;
        case wire::FieldKindCode::Usize:
            writer.key("usize");
            writer.unsigned_integer(kind.index);
            break;
        case wire::FieldKindCode::Scalar:
            writer.key("scalar");
            writer.begin_object();
            writer.key("offset");
            writer.unsigned_integer(kind.index);
            writer.key("repr");
            writer.string(kReprNames[static_cast<std::size_t>(kind.repr)]);
            writer.end_object();
            break;
    }
    writer.end_object();
}

// Keys are written in the order of kDeclShape, and each constructor and field in the order of
// kCtorShape and kFieldShape. read_declaration, read_ctor and read_field read them back by those
// positions.
void write_declaration(Writer& writer, const wire::TypeDecl& decl) {
    writer.begin_object();
    writer.key("name");
    writer.string(decl.name);
    writer.key("opaque");
    writer.boolean(decl.opaque);
    writer.key("params");
    writer.unsigned_integer(decl.params);
    writer.key("repr");
    writer.string(kReprNames[static_cast<std::size_t>(decl.repr)]);
    // trivial is either null or a two-element array [ctor, field]. read_trivial rejects an array
    // of any other length.
    writer.key("trivial");
    if (decl.trivial) {
        writer.begin_array();
        writer.unsigned_integer(decl.trivial->ctor);
        writer.unsigned_integer(decl.trivial->field);
        writer.end_array();
    } else {
        writer.null();
    }
    writer.key("ctors");
    writer.begin_array();
    for (const wire::Ctor& ctor : decl.ctors) {
        writer.begin_object();
        writer.key("name");
        writer.string(ctor.name);
        writer.key("tag");
        writer.unsigned_integer(ctor.tag);
        writer.key("size");
        writer.unsigned_integer(ctor.size);
        writer.key("usize");
        writer.unsigned_integer(ctor.usize);
        writer.key("ssize");
        writer.unsigned_integer(ctor.ssize);
        writer.key("fields");
        writer.begin_array();
        for (const wire::Field& field : ctor.fields) {
            writer.begin_object();
            writer.key("name");
            writer.string(field.name);
            writer.key("kind");
            write_field_kind(writer, field.kind);
            writer.key("ty");
            write_json(writer, field.ty);
            writer.end_object();
        }
        writer.end_array();
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
}

// Each parameter is an object with a name and a wire type, matching kParamShape. Functions and
// facility operations share this writer.
void write_params(Writer& writer, const std::vector<BoundaryParam>& params) {
    writer.begin_array();
    for (const BoundaryParam& param : params) {
        writer.begin_object();
        writer.key("name");
        writer.string(param.name);
        writer.key("ty");
        write_json(writer, param.ty);
        writer.end_object();
    }
    writer.end_array();
}

// Key order matches kFunctionShape. The source record is written by the driver's writer and read
// back with driver::read_optional_decl_source.
void write_function(Writer& writer, const Function& function) {
    writer.begin_object();
    writer.key("lean_name");
    writer.string(function.lean_name);
    writer.key("module");
    writer.string(function.module);
    writer.key("lean_type");
    writer.string(function.lean_type);
    writer.key("symbol");
    writer.string(function.symbol);
    writer.key("type_params");
    write_strings(writer, function.type_params);
    writer.key("params");
    write_params(writer, function.params);
    writer.key("returns");
    write_json(writer, function.returns);
    writer.key("source");
    driver::write_json(writer, function.source);
    writer.end_object();
}

void write_facility(Writer& writer, const BoundaryFacility& facility) {
    writer.begin_object();
    writer.key("id");
    writer.string(facility.id);
    writer.key("lean_name");
    writer.string(facility.lean_name);
    writer.key("operations");
    writer.begin_array();
    for (const BoundaryOperation& operation : facility.operations) {
        writer.begin_object();
        writer.key("index");
        writer.unsigned_integer(operation.index);
        writer.key("key");
        writer.string(operation.key);
        writer.key("declaration");
        writer.string(operation.declaration);
        writer.key("lean_type");
        // lean_type is optional and is written as null when absent. read_operation reads it back
        // with read_optional_string.
        if (operation.lean_type) {
            writer.string(*operation.lean_type);
        } else {
            writer.null();
        }
        writer.key("params");
        write_params(writer, operation.params);
        writer.key("returns");
        write_json(writer, operation.returns);
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
}

// op_type and each operation's ctor are written as unsigned numbers, and the readers take them
// back with read_u32.
void write_async_facility(Writer& writer, const AsyncFacility& facility) {
    writer.begin_object();
    writer.key("id");
    writer.string(facility.id);
    writer.key("lean_name");
    writer.string(facility.lean_name);
    writer.key("op_type");
    writer.unsigned_integer(facility.op_type);
    writer.key("operations");
    writer.begin_array();
    for (const AsyncOperation& operation : facility.operations) {
        writer.begin_object();
        writer.key("ctor");
        writer.unsigned_integer(operation.ctor);
        writer.key("lean_name");
        writer.string(operation.lean_name);
        writer.key("answer");
        write_json(writer, operation.answer);
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
}

// Reading.

// Reads a list whose elements `read_one(reader)` returns.
template <class T, class ReadOne>
ReadResult<void> read_all(Reader& reader, std::vector<T>& into, ReadOne read_one) {
    // The lambda captures reader by reference, so each read_one call advances the same reader that
    // read_list_into is walking. store puts the element's result into the slot read_list_into
    // provides.
    return platform::json::read_list_into(
        reader, into, [&](T& element) { return store(read_one(reader), element); });
}

// Reads a JSON array of types of any length. Callers that need a fixed count, such as Prod, check
// it themselves.
ReadResult<std::vector<wire::Type>> read_types(Reader& reader) {
    std::vector<wire::Type> types;
    VORPA_TRY(read_all(reader, types, read_wire_type));
    return types;
}

// Maps a repr name back to its enum by linear search over kReprNames. A name not in the table
// fails with an error that lists every accepted name.
ReadResult<wire::Repr> read_repr(Reader& reader) {
    VORPA_TRY_ASSIGN(name, reader.read_string());
    for (std::size_t i = 0; i < kReprNames.size(); ++i) {
        if (kReprNames[i] == name) return static_cast<wire::Repr>(i);
    }
    return std::unexpected(reader.error(fmt::format("unknown variant `{}`, expected {}", name,
                                                    platform::json::expected_names(kReprNames))));
}

// Except types and Eio returns use the same two keys, error and then value, so one field list
// serves both shapes. Their callbacks pick the member by position: 0 is error, 1 is value.
constexpr Field kPairFields[] = {{"error"}, {"value"}};
constexpr RecordShape kExceptShape{"Except", kPairFields, false};
constexpr RecordShape kEioShape{"Eio", kPairFields, false};
constexpr Field kFunctionTypeFields[] = {{"params"}, {"result"}};
constexpr RecordShape kFunctionTypeShape{"FunctionType", kFunctionTypeFields, false};
constexpr Field kInductiveFields[] = {{"index"}, {"args"}};
constexpr RecordShape kInductiveShape{"InductiveType", kInductiveFields, false};
constexpr Field kAsyncFields[] = {{"op"}, {"rets"}, {"value"}};
constexpr RecordShape kAsyncShape{"Async", kAsyncFields, false};

// Reads the content that follows a variant's name key, dispatching on the tag that read_wire_type
// has already decoded. Only tags for which has_content is true reach this function.
ReadResult<wire::Type> read_type_content(Reader& reader, wire::TypeTag tag) {
    switch (tag) {
        case wire::TypeTag::Option:
        case wire::TypeTag::List:
        // Option, List and Array carry a single element type. It becomes the only part of a simple
        // type with that tag.
        case wire::TypeTag::Array: {
            VORPA_TRY_ASSIGN(element, read_wire_type(reader));
            wire::Type type = wire::Type::simple(tag);
            type.parts.push_back(std::move(element));
            return type;
        }
        case wire::TypeTag::Prod: {
            VORPA_TRY_ASSIGN(parts, read_types(reader));
            // The array form accepts any length, so the pair is checked here. For example,
            // ["int","bool"] gives prod(int, bool), while a one- or three-element array is
            // rejected and its length is given in the message.
            if (parts.size() != 2) {
                return std::unexpected(reader.error(
                    fmt::format("invalid length {}, expected a pair of types", parts.size())));
            }
            return wire::Type::prod(std::move((parts)[0]), std::move((parts)[1]));
        }
        case wire::TypeTag::Except: {
            wire::Type error, value;
            auto read = platform::json::read_record(reader, kExceptShape, [&](std::size_t field) {
                return store(read_wire_type(reader), field == 0 ? error : value);
            });
            // Errors from read_record are passed up unchanged, and no partly filled type is
            // returned.
            if (!read) return std::unexpected(read.error());
            return wire::Type::except(std::move(error), std::move(value));
        }
        case wire::TypeTag::Function: {
            std::vector<wire::Type> params;
            wire::Type result;
            auto read =
                platform::json::read_record(reader, kFunctionTypeShape, [&](std::size_t field) {
                    // Position 0 is the params array and position 1 is the single result type.
                    return field == 0 ? store(read_types(reader), params)
                                      : store(read_wire_type(reader), result);
                });
            if (!read) return std::unexpected(read.error());
            return wire::Type::function(std::move(params), std::move(result));
        }
        case wire::TypeTag::Param: {
            // A type parameter is written as its bare number, e.g. {"param":2} gives param(2).
            VORPA_TRY_ASSIGN(index, reader.read_u32());
            return wire::Type::param(index);
        }
        // has_content excludes Opaque, and every other content tag is handled above, so only
        // Inductive reaches this branch. It is read as a record of an index and its argument
        // types.
        default: {
            std::uint32_t index = 0;
            std::vector<wire::Type> args;
            auto read =
                platform::json::read_record(reader, kInductiveShape, [&](std::size_t field) {
                    return field == 0 ? store(reader.read_u32(), index)
                                      : store(read_types(reader), args);
                });
            if (!read) return std::unexpected(read.error());
            return wire::Type::inductive(index, std::move(args));
        }
    }
}

constexpr Field kScalarFields[] = {{"offset"}, {"repr"}};
constexpr RecordShape kScalarShape{"Scalar", kScalarFields, false};
// The order must follow wire::FieldKindCode, because the matched position is cast directly to that
// enum.
constexpr std::string_view kFieldKindNames[] = {"object", "usize", "scalar"};

ReadResult<wire::FieldKind> read_field_kind(Reader& reader) {
    constexpr std::string_view kEnum = "FieldKind";
    VORPA_TRY_ASSIGN(variant, platform::json::begin_variant(reader, kEnum, kFieldKindNames));
    // Every field kind carries content, so a bare name such as "object" is rejected here.
    VORPA_TRY(platform::json::expect_content(reader, variant, true, kEnum));
    wire::FieldKind kind;
    kind.code = static_cast<wire::FieldKindCode>(variant.index);
    // Only scalar wraps its number in an offset/repr record. Object and usize hold a bare u32,
    // stored in the same kind.index member that scalar uses for its offset.
    if (kind.code == wire::FieldKindCode::Scalar) {
        auto read = platform::json::read_record(reader, kScalarShape, [&](std::size_t field) {
            return field == 0 ? store(reader.read_u32(), kind.index)
                              : store(read_repr(reader), kind.repr);
        });
        if (!read) return std::unexpected(read.error());
    } else
        VORPA_TRY(store(reader.read_u32(), kind.index));
    // Closes the one-key object that begin_variant opened. It is reached only after the content
    // has been read without error.
    VORPA_TRY(platform::json::end_variant(reader, kEnum));
    return kind;
}

constexpr Field kFieldFields[] = {{"name"}, {"kind"}, {"ty"}};
constexpr RecordShape kFieldShape{"Field", kFieldFields, false};
constexpr Field kCtorFields[] = {{"name"}, {"tag"}, {"size"}, {"usize"}, {"ssize"}, {"fields"}};
constexpr RecordShape kCtorShape{"Ctor", kCtorFields, false};
constexpr Field kDeclFields[] = {{"name"}, {"opaque"},  {"params"},
                                 {"repr"}, {"trivial"}, {"ctors"}};
constexpr RecordShape kDeclShape{"TypeDecl", kDeclFields, false};
constexpr Field kTableFields[] = {{"types"}};
constexpr RecordShape kTableShape{"TypeTable", kTableFields, false};

// Member positions follow kFieldFields: 0 is the name, 1 the field kind, and any later position
// the field's wire type.
ReadResult<wire::Field> read_field(Reader& reader) {
    wire::Field field;
    auto read = platform::json::read_record(reader, kFieldShape, [&](std::size_t member) {
        switch (member) {
            case 0:
                return store(reader.read_string(), field.name);
            case 1:
                return store(read_field_kind(reader), field.kind);
            default:
                return store(read_wire_type(reader), field.ty);
        }
    });
    if (!read) return std::unexpected(read.error());
    return field;
}

// Positions 1 to 4 are the tag and the three sizes, each read as u32. Position 5 is the fields
// array, read element by element with read_field.
ReadResult<wire::Ctor> read_ctor(Reader& reader) {
    wire::Ctor ctor;
    auto read = platform::json::read_record(reader, kCtorShape, [&](std::size_t member) {
        switch (member) {
            case 0:
                return store(reader.read_string(), ctor.name);
            case 1:
                return store(reader.read_u32(), ctor.tag);
            case 2:
                return store(reader.read_u32(), ctor.size);
            case 3:
                return store(reader.read_u32(), ctor.usize);
            case 4:
                return store(reader.read_u32(), ctor.ssize);
            default:
                return read_all(reader, ctor.fields, read_field);
        }
    });
    if (!read) return std::unexpected(read.error());
    return ctor;
}

// A null value consumes the null and leaves trivial untouched. Otherwise the value must be an
// array of exactly two u32: [1,0] gives constructor 1, field 0, while [1] fails with "invalid
// length 1".
ReadResult<void> read_trivial(Reader& reader, std::optional<wire::TrivialField>& trivial) {
    VORPA_TRY_ASSIGN(kind, reader.peek());
    if (kind == Kind::Null) return reader.read_null();
    std::vector<std::uint32_t> pair;
    auto read = read_all(reader, pair, [](Reader& r) { return r.read_u32(); });
    // A failed array read, such as a non-numeric element, is passed up as is.
    if (!read) return read;
    if (pair.size() != 2) {
        return std::unexpected(reader.error(
            fmt::format("invalid length {}, expected a constructor and a field", pair.size())));
    }
    trivial = wire::TrivialField{pair[0], pair[1]};
    return {};
}

ReadResult<wire::TypeDecl> read_declaration(Reader& reader) {
    wire::TypeDecl decl;
    auto read = platform::json::read_record(reader, kDeclShape, [&](std::size_t member) {
        switch (member) {
            case 0:
                return store(reader.read_string(), decl.name);
            case 1:
                return store(reader.read_bool(), decl.opaque);
            case 2:
                return store(reader.read_u32(), decl.params);
            case 3:
                return store(read_repr(reader), decl.repr);
            case 4:
                return read_trivial(reader, decl.trivial);
            default:
                return read_all(reader, decl.ctors, read_ctor);
        }
    });
    if (!read) return std::unexpected(read.error());
    return decl;
}

// NamedType, Param, Function, Operation, Facility, AsyncOperation, AsyncFacility and Boundary
// shapes list their keys in the same order as the matching writers. Each reader's switch relies on
// these positions.
constexpr Field kNamedTypeFields[] = {
    {"lean_name"}, {"params"}, {"structure"}, {"opaque"}, {"fingerprint"}};
constexpr RecordShape kNamedTypeShape{"NamedType", kNamedTypeFields, false};
constexpr Field kParamFields[] = {{"name"}, {"ty"}};
constexpr RecordShape kParamShape{"Param", kParamFields, false};
constexpr Field kFunctionFields[] = {{"lean_name"},   {"module"}, {"lean_type"}, {"symbol"},
                                     {"type_params"}, {"params"}, {"returns"},   {"source"}};
constexpr RecordShape kFunctionShape{"Function", kFunctionFields, false};
constexpr Field kOperationFields[] = {{"index"},     {"key"},    {"declaration"},
                                      {"lean_type"}, {"params"}, {"returns"}};
constexpr RecordShape kOperationShape{"Operation", kOperationFields, false};
constexpr Field kFacilityFields[] = {{"id"}, {"lean_name"}, {"operations"}};
constexpr RecordShape kFacilityShape{"Facility", kFacilityFields, false};
constexpr Field kAsyncOperationFields[] = {{"ctor"}, {"lean_name"}, {"answer"}};
constexpr RecordShape kAsyncOperationShape{"AsyncOperation", kAsyncOperationFields, false};
constexpr Field kAsyncFacilityFields[] = {{"id"}, {"lean_name"}, {"op_type"}, {"operations"}};
constexpr RecordShape kAsyncFacilityShape{"AsyncFacility", kAsyncFacilityFields, false};
// Eleven keys, matched by positions 0 to 10 in read_boundary and written in the same order by
// write_json(Boundary).
constexpr Field kBoundaryFields[] = {
    {"id"},         {"prefix"},           {"table"},    {"types"},           {"functions"},
    {"facilities"}, {"async_facilities"}, {"run_main"}, {"set_host_extern"}, {"types_symbol"},
    {"initialize"}};
constexpr RecordShape kBoundaryShape{"Boundary", kBoundaryFields, false};

// Mirrors the inline loop in write_json(Boundary). params is a list of strings, and the remaining
// members are a name, two flags and a fingerprint string.
ReadResult<NamedType> read_named_type(Reader& reader) {
    NamedType type;
    auto read = platform::json::read_record(reader, kNamedTypeShape, [&](std::size_t member) {
        switch (member) {
            case 0:
                return store(reader.read_string(), type.lean_name);
            case 1:
                return platform::json::read_string_list(reader, type.params);
            case 2:
                return store(reader.read_bool(), type.structure);
            case 3:
                return store(reader.read_bool(), type.opaque);
            default:
                return store(reader.read_string(), type.fingerprint);
        }
    });
    if (!read) return std::unexpected(read.error());
    return type;
}

ReadResult<BoundaryParam> read_param(Reader& reader) {
    BoundaryParam param;
    auto read = platform::json::read_record(reader, kParamShape, [&](std::size_t member) {
        return member == 0 ? store(reader.read_string(), param.name)
                           : store(read_wire_type(reader), param.ty);
    });
    if (!read) return std::unexpected(read.error());
    return param;
}

// Position 6 reads the returns variant through read_wire_returns. Position 7 reads an optional
// declaration source through the driver's reader.
ReadResult<Function> read_function(Reader& reader) {
    Function function;
    auto read = platform::json::read_record(reader, kFunctionShape, [&](std::size_t member) {
        switch (member) {
            case 0:
                return store(reader.read_string(), function.lean_name);
            case 1:
                return store(reader.read_string(), function.module);
            case 2:
                return store(reader.read_string(), function.lean_type);
            case 3:
                return store(reader.read_string(), function.symbol);
            case 4:
                return platform::json::read_string_list(reader, function.type_params);
            case 5:
                return read_all(reader, function.params, read_param);
            case 6:
                return store(read_wire_returns(reader), function.returns);
            default:
                return store(driver::read_optional_decl_source(reader), function.source);
        }
    });
    if (!read) return std::unexpected(read.error());
    return function;
}

// The operation index is read as u64, while the counts and indices elsewhere in this file are read
// as u32.
ReadResult<BoundaryOperation> read_operation(Reader& reader) {
    BoundaryOperation operation;
    auto read = platform::json::read_record(reader, kOperationShape, [&](std::size_t member) {
        switch (member) {
            case 0:
                return store(reader.read_u64(), operation.index);
            case 1:
                return store(reader.read_string(), operation.key);
            case 2:
                return store(reader.read_string(), operation.declaration);
            case 3:
                return store(reader.read_optional_string(), operation.lean_type);
            case 4:
                return read_all(reader, operation.params, read_param);
            default:
                return store(read_wire_returns(reader), operation.returns);
        }
    });
    if (!read) return std::unexpected(read.error());
    return operation;
}

// Each facility's operations are read in order with read_operation.
ReadResult<BoundaryFacility> read_facility(Reader& reader) {
    BoundaryFacility facility;
    auto read = platform::json::read_record(reader, kFacilityShape, [&](std::size_t member) {
        switch (member) {
            case 0:
                return store(reader.read_string(), facility.id);
            case 1:
                return store(reader.read_string(), facility.lean_name);
            default:
                return read_all(reader, facility.operations, read_operation);
        }
    });
    if (!read) return std::unexpected(read.error());
    return facility;
}

ReadResult<AsyncOperation> read_async_operation(Reader& reader) {
    AsyncOperation operation;
    auto read = platform::json::read_record(reader, kAsyncOperationShape, [&](std::size_t member) {
        switch (member) {
            case 0:
                return store(reader.read_u32(), operation.ctor);
            case 1:
                return store(reader.read_string(), operation.lean_name);
            default:
                return store(read_wire_type(reader), operation.answer);
        }
    });
    if (!read) return std::unexpected(read.error());
    return operation;
}

// op_type is a u32, and each operation carries a constructor number, a name and an answer type.
ReadResult<AsyncFacility> read_async_facility(Reader& reader) {
    AsyncFacility facility;
    auto read = platform::json::read_record(reader, kAsyncFacilityShape, [&](std::size_t member) {
        switch (member) {
            case 0:
                return store(reader.read_string(), facility.id);
            case 1:
                return store(reader.read_string(), facility.lean_name);
            case 2:
                return store(reader.read_u32(), facility.op_type);
            default:
                return read_all(reader, facility.operations, read_async_operation);
        }
    });
    if (!read) return std::unexpected(read.error());
    return facility;
}

}  // namespace

// Indexes kTypeNames by tag for the variant's name. Contentless tags become that bare string, and
// the rest become a one-key object whose value depends on the tag. For example, Except of string
// and unit becomes {"except":{"error":"string","value":"unit"}}.
void write_json(Writer& writer, const wire::Type& type) {
    const auto name = kTypeNames[static_cast<std::size_t>(type.tag)];
    if (!has_content(type.tag)) {
        writer.string(name);
        return;
    }
    writer.begin_object();
    writer.key(name);
    switch (type.tag) {
        case wire::TypeTag::Option:
        case wire::TypeTag::List:
        case wire::TypeTag::Array:
            write_json(writer, type.element());
            break;
        case wire::TypeTag::Prod:
            write_types(writer, type.parts);
            break;
        case wire::TypeTag::Except:
            writer.begin_object();
            writer.key("error");
            write_json(writer, type.first());
            writer.key("value");
            write_json(writer, type.second());
            writer.end_object();
            break;
        case wire::TypeTag::Function:
            writer.begin_object();
            writer.key("params");
            writer.begin_array();
            // Only the first arity() parts are written as params, and the result comes from
            // result(). read_type_content rebuilds the type with Type::function from these two
            // pieces.
            for (std::size_t i = 0; i < type.arity(); ++i)
                write_json(writer, type.parts[i]);
            writer.end_array();
            writer.key("result");
            write_json(writer, type.result());
            writer.end_object();
            break;
        case wire::TypeTag::Param:
            writer.unsigned_integer(type.index);
            break;
        // This branch is reached only by Inductive, since has_content filtered out Opaque and the
        // contentless tags.
        default:  // Inductive
            writer.begin_object();
            writer.key("index");
            writer.unsigned_integer(type.index);
            writer.key("args");
            write_types(writer, type.parts);
            writer.end_object();
            break;
    }
    writer.end_object();
}

// Every return kind has content. Value and io each carry a single type, eio wraps error and value
// types, and async adds an op number and a list of return types before the value.
void write_json(Writer& writer, const wire::Returns& returns) {
    writer.begin_object();
    switch (returns.kind) {
        case wire::ReturnsKind::Value:
            writer.key("value");
            write_json(writer, returns.value);
            break;
        case wire::ReturnsKind::Io:
            writer.key("io");
            write_json(writer, returns.value);
            break;
        case wire::ReturnsKind::Eio:
            writer.key("eio");
            writer.begin_object();
            writer.key("error");
            write_json(writer, returns.error);
            writer.key("value");
            write_json(writer, returns.value);
            writer.end_object();
            break;
        case wire::ReturnsKind::Async:
            writer.key("async");
            writer.begin_object();
            writer.key("op");
            writer.unsigned_integer(returns.op);
            writer.key("rets");
            write_types(writer, returns.rets);
            writer.key("value");
            write_json(writer, returns.value);
            writer.end_object();
            break;
    }
    writer.end_object();
}

// The table is an object with a single "types" key holding the declarations in order.
// read_type_table reads it back.
void write_json(Writer& writer, const wire::TypeTable& table) {
    writer.begin_object();
    writer.key("types");
    writer.begin_array();
    for (const wire::TypeDecl& decl : table.types)
        write_declaration(writer, decl);
    writer.end_array();
    writer.end_object();
}

// Top-level keys are written in the order of kBoundaryFields. Named types are written inline, and
// the other lists are written by the helpers above.
void write_json(Writer& writer, const Boundary& boundary) {
    writer.begin_object();
    writer.key("id");
    writer.string(boundary.id);
    writer.key("prefix");
    writer.string(boundary.prefix);
    writer.key("table");
    write_json(writer, boundary.table);
    writer.key("types");
    writer.begin_array();
    for (const NamedType& type : boundary.types) {
        writer.begin_object();
        writer.key("lean_name");
        writer.string(type.lean_name);
        writer.key("params");
        write_strings(writer, type.params);
        writer.key("structure");
        writer.boolean(type.structure);
        writer.key("opaque");
        writer.boolean(type.opaque);
        writer.key("fingerprint");
        writer.string(type.fingerprint);
        writer.end_object();
    }
    writer.end_array();
    writer.key("functions");
    writer.begin_array();
    for (const Function& function : boundary.functions)
        write_function(writer, function);
    writer.end_array();
    writer.key("facilities");
    writer.begin_array();
    for (const BoundaryFacility& facility : boundary.facilities)
        write_facility(writer, facility);
    writer.end_array();
    writer.key("async_facilities");
    writer.begin_array();
    for (const AsyncFacility& facility : boundary.async_facilities) {
        write_async_facility(writer, facility);
    }
    writer.end_array();
    writer.key("run_main");
    // run_main is optional and is written as null when absent. read_boundary reads it with
    // read_optional_string.
    if (boundary.run_main) {
        writer.string(*boundary.run_main);
    } else {
        writer.null();
    }
    writer.key("set_host_extern");
    writer.string(boundary.set_host_extern);
    writer.key("types_symbol");
    writer.string(boundary.types_symbol);
    writer.key("initialize");
    writer.string(boundary.initialize);
    writer.end_object();
}

// Renders the whole boundary into a new string through a Writer bound to it, and returns that
// string.
std::string boundary_json(const Boundary& boundary) {
    std::string text;
    Writer writer(text);
    write_json(writer, boundary);
    return text;
}

// begin_variant matches the name against kTypeNames and reports whether content followed it.
// expect_content then checks that the presence of content agrees with has_content for that tag, so
// {"bool":…} or a bare "list" is rejected.
ReadResult<wire::Type> read_wire_type(Reader& reader) {
    constexpr std::string_view kEnum = "Type";
    VORPA_TRY_ASSIGN(variant, platform::json::begin_variant(reader, kEnum, kTypeNames));
    const auto tag = static_cast<wire::TypeTag>(variant.index);
    VORPA_TRY(platform::json::expect_content(reader, variant, has_content(tag), kEnum));
    // A contentless tag returns right away with no end_variant call, because a bare string opens
    // no object to close.
    if (!variant.has_content) return wire::Type::simple(tag);
    auto type = read_type_content(reader, tag);
    // On a content error, end_variant is skipped and the error is returned as is.
    if (!type) return type;
    VORPA_TRY(platform::json::end_variant(reader, kEnum));
    return type;
}

ReadResult<wire::Returns> read_wire_returns(Reader& reader) {
    constexpr std::string_view kEnum = "Returns";
    // The order follows wire::ReturnsKind, because the matched position is cast directly to it.
    constexpr std::string_view kNames[] = {"value", "io", "eio", "async"};
    VORPA_TRY_ASSIGN(variant, platform::json::begin_variant(reader, kEnum, kNames));
    VORPA_TRY(platform::json::expect_content(reader, variant, true, kEnum));
    wire::Returns returns;
    returns.kind = static_cast<wire::ReturnsKind>(variant.index);
    // Every case below assigns read, and a failure in any of them stops the read before
    // end_variant.
    ReadResult<void> read;
    switch (returns.kind) {
        case wire::ReturnsKind::Value:
        case wire::ReturnsKind::Io:
            read = store(read_wire_type(reader), returns.value);
            break;
        case wire::ReturnsKind::Eio:
            read = platform::json::read_record(reader, kEioShape, [&](std::size_t field) {
                return store(read_wire_type(reader), field == 0 ? returns.error : returns.value);
            });
            break;
        case wire::ReturnsKind::Async:
            read = platform::json::read_record(reader, kAsyncShape, [&](std::size_t field) {
                switch (field) {
                    case 0:
                        return store(reader.read_u32(), returns.op);
                    case 1:
                        return store(read_types(reader), returns.rets);
                    default:
                        return store(read_wire_type(reader), returns.value);
                }
            });
            break;
    }
    if (!read) return std::unexpected(read.error());
    VORPA_TRY(platform::json::end_variant(reader, kEnum));
    return returns;
}

// The single "types" member is the only position, so the callback ignores the index it receives.
ReadResult<wire::TypeTable> read_type_table(Reader& reader) {
    wire::TypeTable table;
    auto read = platform::json::read_record(reader, kTableShape, [&](std::size_t) {
        return read_all(reader, table.types, read_declaration);
    });
    if (!read) return std::unexpected(read.error());
    return table;
}

// Members are stored in place into a default Boundary. Any failing member ends the read, and
// read_record's error is returned.
ReadResult<Boundary> read_boundary(Reader& reader) {
    Boundary boundary;
    auto read = platform::json::read_record(
        reader, kBoundaryShape, [&](std::size_t member) -> ReadResult<void> {
            switch (member) {
                case 0:
                    return store(reader.read_string(), boundary.id);
                case 1:
                    return store(reader.read_string(), boundary.prefix);
                case 2:
                    return store(read_type_table(reader), boundary.table);
                case 3:
                    return read_all(reader, boundary.types, read_named_type);
                case 4:
                    return read_all(reader, boundary.functions, read_function);
                case 5:
                    return read_all(reader, boundary.facilities, read_facility);
                case 6:
                    return read_all(reader, boundary.async_facilities, read_async_facility);
                case 7:
                    return store(reader.read_optional_string(), boundary.run_main);
                case 8:
                    return store(reader.read_string(), boundary.set_host_extern);
                case 9:
                    return store(reader.read_string(), boundary.types_symbol);
                default:
                    return store(reader.read_string(), boundary.initialize);
            }
        });
    if (!read) return std::unexpected(read.error());
    return boundary;
}

// Parses a whole JSON text. read_document supplies the Reader and the target Boundary, and
// read_boundary fills that Boundary through store.
std::expected<Boundary, platform::json::ReadError> boundary_from_json(std::string_view text) {
    return platform::json::read_document<Boundary>(text, [](Reader& reader, Boundary& boundary) {
        return store(read_boundary(reader), boundary);
    });
}

}  // namespace vorpa::codegen

/*
 * Builds, serializes, parses and substitutes into Type, the tree of type expressions of the wire
 * format. Each node is a tag, an index used by Param and Inductive, and parts. The parts are the
 * element of Option, List and Array, the two sides of Prod and Except, a function's parameters
 * followed by its result, or an inductive's arguments. Decoding recurses through decode_at and
 * decode_parts, with a depth that grows by one each level and is refused past kMaxTypeDepth, so
 * deep input ends in a WireError rather than unbounded recursion.
 */
#include "runtime/wire/type.h"

#include <string>
#include <utility>

namespace vorpa::wire {
namespace {

Type with_parts(TypeTag tag, std::vector<Type> parts) {
    Type type;
    type.tag = tag;
    type.parts = std::move(parts);
    return type;
}

std::vector<Type> one(Type element) {
    std::vector<Type> parts;
    parts.push_back(std::move(element));
    return parts;
}

std::vector<Type> two(Type first, Type second) {
    std::vector<Type> parts;
    parts.push_back(std::move(first));
    parts.push_back(std::move(second));
    return parts;
}

// Reads `count` expressions one level below `depth` into `parts`. Storage grows with what
// was read, never with what a count claims.
Result<void> decode_parts(WireReader& reader, size_t count, size_t depth, std::vector<Type>& parts);

Result<Type> decode_at(WireReader& reader, size_t depth) {
    // Type::decode starts at depth 1, so the outermost node is level 1 and the deepest node
    // allowed is at level kMaxTypeDepth.
    if (depth > kMaxTypeDepth) {
        return WireError{"a type expression nests deeper than " + std::to_string(kMaxTypeDepth) +
                         " levels"};
    }
    Result<uint8_t> tag_byte = reader.read_u8();
    if (!tag_byte) return tag_byte.take_error();
    // Tags above kLastTypeTag are refused before the cast, so type.tag is always a known tag.
    if (*tag_byte > kLastTypeTag) {
        return WireError{"unknown type tag " + std::to_string(*tag_byte)};
    }
    Type type;
    type.tag = static_cast<TypeTag>(*tag_byte);
    switch (type.tag) {
        case TypeTag::Option:
        case TypeTag::List:
        case TypeTag::Array: {
            Result<void> read = decode_parts(reader, 1, depth, type.parts);
            if (!read) return read.take_error();
            break;
        }
        case TypeTag::Prod:
        case TypeTag::Except: {
            Result<void> read = decode_parts(reader, 2, depth, type.parts);
            if (!read) return read.take_error();
            break;
        }
        case TypeTag::Function: {
            // Each part takes at least its tag byte, so read_len(1) refuses a count larger than
            // the bytes left.
            Result<uint32_t> count = reader.read_len(1);
            if (!count) return count.take_error();
            // The parameters, then the result.
            Result<void> read = decode_parts(reader, size_t{*count} + 1, depth, type.parts);
            if (!read) return read.take_error();
            break;
        }
        case TypeTag::Param: {
            Result<uint32_t> index = reader.read_u32();
            if (!index) return index.take_error();
            type.index = *index;
            break;
        }
        case TypeTag::Inductive: {
            Result<uint32_t> index = reader.read_u32();
            if (!index) return index.take_error();
            type.index = *index;
            Result<uint32_t> count = reader.read_len(1);
            if (!count) return count.take_error();
            Result<void> read = decode_parts(reader, *count, depth, type.parts);
            if (!read) return read.take_error();
            break;
        }
        // The remaining tags carry nothing beyond the tag byte.
        default:
            break;
    }
    return type;
}

Result<void> decode_parts(WireReader& reader, size_t count, size_t depth,
                          std::vector<Type>& parts) {
    for (size_t i = 0; i < count; ++i) {
        Result<Type> part = decode_at(reader, depth + 1);
        if (!part) return part.take_error();
        parts.push_back(std::move(*part));
    }
    return {};
}

}  // namespace

Type Type::simple(TypeTag tag) {
    return with_parts(tag, {});
}

Type Type::option(Type element) {
    return with_parts(TypeTag::Option, one(std::move(element)));
}

Type Type::list(Type element) {
    return with_parts(TypeTag::List, one(std::move(element)));
}

Type Type::array(Type element) {
    return with_parts(TypeTag::Array, one(std::move(element)));
}

Type Type::prod(Type first, Type second) {
    return with_parts(TypeTag::Prod, two(std::move(first), std::move(second)));
}

Type Type::except(Type error, Type value) {
    return with_parts(TypeTag::Except, two(std::move(error), std::move(value)));
}

Type Type::function(std::vector<Type> params, Type result) {
    // The result goes last, the order decode_at reads for Function.
    params.push_back(std::move(result));
    return with_parts(TypeTag::Function, std::move(params));
}

Type Type::param(uint32_t index) {
    Type type = with_parts(TypeTag::Param, {});
    type.index = index;
    return type;
}

Type Type::inductive(uint32_t declaration, std::vector<Type> args) {
    Type type = with_parts(TypeTag::Inductive, std::move(args));
    type.index = declaration;
    return type;
}

void Type::encode(Bytes& out) const {
    write_u8(out, static_cast<uint8_t>(tag));
    switch (tag) {
        case TypeTag::Function:
            // The count written is arity(); decode reads that count plus one parts, the last being
            // the result.
            write_length(out, arity());
            break;
        case TypeTag::Param:
            write_u32(out, index);
            // Param nodes have no parts, so nothing follows the index.
            return;
        case TypeTag::Inductive:
            write_u32(out, index);
            write_length(out, parts.size());
            break;
        default:
            break;
    }
    for (const Type& part : parts)
        part.encode(out);
}

Result<Type> Type::decode(WireReader& reader) {
    return decode_at(reader, 1);
}

Result<Type> Type::instantiate(const std::vector<Type>& args) const {
    if (tag == TypeTag::Param) {
        if (index >= args.size()) {
            return WireError{"type parameter " + std::to_string(index) + " of " +
                             std::to_string(args.size()) + " is not instantiated"};
        }
        // The argument is returned as it is and not instantiated again, so a single pass
        // substitutes; index 2 with two args fails with "type parameter 2 of 2 is not
        // instantiated".
        return args[index];
    }
    Result<std::vector<Type>> new_parts = instantiate_all(parts, args);
    if (!new_parts) return new_parts.take_error();
    Type copy = with_parts(tag, std::move(*new_parts));
    copy.index = index;
    // index and lean_type carry over, so an Inductive keeps its declaration.
    copy.lean_type = lean_type;
    return copy;
}

Result<std::vector<Type>> instantiate_all(const std::vector<Type>& types,
                                          const std::vector<Type>& args) {
    std::vector<Type> result;
    // Stops at the first failing type, and the partial result is dropped.
    result.reserve(types.size());
    for (const Type& type : types) {
        Result<Type> instantiated = type.instantiate(args);
        if (!instantiated) return instantiated.take_error();
        result.push_back(std::move(*instantiated));
    }
    return result;
}

bool operator==(const Type& a, const Type& b) {
    // lean_type is not compared, so two types that differ only in it are equal.
    return a.tag == b.tag && a.index == b.index && a.parts == b.parts;
}

}  // namespace vorpa::wire

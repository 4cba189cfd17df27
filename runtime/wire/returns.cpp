/*
 * Builds, serializes, parses and instantiates Returns, the description of what a boundary-crossing
 * function gives back. The factories all start from plain and set only the fields their kind uses,
 * and decode also leaves unused fields at their defaults, so operator== can compare every field.
 * encode and decode share one layout: the kind byte, then the error type for Eio, then for Async
 * the op and the counted answer types, and last the value type.
 */
#include "runtime/wire/returns.h"

#include <string>
#include <utility>

namespace vorpa::wire {

Returns Returns::plain(Type value) {
    Returns returns;
    returns.value = std::move(value);
    return returns;
}

Returns Returns::io(Type value) {
    Returns returns = plain(std::move(value));
    returns.kind = ReturnsKind::Io;
    return returns;
}

Returns Returns::eio(Type error, Type value) {
    Returns returns = plain(std::move(value));
    returns.kind = ReturnsKind::Eio;
    returns.error = std::move(error);
    return returns;
}

Returns Returns::async(uint32_t op, std::vector<Type> rets, Type value) {
    Returns returns = plain(std::move(value));
    returns.kind = ReturnsKind::Async;
    returns.op = op;
    returns.rets = std::move(rets);
    return returns;
}

void Returns::encode(Bytes& out) const {
    write_u8(out, static_cast<uint8_t>(kind));
    // Only Eio writes an error type; decode reads one under the same condition.
    if (kind == ReturnsKind::Eio) error.encode(out);
    if (kind == ReturnsKind::Async) {
        write_u32(out, op);
        write_length(out, rets.size());
        for (const Type& answer : rets)
            answer.encode(out);
    }
    value.encode(out);
}

Result<Returns> Returns::decode(WireReader& reader) {
    Result<uint8_t> kind_byte = reader.read_u8();
    if (!kind_byte) return kind_byte.take_error();
    // Kind bytes above Async's 3 are refused before the cast, so returns.kind always holds a named
    // enumerator.
    if (*kind_byte > static_cast<uint8_t>(ReturnsKind::Async)) {
        return WireError{"invalid result kind " + std::to_string(*kind_byte)};
    }
    Returns returns;
    returns.kind = static_cast<ReturnsKind>(*kind_byte);
    if (returns.kind == ReturnsKind::Eio) {
        Result<Type> error = Type::decode(reader);
        if (!error) return error.take_error();
        returns.error = std::move(*error);
    }
    if (returns.kind == ReturnsKind::Async) {
        Result<uint32_t> op = reader.read_u32();
        if (!op) return op.take_error();
        returns.op = *op;
        // Each answer type takes at least its tag byte, hence a minimum of 1 byte per entry.
        Result<uint32_t> count = reader.read_len(1);
        if (!count) return count.take_error();
        for (uint32_t i = 0; i < *count; ++i) {
            Result<Type> answer = Type::decode(reader);
            if (!answer) return answer.take_error();
            returns.rets.push_back(std::move(*answer));
        }
    }
    Result<Type> value = Type::decode(reader);
    if (!value) return value.take_error();
    returns.value = std::move(*value);
    return returns;
}

Result<Returns> Returns::instantiate(const std::vector<Type>& args) const {
    Returns result;
    result.kind = kind;
    result.op = op;
    // Answer types are copied rather than instantiated, and op is kept, so only error and value
    // see the arguments.
    result.rets = rets;
    if (kind == ReturnsKind::Eio) {
        Result<Type> new_error = error.instantiate(args);
        if (!new_error) return new_error.take_error();
        result.error = std::move(*new_error);
    }
    Result<Type> new_value = value.instantiate(args);
    if (!new_value) return new_value.take_error();
    result.value = std::move(*new_value);
    return result;
}

bool operator==(const Returns& a, const Returns& b) {
    return a.kind == b.kind && a.value == b.value && a.error == b.error && a.op == b.op &&
           a.rets == b.rets;
}

}  // namespace vorpa::wire

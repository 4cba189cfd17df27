#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/boundary.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"

// The comma-separated lists of the host bindings whose items pair a name with a text derived
// from a type: parameters, record members, field decoders, argument pairs. Each item is one
// fixed format filled by the generator's own renderer of a type (its type text or its
// descriptor expression in the mode the item needs); the generators join the items.
namespace vorpa::codegen::host {

// A generator's text for a type expression.
using TypeText = std::function<std::string(const wire::Type&)>;

// The type of a member: a constructor's field, a boundary parameter, or a bare type.
inline const wire::Type& member_type(const wire::Type& type) {
    return type;
}
inline const wire::Type& member_type(const wire::Field& field) {
    return field.ty;
}
inline const wire::Type& member_type(const BoundaryParam& param) {
    return param.ty;
}

// Items of a name and a rendered type ("name" and "type" below).
enum class MemberItem {
    NameColonType,         // "name: type": TypeScript and Python parameters, Swift case values
    TsFieldDecoder,        // "name: type.decode(r)"
    TsUnionMember,         // "readonly name: type"
    TsArgumentPair,        // "[type, name, \"name\"]": refusals name the parameter
    SwiftDecoderArgument,  // "name: try type.decode(&r)"
    SwiftInitParam,        // "name: type", a function type marked @escaping
    SwiftFunctionParam,    // "_ name: type", a function type marked @escaping
    PythonArgumentPair,    // "(type, name),"
    GoParam,               // "name type"
};

// Items of a rendered type alone.
enum class TypeItem {
    Text,                // "type"
    PythonDecodedField,  // "type.decode(r)"
    PythonTupleItem,     // "type,"
};

std::string member_item(MemberItem item, std::string_view name, const wire::Type& type,
                        const TypeText& render);
std::string type_item(TypeItem item, const wire::Type& type, const TypeText& render);

// One item per member, paired with the names by position up to the shorter list.
template <typename Member>
std::vector<std::string> member_items(MemberItem item, std::span<const Member> members,
                                      std::span<const std::string> names, const TypeText& render) {
    std::vector<std::string> items;
    const std::size_t count = std::min(members.size(), names.size());
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        items.push_back(member_item(item, names[i], member_type(members[i]), render));
    return items;
}

template <typename Member>
std::vector<std::string> type_items(TypeItem item, std::span<const Member> members,
                                    const TypeText& render) {
    std::vector<std::string> items;
    items.reserve(members.size());
    for (const Member& member : members)
        items.push_back(type_item(item, member_type(member), render));
    return items;
}

// The parameters of a TypeScript function type, numbered from 0: "a0: type", "a1: type", ...
std::vector<std::string> ts_function_type_params(std::span<const wire::Type> params,
                                                 const TypeText& render);

// The aliases of the packages that provide extern types: the distinct packages in byte order,
// the i-th named `alias_prefix` and i ("ext" in TypeScript, "_ext_" in Python).
inline constexpr std::string_view kTsAliasPrefix = "ext";
inline constexpr std::string_view kPythonAliasPrefix = "_ext_";
std::map<std::string, std::string, std::less<>> extern_package_aliases(
    std::span<const std::string> packages, std::string_view alias_prefix);

}  // namespace vorpa::codegen::host

/*
 * Builds small pieces of host-language source that list members, parameters and types, choosing
 * the form by an enumeration value. Each form calls the caller's `render` to turn a wire type into
 * that language's type or descriptor text, so one member list can be written for TypeScript,
 * Swift, Python or Go. `extern_package_aliases` numbers the distinct extern packages in sorted
 * order, so the aliases do not depend on the order in which the packages were met.
 */
#include "codegen/host/member_lists.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/panic.h"

namespace vorpa::codegen::host {
namespace {

// Swift needs a closure parameter marked as escaping; a function inside another type is
// escaping already.
std::string swift_parameter_type(const wire::Type& type, const TypeText& render) {
    std::string text = render(type);
    // Only the parameter's own top-level type is checked; a function nested inside an Option or a
    // list gets no marker.
    if (type.tag == wire::TypeTag::Function) return fmt::format("@escaping {}", text);
    return text;
}

}  // namespace

std::string member_item(MemberItem item, std::string_view name, const wire::Type& type,
                        const TypeText& render) {
    // Each form wraps the same name and rendered type; for a field `x`, the result is `x: T` or,
    // for the TypeScript decoder form, `x: T.decode(r)`, where T is what `render` returns.
    switch (item) {
        case MemberItem::NameColonType:
            return fmt::format("{}: {}", name, render(type));
        case MemberItem::TsFieldDecoder:
            return fmt::format("{}: {}.decode(r)", name, render(type));
        case MemberItem::TsUnionMember:
            return fmt::format("readonly {}: {}", name, render(type));
        case MemberItem::TsArgumentPair:
            // A parameter name is an identifier: quoted, it is its own string literal.
            return fmt::format("[{}, {}, \"{}\"]", render(type), name, name);
        case MemberItem::SwiftDecoderArgument:
            return fmt::format("{}: try {}.decode(&r)", name, render(type));
        case MemberItem::SwiftInitParam:
            return fmt::format("{}: {}", name, swift_parameter_type(type, render));
        case MemberItem::SwiftFunctionParam:
            // The leading `_` drops Swift's argument label, so callers pass the argument by
            // position.
            return fmt::format("_ {}: {}", name, swift_parameter_type(type, render));
        case MemberItem::PythonArgumentPair:
            // Each pair carries its own trailing comma, so items are written one after another
            // without a separator.
            return fmt::format("({}, {}),", render(type), name);
        case MemberItem::GoParam:
            return fmt::format("{} {}", name, render(type));
    }
    panic("member_item: an item form outside the enumeration");
}

std::string type_item(TypeItem item, const wire::Type& type, const TypeText& render) {
    switch (item) {
        case TypeItem::Text:
            return render(type);
        case TypeItem::PythonDecodedField:
            return fmt::format("{}.decode(r)", render(type));
        case TypeItem::PythonTupleItem:
            // A one-element Python tuple needs the comma, so each item carries its own.
            return fmt::format("{},", render(type));
    }
    panic("type_item: an item form outside the enumeration");
}

std::vector<std::string> ts_function_type_params(std::span<const wire::Type> params,
                                                 const TypeText& render) {
    std::vector<std::string> items;
    items.reserve(params.size());
    // Parameters are named by position, a0, a1 and so on, since a function type carries no
    // parameter names.
    for (std::size_t i = 0; i < params.size(); ++i)
        items.push_back(fmt::format("a{}: {}", i, render(params[i])));
    return items;
}

std::map<std::string, std::string, std::less<>> extern_package_aliases(
    std::span<const std::string> packages, std::string_view alias_prefix) {
    // Sorting and then removing duplicates means each package gets one alias, numbered in byte
    // order: packages {b, a, b} with prefix `ext` give a as ext0 and b as ext1.
    std::vector<std::string> sorted(packages.begin(), packages.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::map<std::string, std::string, std::less<>> aliases;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        aliases.emplace(std::move(sorted[i]), fmt::format("{}{}", alias_prefix, i));
    return aliases;
}

}  // namespace vorpa::codegen::host

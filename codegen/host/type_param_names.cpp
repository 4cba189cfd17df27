/*
 * Spells type parameters by position. Candidate index i stands for the letter i % 26 followed,
 * past 25, by the round i / 26; the constructor parses the binding's taken names back into
 * candidate indices, sorted and without repeats. name walks those indices to skip the taken
 * candidates, and item and items build each binding's generic-list entries around that name and
 * its lower-case form.
 */
#include "codegen/host/type_param_names.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/panic.h"

namespace vorpa::codegen::host {

namespace {

std::string candidate(std::uint64_t index) {
    // Example: 2 gives "C", 25 gives "Z", 26 gives "A1" and 54 gives "C2"; rounds start at 1, so
    // no candidate ends in "0".
    std::string name(1, static_cast<char>('A' + index % 26));
    if (index > 25) name += std::to_string(index / 26);
    return name;
}

// The index of the candidate spelled `name`, if it is one.
std::optional<std::uint64_t> candidate_index(std::string_view name) {
    // Only a name whose first character is a capital letter can be a candidate; anything else is
    // ignored and stays free to use.
    if (name.empty() || name.front() < 'A' || name.front() > 'Z') return std::nullopt;
    const std::uint64_t letter = static_cast<std::uint64_t>(name.front() - 'A');
    const std::string_view digits = name.substr(1);
    // A bare letter is index 0 to 25.
    if (digits.empty()) return letter;
    // Rejects what candidate never writes: a round with a leading zero ("A0", "B01") or any
    // non-digit. Twelve digits at most keep stoull and the multiplication by 26 well inside 64
    // bits.
    if (digits.size() > 12 || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Example: "C2" gives 2 * 26 + 2 = 54, the index that candidate turns back into "C2".
    return std::stoull(std::string(digits)) * 26 + letter;
}

}  // namespace

TypeParamNames::TypeParamNames(std::span<const std::string> taken) {
    for (const std::string& name : taken) {
        if (const std::optional<std::uint64_t> index = candidate_index(name))
            taken_.push_back(*index);
    }
    // Sorting and removing repeats lets name skip the taken indices in one pass, counting each
    // only once.
    std::sort(taken_.begin(), taken_.end());
    taken_.erase(std::unique(taken_.begin(), taken_.end()), taken_.end());
}

std::string TypeParamNames::name(std::uint32_t position) const {
    std::uint64_t index = position;
    // Each taken index at or below the current one pushes the parameter one candidate further.
    // Example: taken {0, 2}; position 0 starts at 0, 0 lifts it to 1, 2 is greater and stops: "B".
    // Position 1 starts at 1, 0 lifts it to 2, 2 lifts it to 3: "D".
    for (const std::uint64_t taken : taken_) {
        if (taken > index) break;
        ++index;
    }
    return candidate(index);
}

std::string TypeParamNames::lower_name(std::uint32_t position) const {
    std::string name = this->name(position);
    // Only the letter is lowered; the round digits are unchanged.
    name.front() = static_cast<char>(name.front() - 'A' + 'a');
    return name;
}

std::string TypeParamNames::item(TypeParamItem item, std::uint32_t position) const {
    // Both spellings are built for every item form, whether or not the chosen form uses them.
    const std::string name = this->name(position);
    const std::string lower = lower_name(position);
    switch (item) {
        case TypeParamItem::Name:
            return name;
        case TypeParamItem::LowerName:
            return lower;
        case TypeParamItem::DescriptorName:
            return fmt::format("type{}", name);
        case TypeParamItem::SwiftEquatable:
            return fmt::format("{}: Equatable", name);
        case TypeParamItem::SwiftSendable:
            return fmt::format("{}: Sendable", name);
        case TypeParamItem::SwiftTypeDescriptorParam:
            return fmt::format("_ {}: VorpaType<{}>", lower, name);
        case TypeParamItem::SwiftDescriptorArgument:
            return fmt::format(", {}.expr", lower);
        case TypeParamItem::SwiftTypeArgument:
            return fmt::format("type{}.expr", name);
        case TypeParamItem::SwiftFunctionDescriptorParam:
            return fmt::format("_ type{}: VorpaType<{}>", name, name);
        case TypeParamItem::TsFunctionDescriptorParam:
            return fmt::format("type{}: L.Type<{}>", name, name);
        case TypeParamItem::TsTypeDescriptorParam:
            return fmt::format("{}: L.Type<{}>", lower, name);
        case TypeParamItem::PythonInitParam:
            return fmt::format("type_{}", lower);
        case TypeParamItem::PythonDescriptorParam:
            return fmt::format("type_{}: vorpa_py.Type[{}]", lower, name);
        case TypeParamItem::PythonTypeArgument:
            return fmt::format("type_{},", lower);
        case TypeParamItem::GoDescriptorType:
            return fmt::format("vorpa.Type[{}]", name);
        case TypeParamItem::GoDescriptorParam:
            return fmt::format("type{} vorpa.Type[{}]", name, name);
        case TypeParamItem::GoExprArgument:
            return fmt::format("t.type{}.Expr()", name);
        case TypeParamItem::GoReceiverDescriptor:
            return fmt::format("t.type{}", name);
        case TypeParamItem::GoTrailingDescriptor:
            return fmt::format(", type{}", name);
    }
    // Reached only when item holds a value outside the enumerators, as an integer cast to the enum
    // could.
    panic("TypeParamNames::item: an item form outside the enumeration");
}

std::vector<std::string> TypeParamNames::items(TypeParamItem item, std::uint32_t count) const {
    std::vector<std::string> items;
    // Position 0 to count - 1 in order, each through item, so count 0 gives an empty list.
    items.reserve(count);
    for (std::uint32_t position = 0; position < count; ++position)
        items.push_back(this->item(item, position));
    return items;
}

}  // namespace vorpa::codegen::host

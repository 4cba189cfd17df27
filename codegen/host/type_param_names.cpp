#include "codegen/host/type_param_names.h"

#include <fmt/format.h>

#include "platform/panic.h"

namespace vorpa::codegen::host {

std::string type_param_name(std::uint32_t position) {
    std::string name(1, static_cast<char>('A' + position % 26));
    if (position > 25) name += std::to_string(position / 26);
    return name;
}

std::string lower_type_param_name(std::uint32_t position) {
    std::string name = type_param_name(position);
    name.front() = static_cast<char>(name.front() - 'A' + 'a');
    return name;
}

std::string type_param_item(TypeParamItem item, std::uint32_t position) {
    const std::string name = type_param_name(position);
    const std::string lower = lower_type_param_name(position);
    switch (item) {
        case TypeParamItem::Name:
            return name;
        case TypeParamItem::LowerName:
            return lower;
        case TypeParamItem::DescriptorName:
            return fmt::format("type{}", name);
        case TypeParamItem::SwiftEquatable:
            return fmt::format("{}: Equatable", name);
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
    panic("type_param_item: an item form outside the enumeration");
}

std::vector<std::string> type_param_items(TypeParamItem item, std::uint32_t count) {
    std::vector<std::string> items;
    items.reserve(count);
    for (std::uint32_t position = 0; position < count; ++position)
        items.push_back(type_param_item(item, position));
    return items;
}

}  // namespace vorpa::codegen::host

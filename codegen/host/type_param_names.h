#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Names of type parameters in the host bindings. A type parameter has only its position in a
// declaration; every binding names position i by one rule and derives from that name the items
// of its generic lists. The generators choose the lists and join the items.
namespace vorpa::codegen::host {

// A to Z for positions 0 to 25, then the letter followed by position / 26 in decimal
// (26 is A1, 51 is Z1, 52 is A2).
std::string type_param_name(std::uint32_t position);

// The name with its letter lowered; the digits stay (a, z, a1).
std::string lower_type_param_name(std::uint32_t position);

// The item forms of the generic lists. N stands for the name, n for the lower-case name.
enum class TypeParamItem {
    Name,                          // N: generic parameters and arguments of every binding
    LowerName,                     // n
    DescriptorName,                // "typeN": TypeScript function parameters, Go descriptors
    SwiftEquatable,                // "N: Equatable"
    SwiftTypeDescriptorParam,      // "_ n: VorpaType<N>"
    SwiftDescriptorArgument,       // ", n.expr", its separator included
    SwiftTypeArgument,             // "typeN.expr"
    SwiftFunctionDescriptorParam,  // "_ typeN: VorpaType<N>"
    TsFunctionDescriptorParam,     // "typeN: L.Type<N>"
    TsTypeDescriptorParam,         // "n: L.Type<N>"
    PythonInitParam,               // "type_n"
    PythonDescriptorParam,         // "type_n: vorpa_py.Type[N]"
    PythonTypeArgument,            // "type_n,", so that one parameter still makes a tuple
    GoDescriptorType,              // "vorpa.Type[N]"
    GoDescriptorParam,             // "typeN vorpa.Type[N]"
    GoExprArgument,                // "t.typeN.Expr()"
    GoReceiverDescriptor,          // "t.typeN"
    GoTrailingDescriptor,          // ", typeN", its separator included
};

// The item for the parameter at `position`.
std::string type_param_item(TypeParamItem item, std::uint32_t position);

// The items for the parameters 0 to count - 1, in order.
std::vector<std::string> type_param_items(TypeParamItem item, std::uint32_t count);

}  // namespace vorpa::codegen::host

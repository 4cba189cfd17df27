#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Names of type parameters in the host bindings. A type parameter has only its position in a
// declaration; every binding names position i by one rule and derives from that name the items
// of its generic lists. The generators choose the lists and join the items.
namespace vorpa::codegen::host {

// The item forms of the generic lists. N stands for the name, n for the lower-case name.
enum class TypeParamItem {
    Name,                          // N: generic parameters and arguments of every binding
    LowerName,                     // n
    DescriptorName,                // "typeN": TypeScript function parameters, Go descriptors
    SwiftEquatable,                // "N: Equatable"
    SwiftSendable,                 // "N: Sendable"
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

// The names of one binding's type parameters. The candidates run A to Z, then the letter
// followed by a round number in decimal (A1 … Z1, A2 …); position i takes the i-th candidate
// that is not taken. Taken are the names the binding gives the program's own types (a Lean
// type named A would otherwise be shadowed by the parameter inside a generic declaration) and
// the names its own code uses.
class TypeParamNames {
  public:
    TypeParamNames() = default;
    explicit TypeParamNames(std::span<const std::string> taken);

    std::string name(std::uint32_t position) const;
    // The name with its letter lowered; the digits stay (a, z, a1).
    std::string lower_name(std::uint32_t position) const;
    // The item for the parameter at `position`.
    std::string item(TypeParamItem item, std::uint32_t position) const;
    // The items for the parameters 0 to count - 1, in order.
    std::vector<std::string> items(TypeParamItem item, std::uint32_t count) const;

  private:
    std::vector<std::uint64_t> taken_;  // the indices of the taken candidates, sorted
};

}  // namespace vorpa::codegen::host

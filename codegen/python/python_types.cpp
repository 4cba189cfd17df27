/*
 * Turns a wire type expression into Python text: the `vorpa_py` descriptor expression, the type
 * hint, and the wider hint for arguments. All three recurse over `type.parts` and name boundary
 * types through `PythonNames`, panicking on an index outside the boundary.
 * `python_returns_descriptor` wraps result descriptors by return kind, always in the module
 * context.
 */
#include "codegen/python/python_types.h"

#include <array>

#include <fmt/format.h>

#include "codegen/core/text_forms.h"
#include "codegen/host/type_param_names.h"
#include "platform/panic.h"

namespace vorpa::codegen::python {
namespace {

using wire::TypeTag;

// Indexed by the numeric value of `TypeTag`. Every tag below the table's size is a leaf, so the
// order here must follow the enum's order.
constexpr std::array<std::string_view, 20> kLeafDescriptors = {
    "NAT",     "INT",  "BOOL",   "UINT8", "UINT16",     "UINT32",      "UINT64",
    "USIZE",   "INT8", "INT16",  "INT32", "INT64",      "ISIZE",       "FLOAT",
    "FLOAT32", "CHAR", "STRING", "UNIT",  "BYTE_ARRAY", "FLOAT_ARRAY",
};

// A tag is a leaf exactly when it indexes `kLeafDescriptors`.
bool is_leaf(TypeTag tag) {
    return static_cast<std::size_t>(tag) < kLeafDescriptors.size();
}

// Only the first `count` parts are rendered. For a function this is its arity, so the result part,
// which follows the parameters, is left out.
template <typename Render>
std::string joined(const std::vector<wire::Type>& types, std::size_t count, Render render) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        out += render(types[i]);
    }
    return out;
}

// Panics rather than reading past `names.types` when an index lies outside the boundary.
const PythonType& named(const PythonNames& names, std::uint32_t index) {
    if (index >= names.types.size()) panic("a type expression names a type outside the boundary");
    return names.types[index];
}

}  // namespace

// Builds the descriptor by recursion over the parts. For example, a list of Nat gives
// "vorpa_py.list_of(vorpa_py.NAT)", and a pair of String and Bool gives
// "vorpa_py.pair(vorpa_py.STRING, vorpa_py.BOOL)".
std::string python_descriptor(const wire::Type& type, DescriptorContext context,
                              const PythonNames& names) {
    const auto inner = [&](const wire::Type& part) {
        return python_descriptor(part, context, names);
    };
    if (is_leaf(type.tag))
        return fmt::format("vorpa_py.{}", kLeafDescriptors[static_cast<std::size_t>(type.tag)]);
    switch (type.tag) {
        case TypeTag::Option:
            return fmt::format("vorpa_py.option({})", inner(type.element()));
        case TypeTag::List:
            return fmt::format("vorpa_py.list_of({})", inner(type.element()));
        case TypeTag::Array:
            return fmt::format("vorpa_py.array_of({})", inner(type.element()));
        case TypeTag::Prod:
            return fmt::format("vorpa_py.pair({}, {})", inner(type.first()), inner(type.second()));
        case TypeTag::Except:
            return fmt::format("vorpa_py.except_({}, {})", inner(type.first()),
                               inner(type.second()));
        case TypeTag::Function:
            return fmt::format("vorpa_py.function([{}], {})",
                               joined(type.parts, type.arity(), inner), inner(type.result()));
        case TypeTag::Param: {
            const std::string parameter =
                names.type_params.item(host::TypeParamItem::PythonInitParam, type.index);
            // Inside a descriptor class the parameter is read from the instance, so "type_a"
            // becomes "self.type_a".
            return context == DescriptorContext::DescriptorClass ? "self." + parameter : parameter;
        }
        case TypeTag::Inductive:
            // An opaque type's instance: the Lean type its handles hold.
            if (!type.lean_type.empty()) {
                return fmt::format("{}({})", named(names, type.index).descriptor,
                                   json_string_literal(type.lean_type));
            }
            // An inductive calls its descriptor function with the descriptors of its type
            // arguments. With no arguments this is a bare call, such as "point_type()".
            return fmt::format("{}({})", named(names, type.index).descriptor,
                               joined(type.parts, type.parts.size(), inner));
        case TypeTag::Opaque:
            if (!type.lean_type.empty()) {
                return fmt::format("vorpa_py.opaque({})", json_string_literal(type.lean_type));
            }
            return "vorpa_py.OPAQUE";
        default:
            panic("a type expression of an unknown kind");
    }
}

// Leaf integer tags fall to the default branch.
std::string python_type_hint(const wire::Type& type, const PythonNames& names) {
    const auto inner = [&](const wire::Type& part) { return python_type_hint(part, names); };
    switch (type.tag) {
        case TypeTag::Bool:
            return "bool";
        case TypeTag::Float:
        case TypeTag::Float32:
            return "float";
        case TypeTag::Char:
        case TypeTag::String:
            return "str";
        case TypeTag::Unit:
            return "None";
        case TypeTag::ByteArray:
            return "bytes";
        case TypeTag::FloatArray:
            return "_t.List[float]";
        case TypeTag::Option: {
            const TypeTag element = type.element().tag;
            // `Optional[X]` already uses None for the absent case. A Unit or Option element would
            // make that None ambiguous, so the present value is wrapped in `vorpa_py.Some`.
            if (element == TypeTag::Unit || element == TypeTag::Option)
                return fmt::format("_t.Optional[vorpa_py.Some[{}]]", inner(type.element()));
            return fmt::format("_t.Optional[{}]", inner(type.element()));
        }
        case TypeTag::List:
        case TypeTag::Array:
            return fmt::format("_t.List[{}]", inner(type.element()));
        case TypeTag::Prod:
            return fmt::format("_t.Tuple[{}, {}]", inner(type.first()), inner(type.second()));
        case TypeTag::Except:
            // The hint's order is the reverse of the parts: `Ok` takes the second part and `Err`
            // the first. For example, an Except of String and Nat gives
            // "_t.Union[vorpa_py.Ok[int], vorpa_py.Err[str]]".
            return fmt::format("_t.Union[vorpa_py.Ok[{}], vorpa_py.Err[{}]]", inner(type.second()),
                               inner(type.first()));
        case TypeTag::Function:
            return fmt::format("_t.Callable[[{}], {}]", joined(type.parts, type.arity(), inner),
                               inner(type.result()));
        case TypeTag::Param:
            return names.type_params.name(type.index);
        case TypeTag::Inductive: {
            const std::string& class_name = named(names, type.index).class_name;
            if (type.parts.empty()) return class_name;
            return fmt::format("{}[{}]", class_name, joined(type.parts, type.parts.size(), inner));
        }
        case TypeTag::Opaque:
            return "vorpa_py.Opaque";
        default:
            // Nat, Int and the fixed-width integers.
            if (is_leaf(type.tag)) return "int";
            panic("a type expression of an unknown kind");
    }
}

// Widens only through Option and Prod. Lists, arrays and every other tag fall back to
// `python_type_hint`, so no buffer widening happens inside them.
std::string python_argument_hint(const wire::Type& type, const PythonNames& names) {
    const auto inner = [&](const wire::Type& part) { return python_argument_hint(part, names); };
    switch (type.tag) {
        case TypeTag::ByteArray:
            return "vorpa_py.Buffer";
        case TypeTag::FloatArray:
            return "_t.Union[_t.Sequence[float], vorpa_py.Buffer]";
        case TypeTag::Option: {
            const TypeTag element = type.element().tag;
            if (element == TypeTag::Unit || element == TypeTag::Option)
                return python_type_hint(type, names);
            return fmt::format("_t.Optional[{}]", inner(type.element()));
        }
        case TypeTag::Prod:
            return fmt::format("_t.Tuple[{}, {}]", inner(type.first()), inner(type.second()));
        default:
            return python_type_hint(type, names);
    }
}

std::string python_returns_descriptor(const wire::Returns& returns, const PythonNames& names) {
    const auto descriptor = [&](const wire::Type& type) {
        return python_descriptor(type, DescriptorContext::Module, names);
    };
    switch (returns.kind) {
        case wire::ReturnsKind::Value:
            return fmt::format("vorpa_py.value({})", descriptor(returns.value));
        case wire::ReturnsKind::Io:
            return fmt::format("vorpa_py.io({})", descriptor(returns.value));
        case wire::ReturnsKind::Eio:
            return fmt::format("vorpa_py.eio({}, {})", descriptor(returns.error),
                               descriptor(returns.value));
        case wire::ReturnsKind::Async:
            // An async result calls its operation type's descriptor function with no arguments,
            // followed by the value descriptor. An Eio result gives the error descriptor before
            // the value descriptor.
            return fmt::format("vorpa_py.async_({}(), {})", named(names, returns.op).descriptor,
                               descriptor(returns.value));
    }
    // Reached only for a `kind` outside the enumerators handled above.
    panic("a result description of an unknown kind");
}

}  // namespace vorpa::codegen::python

/*
 * Finds the type declarations whose values can contain values of themselves. It builds a graph in
 * which declaration i has an edge to every inductive referenced anywhere in its constructors'
 * field types. It then asks `is_recursive` over all declarations. Function types add no edges.
 */
#include "codegen/python/python_nesting.h"

#include "codegen/core/recursion.h"

namespace vorpa::codegen::python {
namespace {

// Recursion follows the type's nesting, which the type table's validation bounds.
void referenced_declarations(const wire::Type& type, std::vector<std::uint32_t>& out) {
    // A function type is not descended: its parameter and result types hold no nested data.
    if (type.tag == wire::TypeTag::Function) return;
    // An inductive is recorded, and its type arguments are still walked below.
    if (type.tag == wire::TypeTag::Inductive) out.push_back(type.index);
    for (const wire::Type& part : type.parts)
        referenced_declarations(part, out);
}

}  // namespace

std::vector<bool> nesting_declarations(std::span<const wire::TypeDecl> declarations) {
    DependencyGraph graph;
    graph.successors.resize(declarations.size());
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        for (const wire::Ctor& ctor : declarations[i].ctors) {
            for (const wire::Field& field : ctor.fields)
                referenced_declarations(field.ty, graph.successors[i]);
        }
    }
    return is_recursive(graph, 0, declarations.size());
}

}  // namespace vorpa::codegen::python

// The sections of a binding's module after its types: the facilities the host implements, the
// handlers of async facilities, the exported functions, `run_main` and the assurance document.

#include <algorithm>

#include <fmt/format.h>

#include "codegen/c/c_api_header.h"
#include "codegen/c/c_syntax.h"
#include "codegen/core/assurance/document_json.h"
#include "codegen/core/text_forms.h"
#include "codegen/host/member_lists.h"
#include "codegen/host/type_param_names.h"
#include "codegen/python/python_module.h"
#include "codegen/python/python_types.h"
#include "platform/panic.h"

namespace vorpa::codegen::python {
namespace {

// The items of a tuple, each with its trailing comma, joined with blanks.
std::string tuple_items(const std::vector<std::string>& items) {
    return fmt::format("{}", fmt::join(items, " "));
}

struct CallWriter {
    SourceWriter& w;
    const GenerateRequest& request;
    const PythonNames& names;

    std::string descriptor(const wire::Type& type) const {
        return python_descriptor(type, DescriptorContext::Module, names);
    }
    std::string hint(const wire::Type& type) const { return python_type_hint(type, names); }
    host::TypeText descriptors() const {
        return [this](const wire::Type& type) { return descriptor(type); };
    }
    host::TypeText hints() const {
        return [this](const wire::Type& type) { return hint(type); };
    }
    host::TypeText argument_hints() const {
        return [this](const wire::Type& type) { return python_argument_hint(type, names); };
    }

    // The docstring's closing part: the facility's assumptions, then the closing quotes.
    void assumptions_and_close(std::string_view lean_name) const;
    void facility(const BoundaryFacility& facility, const PythonFacility& names) const;
    void ready() const;
    void async_facility(const AsyncFacility& facility, const PythonAsyncFacility& names) const;
    void function(const Function& function, std::string_view name) const;
    void run_main(std::string_view symbol) const;
    void assurance() const;
};

std::vector<std::string> parameter_names(const std::vector<BoundaryParam>& params,
                                         const PythonNames& names) {
    std::vector<std::string> lean_names;
    for (const BoundaryParam& param : params)
        lean_names.push_back(param.name);
    return python_parameter_names(lean_names, names);
}

void CallWriter::assumptions_and_close(std::string_view lean_name) const {
    const std::string assumptions = c::facility_assumption_doc(request, lean_name);
    if (!assumptions.empty()) w.line("   " + python_docstring_text(assumptions));
    w.line("    \"\"\"");
}

void CallWriter::facility(const BoundaryFacility& facility, const PythonFacility& names) const {
    w.line("");
    w.line("");
    w.line(fmt::format("class {}(_t.Protocol):", names.protocol));
    w.line(
        fmt::format("    \"\"\"The facility {} ({}), which the host provides. Methods may run on "
                    "any thread; an",
                    python_docstring_text(facility.id), python_docstring_text(facility.lean_name)));
    w.line("    exception of a method whose Lean type is not IO or EIO terminates the program.");
    assumptions_and_close(facility.lean_name);
    const std::size_t operations = std::min(facility.operations.size(), names.operations.size());
    for (std::size_t k = 0; k < operations; ++k) {
        const BoundaryOperation& operation = facility.operations[k];
        const std::vector<std::string> param_names = parameter_names(operation.params, this->names);
        const std::vector<std::string> params =
            host::member_items(host::MemberItem::NameColonType, std::span(operation.params),
                               std::span(param_names), hints());
        w.line("");
        w.line(fmt::format("    def {}(self{}{}) -> {}:", names.operations[k],
                           params.empty() ? "" : ", ", comma_list(params),
                           hint(operation.returns.value)));
        w.line(fmt::format("        \"\"\"Lean's {} : {}\"\"\"",
                           python_docstring_text(operation.declaration),
                           python_docstring_text(operation.lean_type.value_or("?"))));
        w.line("        ...");
    }
    w.line("");
    w.line("");
    w.line(fmt::format("def {}(impl: {}) -> None:", names.installer, names.protocol));
    w.line(
        fmt::format("    \"\"\"Installs the implementation of the facility {}; the program's "
                    "first call requires it.\"\"\"",
                    python_docstring_text(facility.id)));
    const std::string id = json_string_literal(facility.id);
    // Every method is checked before the first is installed: a half-installed facility would
    // mix two implementations.
    std::vector<std::string> methods;
    for (std::size_t k = 0; k < operations; ++k)
        methods.push_back(json_string_literal(names.operations[k]) + ",");
    w.line(fmt::format("    vorpa_py.check_facility(impl, {}, ({}))", id, tuple_items(methods)));
    for (std::size_t k = 0; k < operations; ++k) {
        const BoundaryOperation& operation = facility.operations[k];
        const std::vector<std::string> params = host::type_items(
            host::TypeItem::PythonTupleItem, std::span(operation.params), descriptors());
        w.line(fmt::format("    _program.set_host_extern({}, {}, ({}), {}, impl.{}, {}, {})",
                           json_string_literal(request.boundary.set_host_extern), operation.index,
                           tuple_items(params),
                           python_returns_descriptor(operation.returns, this->names),
                           names.operations[k], id, json_string_literal(names.operations[k])));
    }
    w.line(fmt::format("    _installed.add({})", json_string_literal(facility.id)));
}

void CallWriter::ready() const {
    w.line("");
    w.line("");
    w.line("_installed = set()");
    w.line("");
    w.line("");
    w.line("def _ready() -> None:");
    for (const BoundaryFacility& facility : request.boundary.facilities) {
        if (facility.operations.empty()) panic("a facility of the boundary has no operation");
        const std::string id = json_string_literal(facility.id);
        w.line(fmt::format("    if {} not in _installed:", id));
        w.line(fmt::format(
            "        raise vorpa_py.MissingFacilityError({}, {})", id,
            json_string_literal(c::short_name(facility.operations.front().declaration))));
    }
}

void CallWriter::async_facility(const AsyncFacility& facility,
                                const PythonAsyncFacility& names) const {
    const wire::TypeDecl& declaration = request.boundary.table.types.at(facility.op_type);
    const PythonType& op_type = this->names.types.at(facility.op_type);
    w.line("");
    w.line("");
    w.line(fmt::format("class {}(_t.Protocol):", names.handler));
    w.line(
        fmt::format("    \"\"\"Performs the operations of the async facility {} ({}) an async "
                    "export asks. A method",
                    python_docstring_text(facility.id), python_docstring_text(facility.lean_name)));
    w.line(
        "    is a coroutine or returns its answer; an exception abandons the program, and the "
        "export raises it.");
    assumptions_and_close(facility.lean_name);
    const std::size_t operations =
        std::min({facility.operations.size(), declaration.ctors.size(), names.operations.size()});
    for (std::size_t k = 0; k < operations; ++k) {
        const AsyncOperation& operation = facility.operations[k];
        const std::vector<std::string> params =
            operation.ctor < op_type.constructors.size()
                ? host::member_items(
                      host::MemberItem::NameColonType, std::span(declaration.ctors[k].fields),
                      std::span(op_type.constructors[operation.ctor].fields), hints())
                : std::vector<std::string>{};
        const std::string answer = hint(operation.answer);
        w.line("");
        w.line(fmt::format(
            "    def {}(self{}{}) -> _t.Union[{}, _t.Awaitable[{}]]:", names.operations[k],
            params.empty() ? "" : ", ", comma_list(params), answer, answer));
        w.line(fmt::format("        \"\"\"Performs {}.\"\"\"",
                           python_docstring_text(operation.lean_name)));
        w.line("        ...");
    }
    w.line("");
    w.line("");
    w.line(fmt::format("def {}(handler: {}, op: {}):", names.perform, names.handler,
                       op_type.class_name));
    const std::size_t dispatched =
        std::min(facility.operations.size(), op_type.constructors.size());
    for (std::size_t k = 0; k < dispatched; ++k) {
        const PythonConstructor& constructor = op_type.constructors[k];
        std::vector<std::string> fields;
        for (const std::string& field : constructor.fields)
            fields.push_back("op." + field);
        w.line(fmt::format("    if {}:", declaration.ctors.size() == 1
                                             ? std::string("True")
                                             : "isinstance(op, " + constructor.class_name + ")"));
        w.line(fmt::format("        return {}, handler.{}({}), {}, {}",
                           descriptor(facility.operations[k].answer), names.operations[k],
                           comma_list(fields), json_string_literal(facility.id),
                           json_string_literal(names.operations[k])));
    }
    w.line(fmt::format("    raise vorpa_py.MalformedError(f\"{{op!r}} is not a {}\")",
                       op_type.class_name));
}

void CallWriter::function(const Function& function, std::string_view name) const {
    const Boundary& boundary = request.boundary;
    const auto type_params = static_cast<std::uint32_t>(function.type_params.size());
    const std::vector<std::string> params = parameter_names(function.params, names);
    std::vector<std::string> signature =
        names.type_params.items(host::TypeParamItem::PythonDescriptorParam, type_params);
    for (std::string& param :
         host::member_items(host::MemberItem::NameColonType, std::span(function.params),
                            std::span(params), argument_hints()))
        signature.push_back(std::move(param));
    const bool async = function.returns.kind == wire::ReturnsKind::Async;
    const PythonAsyncFacility* facility = nullptr;
    if (async) {
        for (std::size_t a = 0; a < boundary.async_facilities.size(); ++a) {
            if (boundary.async_facilities[a].op_type == function.returns.op &&
                a < names.async_facilities.size()) {
                facility = &names.async_facilities[a];
                break;
            }
        }
        if (facility == nullptr) panic("the boundary has the async facility of every async export");
        signature.push_back("handler: " + facility->handler);
    }
    std::string lean_type = function.lean_type;
    std::replace(lean_type.begin(), lean_type.end(), '\n', ' ');
    w.line("");
    w.line("");
    w.line(fmt::format("{} {}({}) -> {}:", async ? "async def" : "def", name, comma_list(signature),
                       hint(function.returns.value)));
    w.line(fmt::format("    \"\"\"Lean's {} : {}\"\"\"", python_docstring_text(function.lean_name),
                       python_docstring_text(lean_type)));
    if (!boundary.facilities.empty()) w.line("    _ready()");
    const std::string symbol = json_string_literal(function.symbol);
    const std::string type_args =
        tuple_items(names.type_params.items(host::TypeParamItem::PythonTypeArgument, type_params));
    const std::string args = tuple_items(host::member_items(host::MemberItem::PythonArgumentPair,
                                                            std::span(function.params),
                                                            std::span(params), descriptors()));
    const std::string returns = python_returns_descriptor(function.returns, names);
    if (async) {
        w.line(fmt::format(
            "    return await _program.drive_async({}, ({}), ({}), {}, lambda op: {}(handler, op))",
            symbol, type_args, args, returns, facility->perform));
    } else {
        w.line(fmt::format("    return _program.invoke({}, ({}), ({}), {})", symbol, type_args,
                           args, returns));
    }
}

void CallWriter::run_main(std::string_view symbol) const {
    w.line("");
    w.line("");
    w.line("def run_main(args: _t.List[str]) -> int:");
    w.line("    \"\"\"Runs the Lean program's `main` with `args`; its exit code.\"\"\"");
    w.line(fmt::format("    return _program.run_main({}, args)", json_string_literal(symbol)));
}

void CallWriter::assurance() const {
    w.line("");
    w.line("");
    w.line(
        "#: The program's assurance document: what its Lean code claims and proves of each "
        "export, what");
    w.line("#: it trusts, and what it assumes of the host's facilities.");
    w.line(fmt::format("ASSURANCE = vorpa_py.Assurance.from_json({})",
                       json_string_literal(assurance::to_json(request.assurance))));
}

}  // namespace

void write_python_calls(SourceWriter& w, const ModuleInput& module) {
    const Boundary& boundary = module.request.boundary;
    const PythonNames& names = module.names;
    const CallWriter calls{w, module.request, names};
    const std::size_t facilities = std::min(boundary.facilities.size(), names.facilities.size());
    for (std::size_t j = 0; j < facilities; ++j)
        calls.facility(boundary.facilities[j], names.facilities[j]);
    if (!boundary.facilities.empty()) calls.ready();
    const std::size_t async_facilities =
        std::min(boundary.async_facilities.size(), names.async_facilities.size());
    for (std::size_t j = 0; j < async_facilities; ++j)
        calls.async_facility(boundary.async_facilities[j], names.async_facilities[j]);
    const std::size_t functions = std::min(boundary.functions.size(), names.functions.size());
    for (std::size_t j = 0; j < functions; ++j)
        calls.function(boundary.functions[j], names.functions[j]);
    if (boundary.run_main) calls.run_main(*boundary.run_main);
    calls.assurance();
}

}  // namespace vorpa::codegen::python

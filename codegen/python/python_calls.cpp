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
    // Every item already ends in a comma, so inside parentheses the result is a tuple even for one
    // item: ["(t, x),"] becomes "((t, x),)", and no items become "()".
    return joined(items, " ");
}

// Bundles the writer, the request and the Python names that every section writer shares. It holds
// references, so all three must outlive it; the TypeText functions it returns capture this and are
// usable only while the CallWriter lives.
struct CallWriter {
    SourceWriter& w;
    const GenerateRequest& request;
    const PythonNames& names;

    // Descriptors are the runtime type values passed to the program; hints are the annotations
    // written into signatures.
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
    // Exported functions annotate their parameters through python_argument_hint, while facility
    // methods and results use python_type_hint.
    host::TypeText argument_hints() const {
        return [this](const wire::Type& type) { return python_argument_hint(type, names); };
    }

    // The facility's assumptions in its docstring, or nothing.
    std::string assumptions(std::string_view lean_name) const;
    void facility(const BoundaryFacility& facility, const PythonFacility& names) const;
    void ready() const;
    void async_facility(const AsyncFacility& facility, const PythonAsyncFacility& names) const;
    void function(const Function& function, std::string_view name) const;
    void run_main(std::string_view symbol) const;
    void assurance() const;
};

// The names beside the parameters in a facility method's signature, and in an async function's.
constexpr std::string_view kMethodOwnNames[] = {"self"};
// An async export takes a handler parameter besides its Lean parameters, so its name is given to
// the parameter naming as one already in use.
constexpr std::string_view kAsyncOwnNames[] = {"handler"};

// Copies the Lean parameter names in order and lets python_parameter_names choose the Python
// spellings.
std::vector<std::string> parameter_names(const std::vector<BoundaryParam>& params,
                                         const PythonNames& names,
                                         std::span<const std::string_view> own_names = {}) {
    std::vector<std::string> lean_names;
    for (const BoundaryParam& param : params)
        lean_names.push_back(param.name);
    return python_parameter_names(lean_names, names, own_names);
}

std::string CallWriter::assumptions(std::string_view lean_name) const {
    // The facility's assumption text from the C API's documentation, escaped for a Python
    // docstring.
    return python_docstring_text(c::facility_assumption_doc(request, lean_name));
}

// Writes the facility's Protocol class with one stub method per operation, then its installer,
// which checks the implementation, registers every operation with the runtime and only then
// records the facility id in _installed.
void CallWriter::facility(const BoundaryFacility& facility, const PythonFacility& names) const {
    emit(w, R"(


        class $protocol$(_t.Protocol):
            """The facility $id$ ($lean_name$), which the host provides. Methods may run on any thread; an
            exception of a method whose Lean type is not IO or EIO terminates the program.
           $assumptions$
            """
    )",
         {{"protocol", names.protocol},
          {"id", python_docstring_text(facility.id)},
          {"lean_name", python_docstring_text(facility.lean_name)},
          {"assumptions", assumptions(facility.lean_name)}});
    // Operations beyond the shorter of the boundary's list and the named list get neither a stub
    // nor an install line.
    const std::size_t operations = std::min(facility.operations.size(), names.operations.size());
    for (std::size_t k = 0; k < operations; ++k) {
        const BoundaryOperation& operation = facility.operations[k];
        const std::vector<std::string> param_names =
            parameter_names(operation.params, this->names, kMethodOwnNames);
        // "name: hint" items; with no parameters the ", " prefix is dropped and the stub reads
        // "(self)".
        const std::vector<std::string> params =
            host::member_items(host::MemberItem::NameColonType, std::span(operation.params),
                               std::span(param_names), hints());
        write_member(w, R"(

            def $name$(self$params$) -> $returns$:
                """Lean's $declaration$ : $lean_type$"""
                ...
        )",
                     {{"name", names.operations[k]},
                      {"params", params.empty() ? "" : ", " + comma_list(params)},
                      {"returns", hint(operation.returns.value)},
                      {"declaration", python_docstring_text(operation.declaration)},
                      {"lean_type", python_docstring_text(operation.lean_type.value_or("?"))}});
    }
    // The facility id as a string literal, the same key for check_facility, set_host_extern and
    // _installed.
    const std::string id = json_string_literal(facility.id);
    // Every method is checked before the first is installed: a half-installed facility would
    // mix two implementations.
    std::vector<std::string> methods;
    for (std::size_t k = 0; k < operations; ++k)
        methods.push_back(json_string_literal(names.operations[k]) + ",");
    std::string installs;
    for (std::size_t k = 0; k < operations; ++k) {
        const BoundaryOperation& operation = facility.operations[k];
        const std::vector<std::string> params = host::type_items(
            host::TypeItem::PythonTupleItem, std::span(operation.params), descriptors());
        // One registration per operation: the runtime entry named by the boundary, the operation's
        // index, a tuple of parameter descriptors, the return descriptor, the bound method
        // impl.name, the facility id and the method's name as text, so an error can name both.
        installs += fmt::format("_program.set_host_extern({}, {}, ({}), {}, impl.{}, {}, {})\n",
                                json_string_literal(request.boundary.set_host_extern),
                                operation.index, tuple_items(params),
                                python_returns_descriptor(operation.returns, this->names),
                                names.operations[k], id, json_string_literal(names.operations[k]));
    }
    // _installed.add comes after every install line, so an exception from check_facility or from
    // an install leaves the facility unrecorded.
    emit(w, R"(


        def $installer$(impl: $protocol$) -> None:
            """Installs the implementation of the facility $facility$; the program's first call requires it."""
            vorpa_py.check_facility(impl, $id$, ($methods$))
            $installs$
            _installed.add($id$)
    )",
         {{"installer", names.installer},
          {"protocol", names.protocol},
          {"facility", python_docstring_text(facility.id)},
          {"id", id},
          {"methods", tuple_items(methods)},
          {"installs", installs}});
}

// Emits the shared _installed set and _ready, which raises MissingFacilityError for the first
// uninstalled facility, naming its id and its first operation.
void CallWriter::ready() const {
    std::string checks;
    for (const BoundaryFacility& facility : request.boundary.facilities) {
        // The error message needs a first operation, so a facility without one is an internal
        // fault.
        if (facility.operations.empty()) panic("a facility of the boundary has no operation");
        checks += block_text(
            R"(
            if $id$ not in _installed:
                raise vorpa_py.MissingFacilityError($id$, $operation$)
        )",
            {{"id", json_string_literal(facility.id)},
             {"operation",
              json_string_literal(c::short_name(facility.operations.front().declaration))}});
    }
    // _installed is written after the installers that use it; Python looks module globals up at
    // call time, so they find it once the module has loaded.
    emit(w, R"(


        _installed = set()


        def _ready() -> None:
            $checks$
    )",
         {{"checks", checks}});
}

void CallWriter::async_facility(const AsyncFacility& facility,
                                const PythonAsyncFacility& names) const {
    // at throws std::out_of_range when op_type lies outside either the type table or the Python
    // types.
    const wire::TypeDecl& declaration = request.boundary.table.types.at(facility.op_type);
    const PythonType& op_type = this->names.types.at(facility.op_type);
    emit(w, R"(


        class $handler$(_t.Protocol):
            """Performs the operations of the async facility $id$ ($lean_name$) an async export asks. A method
            is a coroutine or returns its answer; an exception abandons the program, and the export raises it.
           $assumptions$
            """
    )",
         {{"handler", names.handler},
          {"id", python_docstring_text(facility.id)},
          {"lean_name", python_docstring_text(facility.lean_name)},
          {"assumptions", assumptions(facility.lean_name)}});
    // A stub is written only for operations that have an operation, a constructor of the op type
    // and a Python method name.
    const std::size_t operations =
        std::min({facility.operations.size(), declaration.ctors.size(), names.operations.size()});
    for (std::size_t k = 0; k < operations; ++k) {
        const AsyncOperation& operation = facility.operations[k];
        // The stub's parameters pair the constructor's field types with the Python field names of
        // constructor operation.ctor; when that index lies beyond the Python constructors the stub
        // takes none.
        const std::vector<std::string> params =
            operation.ctor < op_type.constructors.size()
                ? host::member_items(
                      host::MemberItem::NameColonType, std::span(declaration.ctors[k].fields),
                      std::span(op_type.constructors[operation.ctor].fields), hints())
                : std::vector<std::string>{};
        const std::string answer = hint(operation.answer);
        write_member(w, R"(

            def $name$(self$params$) -> _t.Union[$answer$, _t.Awaitable[$answer$]]:
                """Performs $lean_name$."""
                ...
        )",
                     {{"name", names.operations[k]},
                      {"params", params.empty() ? "" : ", " + comma_list(params)},
                      {"answer", answer},
                      {"lean_name", python_docstring_text(operation.lean_name)}});
    }
    // The k-th Python constructor is dispatched to the k-th operation, up to the shorter of the
    // two lists.
    const std::size_t dispatched =
        std::min(facility.operations.size(), op_type.constructors.size());
    std::string cases;
    for (std::size_t k = 0; k < dispatched; ++k) {
        const PythonConstructor& constructor = op_type.constructors[k];
        std::vector<std::string> fields;
        for (const std::string& field : constructor.fields)
            fields.push_back("op." + field);
        // Each case returns the answer's descriptor, the handler's result (an answer or an
        // awaitable), the facility id and the method name. With one constructor the test is True,
        // so the first case takes every op.
        cases += block_text(R"(
            if $test$:
                return $answer$, handler.$operation$($fields$), $id$, $operation_literal$
        )",
                            {{"test", declaration.ctors.size() == 1
                                          ? std::string("True")
                                          : "isinstance(op, " + constructor.class_name + ")"},
                             {"answer", descriptor(facility.operations[k].answer)},
                             {"operation", names.operations[k]},
                             {"fields", comma_list(fields)},
                             {"id", json_string_literal(facility.id)},
                             {"operation_literal", json_string_literal(names.operations[k])}});
    }
    // Cases are tried in constructor order; an op that matches none raises MalformedError naming
    // the expected class.
    emit(w, R"(


        def $perform$(handler: $handler$, op: $op_class$):
            $cases$
            raise vorpa_py.MalformedError(f"{op!r} is not a $op_class$")
    )",
         {{"perform", names.perform},
          {"handler", names.handler},
          {"op_class", op_type.class_name},
          {"cases", cases}});
}

// Writes one exported wrapper: a plain def calling _program.invoke, or an async def awaiting
// _program.drive_async with a handler.
void CallWriter::function(const Function& function, std::string_view name) const {
    const Boundary& boundary = request.boundary;
    const auto type_params = static_cast<std::uint32_t>(function.type_params.size());
    const bool async = function.returns.kind == wire::ReturnsKind::Async;
    using OwnNames = std::span<const std::string_view>;
    const OwnNames own_names = async ? OwnNames(kAsyncOwnNames) : OwnNames();
    const std::vector<std::string> params = parameter_names(function.params, names, own_names);
    // The signature starts with one descriptor parameter per type parameter, "type_a:
    // vorpa_py.Type[A]" for position 0 when nothing is taken, then the Lean parameters, and for an
    // async export the handler last.
    std::vector<std::string> signature =
        names.type_params.items(host::TypeParamItem::PythonDescriptorParam, type_params);
    for (std::string& param :
         host::member_items(host::MemberItem::NameColonType, std::span(function.params),
                            std::span(params), argument_hints()))
        signature.push_back(std::move(param));
    const PythonAsyncFacility* facility = nullptr;
    if (async) {
        // The export's async facility is the one whose op type is the export's op type, and it
        // must also have Python names.
        for (std::size_t a = 0; a < boundary.async_facilities.size(); ++a) {
            if (boundary.async_facilities[a].op_type == function.returns.op &&
                a < names.async_facilities.size()) {
                facility = &names.async_facilities[a];
                break;
            }
        }
        // An async export without its facility is an internal fault; the call text below reads
        // facility->perform.
        if (facility == nullptr) panic("the boundary has the async facility of every async export");
        signature.push_back("handler: " + facility->handler);
    }
    std::string lean_type = function.lean_type;
    // Newlines become spaces so the Lean type stays on the docstring's single line.
    std::replace(lean_type.begin(), lean_type.end(), '\n', ' ');
    const std::string symbol = json_string_literal(function.symbol);
    // One "type_n," item per type parameter: "(type_a, type_b,)", or "()" without type parameters.
    const std::string type_args =
        tuple_items(names.type_params.items(host::TypeParamItem::PythonTypeArgument, type_params));
    // "(descriptor, name)," pairs, giving the runtime each argument with the type to convert it
    // by.
    const std::string args = tuple_items(host::member_items(host::MemberItem::PythonArgumentPair,
                                                            std::span(function.params),
                                                            std::span(params), descriptors()));
    const std::string returns = python_returns_descriptor(function.returns, names);
    // The _ready() call is written only when the boundary has facilities, because only then is
    // _ready emitted; the async call routes each op the program asks through perform with the
    // caller's handler.
    emit(w, R"(


        $def$ $name$($signature$) -> $hint$:
            """Lean's $lean_name$ : $lean_type$"""
            $ready$
            $call$
    )",
         {{"def", async ? "async def" : "def"},
          {"name", name},
          {"signature", comma_list(signature)},
          {"hint", hint(function.returns.value)},
          {"lean_name", python_docstring_text(function.lean_name)},
          {"lean_type", python_docstring_text(lean_type)},
          {"ready", boundary.facilities.empty() ? "" : "_ready()"},
          {"call", async ? fmt::format("return await _program.drive_async({}, ({}), ({}), {}, "
                                       "lambda op: {}(handler, op))",
                                       symbol, type_args, args, returns, facility->perform)
                         : fmt::format("return _program.invoke({}, ({}), ({}), {})", symbol,
                                       type_args, args, returns)}});
}

void CallWriter::run_main(std::string_view symbol) const {
    // Passes the program's main symbol and the host's arguments to the runtime and returns its
    // exit code.
    emit(w, R"(


        def run_main(args: _t.List[str]) -> int:
            """Runs the Lean program's `main` with `args`; its exit code."""
            return _program.run_main($symbol$, args)
    )",
         {{"symbol", json_string_literal(symbol)}});
}

void CallWriter::assurance() const {
    // The assurance document is serialized to JSON and embedded as a string literal that
    // vorpa_py.Assurance parses when the module loads.
    emit(w, R"(


        #: The program's assurance document: what its Lean code claims and proves of each export, what
        #: it trusts, and what it assumes of the host's facilities.
        ASSURANCE = vorpa_py.Assurance.from_json($document$)
    )",
         {{"document", json_string_literal(assurance::to_json(request.assurance))}});
}

}  // namespace

// Writes the sections in a fixed order: facility protocols and installers, _ready, async handlers
// with their perform functions, the exported functions, run_main when the program has one and the
// assurance document last.
void write_python_calls(SourceWriter& w, const ModuleInput& module) {
    const Boundary& boundary = module.request.boundary;
    const PythonNames& names = module.names;
    const CallWriter calls{w, module.request, names};
    // Each boundary list is paired with its names by position up to the shorter of the two, so an
    // entry without a name is not written.
    const std::size_t facilities = std::min(boundary.facilities.size(), names.facilities.size());
    for (std::size_t j = 0; j < facilities; ++j)
        calls.facility(boundary.facilities[j], names.facilities[j]);
    // ready follows the installers and is needed only when some facility exists, matching the
    // _ready() call that function writes under the same condition.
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

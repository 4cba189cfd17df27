/*
 * Writes the Go source of a program's host boundary. For synchronous facilities it writes an
 * interface, a holder and an installer, followed by one ready check. For async facilities it
 * writes a handler interface and a dispatcher. Each exported function gets a wrapper. Every writer
 * pairs the boundary's lists with the context's precomputed Go names by position, walking only as
 * far as the shorter list. Wrappers call ready when facilities exist and call the dispatchers of
 * async facilities, so a generated file relies on all three public writers, each of which only
 * appends to `out`.
 */
#include "codegen/go/go_calls.h"

#include <algorithm>

#include <fmt/format.h>

#include "codegen/c/c_api_header.h"
#include "codegen/c/c_syntax.h"
#include "codegen/core/text_forms.h"
#include "codegen/go/go_text.h"
#include "codegen/host/member_lists.h"
#include "codegen/host/type_param_names.h"
#include "platform/panic.h"

namespace vorpa::codegen::go {
namespace {

using host::TypeParamItem;

// Only the value's tag decides. A Unit value drops the result from the Go signature, leaving just
// an error.
bool is_unit(const wire::Returns& returns) {
    return returns.value.tag == wire::TypeTag::Unit;
}

// The Go names of the members as parameters, made from their Lean names.
template <typename Member>
std::vector<std::string> param_names(std::span<const Member> members) {
    // The Lean names are collected first and converted by go_local_names in a single call over the
    // whole list.
    std::vector<std::string> lean_names;
    for (const Member& member : members)
        lean_names.push_back(member.name);
    return go_local_names(lean_names);
}

// "name type" per member.
template <typename Member>
std::vector<std::string> go_params(const GoContext& context, std::span<const Member> members) {
    // Each member's Go type comes from go_type under this context and is paired with the name at
    // the same position.
    const std::vector<std::string> names = param_names(members);
    return host::member_items(host::MemberItem::GoParam, members, std::span(names),
                              [&context](const wire::Type& t) { return go_type(context, t); });
}

// The locals and generated parameters of an exported function, each clear of the names of
// its Lean parameters, which keep theirs.
struct CallLocals {
    // These are identifiers that the generated wrapper body introduces next to the Lean
    // parameters: the context, the handler, the writer, the call's status and output, and the
    // named results.
    std::string ctx, handler, writer, status, out, result, err;

    // Each base word is cleared against the parameter names alone, not against the other locals.
    explicit CallLocals(std::span<const std::string> params)
        : ctx(go_local_clear_of("ctx", params)),
          handler(go_local_clear_of("handler", params)),
          writer(go_local_clear_of("w", params)),
          status(go_local_clear_of("status", params)),
          out(go_local_clear_of("out", params)),
          result(go_local_clear_of("result", params)),
          err(go_local_clear_of("err", params)) {}
};

// A Lean type on one comment line.
std::string lean_type_comment(std::string_view lean_type) {
    // Line breaks become blanks before go_comment_text is applied, so a multi-line Lean type stays
    // on its `//` line.
    std::string out(lean_type);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return go_comment_text(out);
}

// The start of the call that writes a host answer, up to the value's place.
std::string answer_writer(const GoContext& context, const wire::Returns& returns) {
    // The returned text ends in ", " inside an open call, so the caller appends the value and
    // error and closes the parenthesis. Value and Io pass only the value descriptor, while Eio
    // passes the error descriptor ahead of the value's.
    switch (returns.kind) {
        case wire::ReturnsKind::Value:
            return fmt::format("vorpa.WriteValue(w, {}, ",
                               go_descriptor(context, returns.value, true));
        case wire::ReturnsKind::Io:
            return fmt::format("vorpa.WriteIO(w, {}, ",
                               go_descriptor(context, returns.value, true));
        case wire::ReturnsKind::Eio:
            return fmt::format("vorpa.WriteEIO(w, {}, {}, ",
                               go_descriptor(context, returns.error, true),
                               go_descriptor(context, returns.value, true));
        // Async has no answer writer, so it leaves the switch and reaches the panic below.
        case wire::ReturnsKind::Async:
            break;
    }
    panic(
        "internal error: entered unreachable code: an operation does not return an async program");
}

// The registration of operation `method`'s host function, inside the installer's first
// install: it calls the implementation installed last, so that a replaced one is not kept.
std::string registration(const GoContext& context, const BoundaryOperation& operation,
                         std::string_view holder, std::string_view method) {
    // Parameter k is decoded into a local a{k}, in parameter order, from the reader. The first
    // decode error returns from the registered function.
    std::vector<std::string> arguments;
    std::string decodes;
    for (std::size_t k = 0; k < operation.params.size(); ++k) {
        arguments.push_back(fmt::format("a{}", k));
        decodes += go_block(R"(
            a$k$, err := $descriptor$.Decode(r)
            if err != nil {
                return err
            }
        )",
                            {{"k", std::to_string(k)},
                             {"descriptor", go_descriptor(context, operation.params[k].ty, true)}});
    }
    // Current() is evaluated inside the registered closure on every call. For holder h, method
    // Read and two parameters, the call reads h.Current().Read(a0, a1).
    const std::string call =
        fmt::format("{}.Current().{}({})", holder, method, comma_list(arguments));
    const std::string write = answer_writer(context, operation.returns);
    // A Unit operation writes vorpa.Unit{} as its value and still passes the call's error through.
    // Otherwise the result and error are first bound to res and err and then handed to the writer.
    // The operation's index selects the slot that is set through the boundary's C setter.
    return go_block(
        R"(
        C.$set_host_extern$(C.size_t($index$), C.uint64_t(vorpa.RegisterExtern(program(), func(r *vorpa.Reader, w *vorpa.Writer) error {
            $decodes$
            $answer$
        })))
    )",
        {{"set_host_extern", context.request.boundary.set_host_extern},
         {"index", std::to_string(operation.index)},
         {"decodes", decodes},
         {"answer", is_unit(operation.returns)
                        ? fmt::format("return {}vorpa.Unit{{}}, {})", write, call)
                        : fmt::format("res, err := {}\nreturn {}res, err)", call, write)}});
}

// The facility's assumptions as a comment line, or nothing.
std::string assumptions_comment(const GoContext& context, std::string_view lean_name) {
    // An empty doc yields no line at all, rather than a bare "//".
    const std::string doc = go_comment_text(c::facility_assumption_doc(context.request, lean_name));
    return doc.empty() ? "" : "//" + doc;
}

void write_facility(std::string& out, const GoContext& context, const BoundaryFacility& facility,
                    const GoFacilityNames& names) {
    // Operations beyond the number of method names get neither a method nor a registration.
    const std::size_t count = std::min(facility.operations.size(), names.methods.size());
    std::string methods;
    std::string registrations;
    for (std::size_t j = 0; j < count; ++j) {
        const BoundaryOperation& operation = facility.operations[j];
        const std::string& method = names.methods[j];
        const std::string params = comma_list(go_params(context, std::span(operation.params)));
        // The method returns error alone for a Unit result and a (type, error) pair otherwise. A
        // missing Lean type shows as "?" in the method's comment.
        methods += go_block(
            R"(
            // $method$ implements Lean's $declaration$ : $lean_type$
            $method$($params$) $results$
        )",
            {{"method", method},
             {"declaration", go_comment_text(operation.declaration)},
             {"lean_type", lean_type_comment(operation.lean_type.value_or("?"))},
             {"params", params},
             {"results",
              is_unit(operation.returns)
                  ? "error"
                  : fmt::format("({}, error)", go_type(context, operation.returns.value))}});
        // All registrations are gathered into the one closure that is handed to the holder's
        // Install.
        registrations += registration(context, operation, names.holder, method);
    }
    // The generated installer panics on a nil implementation before the holder is touched. The
    // interface, holder and installer all come from the names of this one facility.
    emit_go(out, R"go(
        // $interface$ is the facility $id$ ($lean_name$), which the host provides. Its methods may run on any
        // goroutine's thread; an error of a method whose Lean type is not IO or EIO terminates the program.
        $assumptions$
        type $interface$ interface {
            $methods$
        }

        var $holder$ vorpa.Facility[$interface$]

        // $installer$ installs the implementation of the facility $id$; the program's first call requires it.
        // Installing another one is safe while calls run: each call finishes with the one it began with.
        func $installer$(c $interface$) {
            if c == nil {
                panic("$installer$(nil)")
            }
            $holder$.Install(c, func() {
                $registrations$
            })
        }

    )go",
            {{"interface", names.interface_name},
             {"id", go_comment_text(facility.id)},
             {"lean_name", go_comment_text(facility.lean_name)},
             {"assumptions", assumptions_comment(context, facility.lean_name)},
             {"methods", methods},
             {"holder", names.holder},
             {"installer", names.installer},
             {"registrations", registrations}});
}

void write_ready(std::string& out, const GoContext& context) {
    const Boundary& boundary = context.request.boundary;
    // Facilities beyond the number of name entries get no check.
    const std::size_t count = std::min(boundary.facilities.size(), context.names.facilities.size());
    std::string checks;
    for (std::size_t k = 0; k < count; ++k) {
        const BoundaryFacility& facility = boundary.facilities[k];
        // The error names the facility's first operation, so a facility without operations cannot
        // be reported and panics here instead.
        if (facility.operations.empty()) panic("a facility has at least one operation");
        const GoFacilityNames& names = context.names.facilities[k];
        // There is one nil check per facility, in boundary order, and the first facility that is
        // not installed is the one reported.
        checks +=
            go_block(R"(
            if $holder$.Load() == nil {
                return &vorpa.MissingFacilityError{Facility: "$id$", Operation: "$operation$", Installer: "$installer$"}
            }
        )",
                     {{"holder", names.holder},
                      {"id", go_string_content(facility.id)},
                      {"operation",
                       go_string_content(c::short_name(facility.operations.front().declaration))},
                      {"installer", names.installer}});
    }
    // With no checks, ready simply returns nil. write_go_facilities writes it only when the
    // boundary has facilities.
    emit_go(out, R"(
        // ready fails unless the host installed every facility.
        func ready() error {
            $checks$
            return nil
        }

    )",
            {{"checks", checks}});
}

// The operation type of an async facility: its declaration, Go names and Go type.
struct OperationType {
    const wire::TypeDecl& decl;
    const GoTypeNames& names;
    std::string go_type;
};

// op_type has to index both the type table and the Go name table, and falling short of either
// panics. The Go type is the inductive's, with no type arguments.
OperationType operation_type(const GoContext& context, const AsyncFacility& facility) {
    const Boundary& boundary = context.request.boundary;
    if (facility.op_type >= boundary.table.types.size() ||
        facility.op_type >= context.names.types.size())
        panic("an async facility's operation type is a declaration of the type table");
    return {boundary.table.types[facility.op_type], context.names.types[facility.op_type],
            go_type(context, wire::Type::inductive(facility.op_type, {}))};
}

// The answer to operation `j`, asked of the handler with the fields of `receiver`.
std::string async_answer(const GoContext& context, const AsyncFacility& facility,
                         const OperationType& op, const GoAsyncFacilityNames& names, std::size_t j,
                         std::string_view receiver) {
    // The context comes first, followed by each field of constructor j read off the receiver. For
    // receiver x and fields A and B this gives (ctx, x.A, x.B). at(j) throws std::out_of_range if
    // j has no entry.
    std::vector<std::string> arguments = {"ctx"};
    for (const std::string& field : op.names.constructors.at(j).fields)
        arguments.push_back(fmt::format("{}.{}", receiver, field));
    // The handler's error is returned as it is. A successful answer is encoded to w with the
    // descriptor of the operation's answer type.
    return go_block(R"(
        answer, err := h.$method$($arguments$)
        if err != nil {
            return err
        }
        return $answer$.Encode(w, answer)
    )",
                    {{"method", names.methods.at(j)},
                     {"arguments", comma_list(arguments)},
                     {"answer", go_descriptor(context, facility.operations.at(j).answer, true)}});
}

// The dispatcher's body: the answer to the one operation, or a switch over the operations.
std::string async_dispatch(const GoContext& context, const AsyncFacility& facility,
                           const OperationType& op, const GoAsyncFacilityNames& names) {
    // A single-constructor operation type needs no switch: op is the value itself. When the type's
    // inline flag is set, op is a pointer instead, which is checked for nil and dereferenced.
    if (op.decl.ctors.size() == 1) {
        if (!context.inline_flags[facility.op_type])
            return async_answer(context, facility, op, names, 0, "op");
        return go_block(R"(
            if op == nil {
                return vorpa.Malformed("a nil $go_type$")
            }
            $answer$
        )",
                        {{"go_type", op.names.go_type},
                         {"answer", async_answer(context, facility, op, names, 0, "(*op)")}});
    }
    // A switch whose constructors carry no fields would leave x unused.
    const bool fields = std::any_of(op.names.constructors.begin(), op.names.constructors.end(),
                                    [](const GoConstructorNames& c) { return !c.fields.empty(); });
    // Cases are written only for as many constructors as all three lists cover. An op whose
    // dynamic type matches no case falls through to the Malformed return.
    const std::size_t count =
        std::min({op.names.constructors.size(), facility.operations.size(), names.methods.size()});
    std::string cases;
    for (std::size_t j = 0; j < count; ++j) {
        cases += go_block(R"(
            case $constructor$:
                $answer$
        )",
                          {{"constructor", op.names.constructors[j].name},
                           {"answer", async_answer(context, facility, op, names, j, "x")}});
    }
    // The switch runs on op's dynamic type, and each case names a constructor's Go type.
    return go_block(R"(
        switch $subject$ {
        $cases$
        }
        return vorpa.Malformed("an operation that is not a $go_type$")
    )",
                    {{"subject", fields ? "x := op.(type)" : "op.(type)"},
                     {"cases", cases},
                     {"go_type", op.names.go_type}});
}

void write_async_facility(std::string& out, const GoContext& context, const AsyncFacility& facility,
                          const GoAsyncFacilityNames& names) {
    // The operation type is resolved once and reused for the method parameters and for the
    // dispatcher.
    const OperationType op = operation_type(context, facility);
    const std::size_t count =
        std::min({facility.operations.size(), op.decl.ctors.size(), names.methods.size()});
    std::string methods;
    for (std::size_t j = 0; j < count; ++j) {
        const AsyncOperation& operation = facility.operations[j];
        // Method j's parameters are the fields of constructor j, preceded by a context parameter
        // whose name is cleared of those fields' names.
        const std::span<const wire::Field> fields(op.decl.ctors[j].fields);
        std::vector<std::string> params = {go_local_clear_of("ctx", param_names(fields)) +
                                           " context.Context"};
        for (std::string& param : go_params(context, fields))
            params.push_back(std::move(param));
        methods += go_block(R"(
            // $method$ performs $lean_name$.
            $method$($params$) ($answer$, error)
        )",
                            {{"method", names.methods[j]},
                             {"lean_name", go_comment_text(operation.lean_name)},
                             {"params", comma_list(params)},
                             {"answer", go_type(context, operation.answer)}});
    }
    // The dispatcher receives the handler h and the decoded op, calls the method matching op's
    // constructor and encodes its answer to w.
    emit_go(out, R"(
        // $handler$ performs the operations of the async facility $id$ ($lean_name$) an async export asks.
        // A method's error abandons the program, and the export returns it.
        $assumptions$
        type $handler$ interface {
            $methods$
        }

        func $dispatcher$(ctx context.Context, h $handler$, op $op_type$, w *vorpa.Writer) error {
            $dispatch$
        }

    )",
            {{"handler", names.handler},
             {"id", go_comment_text(facility.id)},
             {"lean_name", go_comment_text(facility.lean_name)},
             {"assumptions", assumptions_comment(context, facility.lean_name)},
             {"methods", methods},
             {"dispatcher", names.dispatcher},
             {"op_type", op.go_type},
             {"dispatch", async_dispatch(context, facility, op, names)}});
}

const AsyncFacility* async_facility_of(const Boundary& boundary, const wire::Returns& returns,
                                       std::size_t& position) {
    // The match's index is written through `position`, which the caller uses to pick the
    // facility's Go names. The first facility with the same op type wins, and no match panics.
    for (position = 0; position < boundary.async_facilities.size(); ++position) {
        if (boundary.async_facilities[position].op_type == returns.op)
            return &boundary.async_facilities[position];
    }
    panic("the boundary has the async facility of every async export");
}

std::string result_decoder(const GoContext& context, const wire::Returns& returns,
                           const CallLocals& locals, const AsyncFacility* facility,
                           const OperationType* op, const GoAsyncFacilityNames* names) {
    // Every kind decodes from program(), status and out with the value's descriptor. Eio adds the
    // error descriptor before it.
    const std::string value = go_descriptor(context, returns.value, true);
    const std::string output = fmt::format("program(), {}, {}", locals.status, locals.out);
    switch (returns.kind) {
        case wire::ReturnsKind::Value:
            return fmt::format("vorpa.DecodeValue({}, {})", output, value);
        case wire::ReturnsKind::Io:
            return fmt::format("vorpa.DecodeIO({}, {})", output, value);
        case wire::ReturnsKind::Eio:
            return fmt::format("vorpa.DecodeEIO({}, {}, {})", output,
                               go_descriptor(context, returns.error, true), value);
        // Only this case dereferences facility, op and names. write_function sets all three
        // exactly when the result kind is Async.
        case wire::ReturnsKind::Async: {
            std::string drive = go_block(
                R"(
                vorpa.DriveAsync($ctx$, $output$, $op_descriptor$, $value$, func($ctx$ context.Context, op $op_type$, $writer$ *vorpa.Writer) error {
                    return $dispatcher$($ctx$, $handler$, op, $writer$)
                })
            )",
                {{"ctx", locals.ctx},
                 {"output", output},
                 {"op_descriptor",
                  go_descriptor(context, wire::Type::inductive(facility->op_type, {}), true)},
                 {"value", value},
                 {"op_type", op->go_type},
                 {"writer", locals.writer},
                 {"dispatcher", names->dispatcher},
                 {"handler", locals.handler}});
            // The call is spliced by write_function into `return ...` or `_, err = ...`, which is
            // why its last character is removed here.
            drive.pop_back();  // the statement that holds the call goes on after it
            return drive;
        }
    }
    panic("write_go_functions: a result kind outside the enumeration");
}

// The refusal of an argument names the function and the argument on its way out only.
std::string argument_encodes(const GoContext& context, const Function& function,
                             std::span<const std::string> param_go_names, const CallLocals& locals,
                             std::string_view callee) {
    // Parameters are encoded in order into the call's writer. The first failing encode sets the
    // named error, wraps it with the callee and the parameter's Go name, and returns at once, so
    // later parameters are never encoded.
    std::string encodes;
    for (std::size_t k = 0; k < function.params.size(); ++k) {
        encodes += go_block(R"(
            if $err$ = $descriptor$.Encode($writer$, $param$); $err$ != nil {
                $err$ = vorpa.Refused($err$, "$callee$", "$param$")
                return
            }
        )",
                            {{"err", locals.err},
                             {"descriptor", go_descriptor(context, function.params[k].ty, true)},
                             {"writer", locals.writer},
                             {"param", param_go_names[k]},
                             {"callee", callee}});
    }
    return encodes;
}

// The call of `ready` that starts every export of a program with facilities.
std::string ready_check(std::string_view err) {
    // The check assigns to the named error result and returns bare, so the wrapper returns zero
    // values together with the error.
    return go_block(R"(
        if $err$ = ready(); $err$ != nil {
            return
        }
    )",
                    {{"err", err}});
}

void write_function(std::string& out, const GoContext& context, const Function& function,
                    const std::string& name, std::string_view package) {
    const Boundary& boundary = context.request.boundary;
    // Type parameters become leading descriptor parameters, one per type parameter, placed before
    // the Lean parameters.
    const auto type_params = static_cast<std::uint32_t>(function.type_params.size());
    const bool async = function.returns.kind == wire::ReturnsKind::Async;
    const std::vector<std::string> param_go_names = param_names(std::span(function.params));
    const CallLocals locals(param_go_names);
    const std::string callee = fmt::format("{}.{}", package, name);
    std::vector<std::string> params =
        context.names.type_params.items(TypeParamItem::GoDescriptorParam, type_params);
    for (std::string& param : go_params(context, std::span(function.params)))
        params.push_back(std::move(param));
    const AsyncFacility* facility = nullptr;
    const GoAsyncFacilityNames* names = nullptr;
    std::optional<OperationType> op;
    std::string async_doc;
    std::string handler_check;
    if (async) {
        std::size_t position = 0;
        facility = async_facility_of(boundary, function.returns, position);
        names = &context.names.async_facilities.at(position);
        op.emplace(operation_type(context, *facility));
        // Inserting at the front gives the order ctx, handler, type descriptors, then Lean
        // parameters.
        params.insert(params.begin(), {locals.ctx + " context.Context",
                                       fmt::format("{} {}", locals.handler, names->handler)});
        async_doc = go_block(R"(
            // It is an async program: it asks $handler$ to perform the operations of $id$ and resumes with each
            // answer. An error of $handler$, or $ctx$ ending, abandons the program and is returned. ($handler_type$)
        )",
                             {{"handler", locals.handler},
                              {"id", go_comment_text(facility->id)},
                              {"ctx", locals.ctx},
                              {"handler_type", names->handler}});
        // A nil handler is refused before any writer exists and is reported as the callee's
        // argument with the handler's name.
        handler_check = go_block(R"(
            if $handler$ == nil {
                $err$ = vorpa.Refused(vorpa.Malformed("a nil $handler_type$"), "$callee$", "$handler$")
                return
            }
        )",
                                 {{"handler", locals.handler},
                                  {"err", locals.err},
                                  {"handler_type", names->handler},
                                  {"callee", callee}});
    }
    // The ready call is written only when the boundary has facilities, the same condition under
    // which write_go_facilities writes ready.
    const std::string ready = boundary.facilities.empty() ? "" : ready_check(locals.err);
    std::string type_args;
    // The trailing descriptor items are appended directly after program() inside NewCall, with no
    // separator added here.
    for (const std::string& item :
         context.names.type_params.items(TypeParamItem::GoTrailingDescriptor, type_params))
        type_args += item;
    // op is passed only for async exports, the only kind whose decoder reads it.
    const std::string decode =
        result_decoder(context, function.returns, locals, facility, op ? &*op : nullptr, names);
    // The wrapper runs in a fixed order: ready, handler check, a fresh writer released on return,
    // argument encodes, the C entry call, and then the decode. Because the checks come before
    // NewCall, a refusal never creates a writer. A Unit result discards the decoded value and
    // returns only the error.
    emit_go(out, R"(
        // $name$ is Lean's $lean_name$ : $lean_type$
        $async_doc$
        func $name$$tp_decl$($params$) $results$ {
            $ready_check$
            $handler_check$
            $writer$ := vorpa.NewCall(program()$type_args$)
            defer $writer$.Release()
            $encodes$
            $status$, $out$ := call(C.vorpa_entry(C.$symbol$), $writer$)
            $result$
        }

    )",
            {{"name", name},
             {"lean_name", go_comment_text(function.lean_name)},
             {"lean_type", lean_type_comment(function.lean_type)},
             {"async_doc", async_doc},
             {"tp_decl", go_type_param_decl(context.names, type_params)},
             {"params", comma_list(params)},
             {"results", is_unit(function.returns)
                             ? fmt::format("({} error)", locals.err)
                             : fmt::format("({} {}, {} error)", locals.result,
                                           go_type(context, function.returns.value), locals.err)},
             {"ready_check", ready},
             {"handler_check", handler_check},
             {"writer", locals.writer},
             {"type_args", type_args},
             {"encodes", argument_encodes(context, function, param_go_names, locals, callee)},
             {"status", locals.status},
             {"out", locals.out},
             {"symbol", function.symbol},
             {"result", is_unit(function.returns)
                            ? fmt::format("_, {} = {}\nreturn", locals.err, decode)
                            : "return " + decode}});
}

}  // namespace

// Facilities pair with their names by position. ready is written once after them, whenever the
// boundary has any facility.
void write_go_facilities(std::string& out, const GoContext& context) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count = std::min(boundary.facilities.size(), context.names.facilities.size());
    for (std::size_t k = 0; k < count; ++k)
        write_facility(out, context, boundary.facilities[k], context.names.facilities[k]);
    if (!boundary.facilities.empty()) write_ready(out, context);
}

void write_go_async_facilities(std::string& out, const GoContext& context) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count =
        std::min(boundary.async_facilities.size(), context.names.async_facilities.size());
    // Each async facility gets its handler interface and dispatcher, paired with its names by
    // position.
    for (std::size_t k = 0; k < count; ++k)
        write_async_facility(out, context, boundary.async_facilities[k],
                             context.names.async_facilities[k]);
}

void write_go_functions(std::string& out, const GoContext& context, std::string_view package) {
    const Boundary& boundary = context.request.boundary;
    // `package` qualifies the callee in refusal messages: for package lean and function name Add
    // the callee reads "lean.Add".
    const std::size_t count = std::min(boundary.functions.size(), context.names.functions.size());
    for (std::size_t f = 0; f < count; ++f)
        write_function(out, context, boundary.functions[f], context.names.functions[f], package);
}

}  // namespace vorpa::codegen::go

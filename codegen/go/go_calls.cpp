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

bool is_unit(const wire::Returns& returns) {
    return returns.value.tag == wire::TypeTag::Unit;
}

// The Go names of the members as parameters, made from their Lean names.
template <typename Member>
std::vector<std::string> param_names(std::span<const Member> members) {
    std::vector<std::string> lean_names;
    for (const Member& member : members)
        lean_names.push_back(member.name);
    return go_local_names(lean_names);
}

// "name type" per member.
template <typename Member>
std::vector<std::string> go_params(const GoContext& context, std::span<const Member> members) {
    const std::vector<std::string> names = param_names(members);
    return host::member_items(host::MemberItem::GoParam, members, std::span(names),
                              [&context](const wire::Type& t) { return go_type(context, t); });
}

// The locals and generated parameters of an exported function, each clear of the names of
// its Lean parameters, which keep theirs.
struct CallLocals {
    std::string ctx, handler, writer, status, out, result, err;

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
    std::string out(lean_type);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return go_comment_text(out);
}

std::string assumption_comment(const GoContext& context, std::string_view lean_name) {
    return go_comment_text(c::facility_assumption_doc(context.request, lean_name));
}

// The start of the call that writes a host answer, up to the value's place.
std::string answer_writer(const GoContext& context, const wire::Returns& returns) {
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
        case wire::ReturnsKind::Async:
            break;
    }
    panic(
        "internal error: entered unreachable code: an operation does not return an async program");
}

// The registration of operation `method`'s host function, inside the installer's first
// install: it calls the implementation installed last, so that a replaced one is not kept.
void write_registration(SourceWriter& w, const GoContext& context,
                        const BoundaryOperation& operation, std::string_view holder,
                        std::string_view method) {
    w.line(
        fmt::format("\t\tC.{}(C.size_t({}), C.uint64_t(vorpa.RegisterExtern(program(), "
                    "func(r *vorpa.Reader, w *vorpa.Writer) error {{",
                    context.request.boundary.set_host_extern, operation.index));
    std::vector<std::string> arguments;
    for (std::size_t k = 0; k < operation.params.size(); ++k) {
        arguments.push_back(fmt::format("a{}", k));
        w.line(fmt::format("\t\t\ta{}, err := {}.Decode(r)", k,
                           go_descriptor(context, operation.params[k].ty, true)));
        w.line("\t\t\tif err != nil {");
        w.line("\t\t\t\treturn err");
        w.line("\t\t\t}");
    }
    const std::string call =
        fmt::format("{}.Current().{}({})", holder, method, comma_list(arguments));
    const std::string write = answer_writer(context, operation.returns);
    if (is_unit(operation.returns)) {
        w.line(fmt::format("\t\t\treturn {}vorpa.Unit{{}}, {})", write, call));
    } else {
        w.line(fmt::format("\t\t\tres, err := {}", call));
        w.line(fmt::format("\t\t\treturn {}res, err)", write));
    }
    w.line("\t\t})))");
}

void write_facility(SourceWriter& w, const GoContext& context, const BoundaryFacility& facility,
                    const GoFacilityNames& names) {
    w.line(go_comment_text(fmt::format(
        "// {} is the facility {} ({}), which the host provides. Its methods may run on any",
        names.interface_name, facility.id, facility.lean_name)));
    w.line(
        "// goroutine's thread; an error of a method whose Lean type is not IO or EIO terminates "
        "the program.");
    if (const std::string doc = assumption_comment(context, facility.lean_name); !doc.empty())
        w.line("//" + doc);
    w.line(fmt::format("type {} interface {{", names.interface_name));
    const std::size_t count = std::min(facility.operations.size(), names.methods.size());
    for (std::size_t j = 0; j < count; ++j) {
        const BoundaryOperation& operation = facility.operations[j];
        const std::string& method = names.methods[j];
        w.line(go_comment_text(fmt::format("\t// {} implements Lean's {} : {}", method,
                                           operation.declaration,
                                           lean_type_comment(operation.lean_type.value_or("?")))));
        const std::string params = comma_list(go_params(context, std::span(operation.params)));
        if (is_unit(operation.returns)) {
            w.line(fmt::format("\t{}({}) error", method, params));
        } else {
            w.line(fmt::format("\t{}({}) ({}, error)", method, params,
                               go_type(context, operation.returns.value)));
        }
    }
    w.line("}");
    w.line("");
    w.line(fmt::format("var {} vorpa.Facility[{}]", names.holder, names.interface_name));
    w.line("");
    w.line(
        go_comment_text(fmt::format("// {} installs the implementation of the facility {}; the "
                                    "program's first call requires it.",
                                    names.installer, facility.id)));
    w.line(
        "// Installing another one is safe while calls run: each call finishes with the one it "
        "began with.");
    w.line(fmt::format("func {}(c {}) {{", names.installer, names.interface_name));
    w.line("\tif c == nil {");
    w.line(fmt::format("\t\tpanic(\"{}(nil)\")", names.installer));
    w.line("\t}");
    w.line(fmt::format("\t{}.Install(c, func() {{", names.holder));
    for (std::size_t j = 0; j < count; ++j)
        write_registration(w, context, facility.operations[j], names.holder, names.methods[j]);
    w.line("\t})");
    w.line("}");
    w.line("");
}

void write_ready(SourceWriter& w, const GoContext& context) {
    const Boundary& boundary = context.request.boundary;
    w.line("// ready fails unless the host installed every facility.");
    w.line("func ready() error {");
    const std::size_t count = std::min(boundary.facilities.size(), context.names.facilities.size());
    for (std::size_t k = 0; k < count; ++k) {
        const BoundaryFacility& facility = boundary.facilities[k];
        if (facility.operations.empty()) panic("a facility has at least one operation");
        const GoFacilityNames& names = context.names.facilities[k];
        w.line(fmt::format("\tif {}.Load() == nil {{", names.holder));
        w.line(
            fmt::format("\t\treturn &vorpa.MissingFacilityError{{Facility: \"{}\", "
                        "Operation: \"{}\", Installer: \"{}\"}}",
                        go_string_content(facility.id),
                        go_string_content(c::short_name(facility.operations.front().declaration)),
                        names.installer));
        w.line("\t}");
    }
    w.line("\treturn nil");
    w.line("}");
    w.line("");
}

// The operation type of an async facility: its declaration, Go names and Go type.
struct OperationType {
    const wire::TypeDecl& decl;
    const GoTypeNames& names;
    std::string go_type;
};

OperationType operation_type(const GoContext& context, const AsyncFacility& facility) {
    const Boundary& boundary = context.request.boundary;
    if (facility.op_type >= boundary.table.types.size() ||
        facility.op_type >= context.names.types.size())
        panic("an async facility's operation type is a declaration of the type table");
    return {boundary.table.types[facility.op_type], context.names.types[facility.op_type],
            go_type(context, wire::Type::inductive(facility.op_type, {}))};
}

void write_async_case(SourceWriter& w, const GoContext& context, const AsyncFacility& facility,
                      const OperationType& op, const GoAsyncFacilityNames& names, std::size_t j,
                      std::string_view receiver, std::string_view indent) {
    std::vector<std::string> arguments = {"ctx"};
    for (const std::string& field : op.names.constructors.at(j).fields)
        arguments.push_back(fmt::format("{}.{}", receiver, field));
    w.line(fmt::format("{}answer, err := h.{}({})", indent, names.methods.at(j),
                       comma_list(arguments)));
    w.line(fmt::format("{}if err != nil {{", indent));
    w.line(fmt::format("{}\treturn err", indent));
    w.line(fmt::format("{}}}", indent));
    w.line(fmt::format("{}return {}.Encode(w, answer)", indent,
                       go_descriptor(context, facility.operations.at(j).answer, true)));
}

void write_async_facility(SourceWriter& w, const GoContext& context, const AsyncFacility& facility,
                          const GoAsyncFacilityNames& names) {
    const OperationType op = operation_type(context, facility);
    w.line(go_comment_text(fmt::format(
        "// {} performs the operations of the async facility {} ({}) an async export asks.",
        names.handler, facility.id, facility.lean_name)));
    w.line("// A method's error abandons the program, and the export returns it.");
    if (const std::string doc = assumption_comment(context, facility.lean_name); !doc.empty())
        w.line("//" + doc);
    w.line(fmt::format("type {} interface {{", names.handler));
    const std::size_t count =
        std::min({facility.operations.size(), op.decl.ctors.size(), names.methods.size()});
    for (std::size_t j = 0; j < count; ++j) {
        const AsyncOperation& operation = facility.operations[j];
        w.line(go_comment_text(
            fmt::format("\t// {} performs {}.", names.methods[j], operation.lean_name)));
        const std::span<const wire::Field> fields(op.decl.ctors[j].fields);
        std::vector<std::string> params = {go_local_clear_of("ctx", param_names(fields)) +
                                           " context.Context"};
        for (std::string& param : go_params(context, fields))
            params.push_back(std::move(param));
        w.line(fmt::format("\t{}({}) ({}, error)", names.methods[j], comma_list(params),
                           go_type(context, operation.answer)));
    }
    w.line("}");
    w.line("");
    w.line(fmt::format("func {}(ctx context.Context, h {}, op {}, w *vorpa.Writer) error {{",
                       names.dispatcher, names.handler, op.go_type));
    if (op.decl.ctors.size() == 1) {
        std::string_view receiver = "op";
        if (context.inline_flags[facility.op_type]) {
            w.line("\tif op == nil {");
            w.line(fmt::format("\t\treturn vorpa.Malformed(\"a nil {}\")", op.names.go_type));
            w.line("\t}");
            receiver = "(*op)";
        }
        write_async_case(w, context, facility, op, names, 0, receiver, "\t");
    } else {
        // A switch whose constructors carry no fields would leave x unused.
        const bool fields =
            std::any_of(op.names.constructors.begin(), op.names.constructors.end(),
                        [](const GoConstructorNames& c) { return !c.fields.empty(); });
        w.line(fields ? "\tswitch x := op.(type) {" : "\tswitch op.(type) {");
        const std::size_t count = std::min(
            {op.names.constructors.size(), facility.operations.size(), names.methods.size()});
        for (std::size_t j = 0; j < count; ++j) {
            w.line(fmt::format("\tcase {}:", op.names.constructors[j].name));
            write_async_case(w, context, facility, op, names, j, "x", "\t\t");
        }
        w.line("\t}");
        w.line(fmt::format("\treturn vorpa.Malformed(\"an operation that is not a {}\")",
                           op.names.go_type));
    }
    w.line("}");
    w.line("");
}

const AsyncFacility* async_facility_of(const Boundary& boundary, const wire::Returns& returns,
                                       std::size_t& position) {
    for (position = 0; position < boundary.async_facilities.size(); ++position) {
        if (boundary.async_facilities[position].op_type == returns.op)
            return &boundary.async_facilities[position];
    }
    panic("the boundary has the async facility of every async export");
}

std::string result_decoder(const GoContext& context, const wire::Returns& returns,
                           const CallLocals& locals, const AsyncFacility* facility,
                           const OperationType* op, const GoAsyncFacilityNames* names) {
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
        case wire::ReturnsKind::Async:
            return fmt::format(
                "vorpa.DriveAsync({0}, {1}, {2}, {3}, func({0} context.Context, op {4}, {5} "
                "*vorpa.Writer) error {{\n\t\treturn {6}({0}, {7}, op, {5})\n\t}})",
                locals.ctx, output,
                go_descriptor(context, wire::Type::inductive(facility->op_type, {}), true), value,
                op->go_type, locals.writer, names->dispatcher, locals.handler);
    }
    panic("write_go_functions: a result kind outside the enumeration");
}

void write_function(SourceWriter& w, const GoContext& context, const Function& function,
                    const std::string& name, std::string_view package) {
    const Boundary& boundary = context.request.boundary;
    const auto type_params = static_cast<std::uint32_t>(function.type_params.size());
    const bool async = function.returns.kind == wire::ReturnsKind::Async;
    const std::vector<std::string> param_go_names = param_names(std::span(function.params));
    const CallLocals locals(param_go_names);
    std::vector<std::string> params =
        context.names.type_params.items(TypeParamItem::GoDescriptorParam, type_params);
    for (std::string& param : go_params(context, std::span(function.params)))
        params.push_back(std::move(param));
    const AsyncFacility* facility = nullptr;
    const GoAsyncFacilityNames* names = nullptr;
    std::optional<OperationType> op;
    if (async) {
        std::size_t position = 0;
        facility = async_facility_of(boundary, function.returns, position);
        names = &context.names.async_facilities.at(position);
        op.emplace(operation_type(context, *facility));
        params.insert(params.begin(), {locals.ctx + " context.Context",
                                       fmt::format("{} {}", locals.handler, names->handler)});
    }
    const std::string results =
        is_unit(function.returns)
            ? fmt::format("({} error)", locals.err)
            : fmt::format("({} {}, {} error)", locals.result,
                          go_type(context, function.returns.value), locals.err);
    w.line(go_comment_text(fmt::format("// {} is Lean's {} : {}", name, function.lean_name,
                                       lean_type_comment(function.lean_type))));
    if (async) {
        w.line(go_comment_text(
            fmt::format("// It is an async program: it asks {} to perform the operations of {} "
                        "and resumes with each",
                        locals.handler, facility->id)));
        w.line(
            fmt::format("// answer. An error of {}, or {} ending, abandons the program and "
                        "is returned. ({})",
                        locals.handler, locals.ctx, names->handler));
    }
    w.line(fmt::format("func {}{}({}) {} {{", name, go_type_param_decl(context.names, type_params),
                       comma_list(params), results));
    const std::string& err = locals.err;
    if (!boundary.facilities.empty()) {
        w.line(fmt::format("\tif {0} = ready(); {0} != nil {{", err));
        w.line("\t\treturn");
        w.line("\t}");
    }
    if (async) {
        w.line(fmt::format("\tif {} == nil {{", locals.handler));
        w.line(
            fmt::format("\t\t{} = vorpa.Refused(vorpa.Malformed(\"a nil {}\"), \"{}.{}\", \"{}\")",
                        err, names->handler, package, name, locals.handler));
        w.line("\t\treturn");
        w.line("\t}");
    }
    std::string type_args;
    for (const std::string& item :
         context.names.type_params.items(TypeParamItem::GoTrailingDescriptor, type_params))
        type_args += item;
    w.line(fmt::format("\t{} := vorpa.NewCall(program(){})", locals.writer, type_args));
    w.line(fmt::format("\tdefer {}.Release()", locals.writer));
    for (std::size_t k = 0; k < function.params.size(); ++k) {
        w.line(fmt::format("\tif {0} = {1}.Encode({2}, {3}); {0} != nil {{", err,
                           go_descriptor(context, function.params[k].ty, true), locals.writer,
                           param_go_names[k]));
        // The refusal names the function and the argument on its way out only.
        w.line(fmt::format("\t\t{0} = vorpa.Refused({0}, \"{1}.{2}\", \"{3}\")", err, package, name,
                           param_go_names[k]));
        w.line("\t\treturn");
        w.line("\t}");
    }
    w.line(fmt::format("\t{}, {} := call(C.vorpa_entry(C.{}), {})", locals.status, locals.out,
                       function.symbol, locals.writer));
    const std::string decode =
        result_decoder(context, function.returns, locals, facility, op ? &*op : nullptr, names);
    if (is_unit(function.returns)) {
        w.line(fmt::format("\t_, {} = {}", err, decode));
        w.line("\treturn");
    } else {
        w.line(fmt::format("\treturn {}", decode));
    }
    w.line("}");
    w.line("");
}

}  // namespace

void write_go_facilities(SourceWriter& w, const GoContext& context) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count = std::min(boundary.facilities.size(), context.names.facilities.size());
    for (std::size_t k = 0; k < count; ++k)
        write_facility(w, context, boundary.facilities[k], context.names.facilities[k]);
    if (!boundary.facilities.empty()) write_ready(w, context);
}

void write_go_async_facilities(SourceWriter& w, const GoContext& context) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count =
        std::min(boundary.async_facilities.size(), context.names.async_facilities.size());
    for (std::size_t k = 0; k < count; ++k)
        write_async_facility(w, context, boundary.async_facilities[k],
                             context.names.async_facilities[k]);
}

void write_go_functions(SourceWriter& w, const GoContext& context, std::string_view package) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count = std::min(boundary.functions.size(), context.names.functions.size());
    for (std::size_t f = 0; f < count; ++f)
        write_function(w, context, boundary.functions[f], context.names.functions[f], package);
}

}  // namespace vorpa::codegen::go

#include <algorithm>

#include <fmt/format.h>

#include "codegen/c/c_api_header.h"
#include "codegen/core/assurance/document_json.h"
#include "codegen/core/function_names.h"
#include "codegen/host/identifiers.h"
#include "codegen/host/member_lists.h"
#include "codegen/host/type_param_names.h"
#include "codegen/swift/swift_api.h"
#include "codegen/swift/swift_syntax.h"
#include "platform/panic.h"

namespace vorpa::codegen::swift {
namespace {

using host::TypeParamItem;
using wire::ReturnsKind;
using wire::TypeTag;

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    return fmt::format("{}", fmt::join(items, separator));
}

std::string generic_descriptor(const wire::Type& type, const SwiftModel& model) {
    return swift_type_descriptor(type, model, DescriptorMode::Generic);
}

// A Lean type on one documentation line.
std::string one_line(std::string_view lean_type) {
    return swift_comment_text(lean_type);
}

// The parameter names of a function or operation: made distinct before reserved words are
// quoted, so that a repeated reserved word stays one identifier (`default`, default2).
std::vector<std::string> param_names(const std::vector<BoundaryParam>& params) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < params.size(); ++i)
        names.emplace_back(without_backquotes(swift_param_name(params[i].name, i)));
    names = dedupe_names(names);
    for (std::string& name : names) {
        if (host::is_swift_reserved_word(name)) name = "`" + name + "`";
    }
    return names;
}

std::string parameter_list(const std::vector<BoundaryParam>& params,
                           const std::vector<std::string>& names, const SwiftModel& model) {
    return joined(host::member_items(
                      host::MemberItem::SwiftFunctionParam, std::span<const BoundaryParam>(params),
                      std::span<const std::string>(names),
                      [&model](const wire::Type& t) { return swift_type_name(t, model); }),
                  ", ");
}

// " -> T" for a result whose value type is not Unit.
std::string result_arrow(const wire::Type& value, const SwiftModel& model) {
    if (value.tag == TypeTag::Unit) return "";
    return " -> " + swift_type_name(value, model);
}

std::string swift_returns_expr(const wire::Returns& returns, const SwiftModel& model) {
    switch (returns.kind) {
        case ReturnsKind::Value:
            return fmt::format(".value({})", generic_descriptor(returns.value, model));
        case ReturnsKind::Io:
            return fmt::format(".io({})", generic_descriptor(returns.value, model));
        case ReturnsKind::Eio:
            return fmt::format(".eio({}, {})", generic_descriptor(returns.error, model),
                               generic_descriptor(returns.value, model));
        case ReturnsKind::Async:
            break;
    }
    panic("an async program is driven, not returned");
}

std::string last_dotted_part(std::string_view text) {
    const std::size_t dot = text.rfind('.');
    return std::string(dot == std::string_view::npos ? text : text.substr(dot + 1));
}

void write_facility(SourceWriter& w, const SwiftApiInput& input, const BoundaryFacility& facility,
                    const SwiftFacility& named) {
    const SwiftModel& model = input.model;
    w.line("");
    w.line(swift_comment_text(fmt::format(
        "/// The facility {} (`{}`), which the host provides. Methods may run on any thread; an "
        "error",
        facility.id, facility.lean_name)));
    w.line("/// of a method whose Lean type is not IO or EIO terminates the program.");
    if (const std::string doc = c::facility_assumption_doc(input.request, facility.lean_name);
        !doc.empty()) {
        w.line(swift_comment_text("///" + doc));
    }
    w.line(fmt::format("public protocol {}: AnyObject {{", named.protocol));
    const std::size_t count = std::min(facility.operations.size(), named.operations.size());
    for (std::size_t i = 0; i < count; ++i) {
        const BoundaryOperation& operation = facility.operations[i];
        w.line(swift_comment_text(fmt::format("    /// Lean's {} : {}", operation.declaration,
                                              operation.lean_type.value_or("?"))));
        w.line(fmt::format("    func {}({}) throws{}", named.operations[i],
                           parameter_list(operation.params, param_names(operation.params), model),
                           result_arrow(operation.returns.value, model)));
    }
    w.line("}");
    w.line("");
    w.line(swift_comment_text(fmt::format(
        "/// Installs the implementation of the facility {}; the program's first call requires it.",
        facility.id)));
    w.line(fmt::format("public func {}(_ impl: {}) {{", named.installer, named.protocol));
    for (std::size_t i = 0; i < count; ++i) {
        const BoundaryOperation& operation = facility.operations[i];
        w.line(fmt::format("    program.hostExtern({}, index: {}, returns: {}) {{ r in",
                           input.request.boundary.set_host_extern, operation.index,
                           swift_returns_expr(operation.returns, model)));
        std::vector<std::string> arguments;
        for (std::size_t j = 0; j < operation.params.size(); ++j) {
            arguments.push_back(fmt::format("a{}", j));
            w.line(fmt::format("        let a{} = try {}.decode(&r)", j,
                               generic_descriptor(operation.params[j].ty, model)));
        }
        const std::string call =
            fmt::format("impl.{}({})", named.operations[i], joined(arguments, ", "));
        if (operation.returns.value.tag != TypeTag::Unit) {
            w.line("        return try " + call);
        } else {
            w.line("        try " + call);
            w.line("        return VorpaUnit()");
        }
        w.line("    }");
    }
    w.line(fmt::format("    installed.add({})", swift_string_literal(facility.id)));
    w.line("}");
}

void write_readiness(SourceWriter& w, const Boundary& boundary) {
    w.line("");
    w.line("private let installed = VorpaInstalled()");
    w.line("");
    w.line("/// Throws unless the host installed every facility.");
    w.line("private func ready() throws {");
    for (const BoundaryFacility& facility : boundary.facilities) {
        if (facility.operations.empty())
            panic(fmt::format("the facility {} has no operations", facility.id));
        w.line(fmt::format(
            "    try installed.check({}, operation: {})", swift_string_literal(facility.id),
            swift_string_literal(last_dotted_part(facility.operations.front().declaration))));
    }
    w.line("}");
}

const AsyncOperation& async_operation(const AsyncFacility& facility, std::size_t position) {
    if (position >= facility.operations.size())
        panic(fmt::format("async operation {} beyond the {} operations of {}", position,
                          facility.operations.size(), facility.id));
    return facility.operations[position];
}

// The two lines that answer constructor c of the operation type. A boundary may list fewer
// operations than the type has constructors (one per answer type the exports give); the program
// cannot ask those (the runtime refuses its result description), and the case throws.
void write_answer_lines(SourceWriter& w, std::string_view indent, std::size_t c,
                        const AsyncFacility& facility, const SwiftAsyncFacility& named,
                        const std::vector<std::string>& arguments, const SwiftModel& model,
                        std::string_view constructor) {
    if (c >= named.operations.size() || c >= facility.operations.size()) {
        w.line(fmt::format(
            "{}throw VorpaMalformed({})", indent,
            swift_string_literal(fmt::format("the async facility {} answers no operation {}",
                                             facility.id, constructor))));
        return;
    }
    w.line(fmt::format("{}let answer = try await handler.{}({})", indent, named.operations[c],
                       joined(arguments, ", ")));
    w.line(fmt::format("{}return VorpaAnswer {{ w in try {}.encode(&w, answer) }}", indent,
                       generic_descriptor(async_operation(facility, c).answer, model)));
}

void write_async_facility(SourceWriter& w, const SwiftApiInput& input,
                          const AsyncFacility& facility, const SwiftAsyncFacility& named) {
    const SwiftModel& model = input.model;
    const Boundary& boundary = input.request.boundary;
    if (facility.op_type >= boundary.table.types.size() || facility.op_type >= model.types.size()) {
        panic(fmt::format("the operation type {} of {} is outside the type table", facility.op_type,
                          facility.id));
    }
    const wire::TypeDecl& decl = boundary.table.types[facility.op_type];
    const SwiftType& op_type = model.types[facility.op_type];
    w.line("");
    w.line(swift_comment_text(fmt::format(
        "/// Performs the operations of the async facility {} (`{}`) an async export asks. An "
        "error",
        facility.id, facility.lean_name)));
    w.line("/// abandons the program, and the export throws it.");
    if (const std::string doc = c::facility_assumption_doc(input.request, facility.lean_name);
        !doc.empty()) {
        w.line(swift_comment_text("///" + doc));
    }
    w.line(fmt::format("public protocol {}: Sendable {{", named.handler));
    const std::size_t count =
        std::min({decl.ctors.size(), op_type.constructors.size(), named.operations.size()});
    for (std::size_t b = 0; b < count; ++b) {
        const AsyncOperation& operation = async_operation(facility, b);
        w.line(swift_comment_text(fmt::format("    /// Performs {}.", operation.lean_name)));
        const std::vector<std::string> params =
            host::member_items(host::MemberItem::SwiftFunctionParam,
                               std::span<const wire::Field>(decl.ctors[b].fields),
                               std::span<const std::string>(op_type.constructors[b].field_names),
                               [&model](const wire::Type& t) { return swift_type_name(t, model); });
        w.line(fmt::format("    func {}({}) async throws -> {}", named.operations[b],
                           joined(params, ", "), swift_type_name(operation.answer, model)));
    }
    w.line("}");
    w.line("");
    w.line(
        fmt::format("private func {}(_ handler: some {}, _ op: {}) async throws -> VorpaAnswer {{",
                    named.dispatcher, named.handler, op_type.name));
    if (decl.ctors.size() == 1) {
        std::vector<std::string> arguments;
        for (const std::string& field : op_type.constructors.at(0).field_names)
            arguments.push_back("op." + field);
        write_answer_lines(w, "    ", 0, facility, named, arguments, model,
                           decl.ctors.front().name);
    } else {
        w.line("    switch op {");
        for (std::size_t c = 0; c < op_type.constructors.size(); ++c) {
            const SwiftConstructor& constructor = op_type.constructors[c];
            // Backquotes stay after the dot too: `.nil` reads as the keyword to some parsers.
        const std::string& case_name = constructor.case_name;
            if (constructor.field_names.empty()) {
                w.line(fmt::format("    case .{}:", case_name));
            } else {
                std::vector<std::string> bindings;
                for (const std::string& field : constructor.field_names)
                    bindings.push_back("let " + field);
                w.line(fmt::format("    case .{}({}):", case_name, joined(bindings, ", ")));
            }
            write_answer_lines(w, "        ", c, facility, named, constructor.field_names, model,
                               decl.ctors.at(c).name);
        }
        w.line("    }");
    }
    w.line("}");
}

const AsyncFacility& async_facility_of(const Boundary& boundary, const Function& function,
                                       std::size_t& position) {
    for (position = 0; position < boundary.async_facilities.size(); ++position) {
        if (boundary.async_facilities[position].op_type == function.returns.op)
            return boundary.async_facilities[position];
    }
    panic("the boundary has the async facility of every async export");
}

// A refused argument names the function (`{module}.{name}`) and itself on the way out.
void write_arguments(SourceWriter& w, const Function& function, std::string_view callee,
                     const std::vector<std::string>& names, const SwiftModel& model) {
    if (function.params.empty()) {
        w.line("        args: { _ in },");
        return;
    }
    w.line("        args: { w in");
    for (std::size_t i = 0; i < function.params.size(); ++i) {
        w.line("            " +
               swift_encode_rethrowing(
                   generic_descriptor(function.params[i].ty, model), names.at(i),
                   fmt::format("VorpaMalformed.argument(error, {}, {})",
                               swift_string_literal(callee), swift_string_literal(names.at(i)))));
    }
    w.line("        },");
}

void write_function(SourceWriter& w, const SwiftApiInput& input, const Function& function,
                    const std::string& name) {
    const SwiftModel& model = input.model;
    const Boundary& boundary = input.request.boundary;
    const auto k = static_cast<std::uint32_t>(function.type_params.size());
    const bool async = function.returns.kind == ReturnsKind::Async;
    const bool unit = function.returns.value.tag == TypeTag::Unit;
    std::vector<std::string> params;
    std::size_t facility_position = 0;
    const AsyncFacility* facility =
        async ? &async_facility_of(boundary, function, facility_position) : nullptr;
    if (async) {
        params.push_back(fmt::format("_ handler: some {}",
                                     model.async_facilities.at(facility_position).handler));
    }
    for (std::string& item :
         model.type_params.items(TypeParamItem::SwiftFunctionDescriptorParam, k))
        params.push_back(std::move(item));
    const std::vector<std::string> names = param_names(function.params);
    if (!function.params.empty()) params.push_back(parameter_list(function.params, names, model));
    const std::string callee = fmt::format("{}.{}", input.module, without_backquotes(name));

    w.line("");
    w.line(swift_comment_text(
        fmt::format("/// Lean's {} : {}", function.lean_name, one_line(function.lean_type))));
    w.line(fmt::format("public func {}{}({}){} throws{} {{", name, swift_generic_clause(model, k),
                       joined(params, ", "), async ? " async" : "",
                       result_arrow(function.returns.value, model)));
    if (!boundary.facilities.empty()) w.line("    try ready()");
    const std::string type_args =
        joined(model.type_params.items(TypeParamItem::SwiftTypeArgument, k), ", ");
    if (async) {
        w.line(
            fmt::format("    {} program.driveAsync(", unit ? "_ = try await" : "return try await"));
        w.line(fmt::format("        entry({}), typeArgs: [{}],", function.symbol, type_args));
        write_arguments(w, function, callee, names, model);
        w.line(fmt::format("        op: {}, value: {}",
                           generic_descriptor(wire::Type::inductive(facility->op_type, {}), model),
                           generic_descriptor(function.returns.value, model)));
        w.line(fmt::format("    ) {{ op in try await {}(handler, op) }}",
                           model.async_facilities.at(facility_position).dispatcher));
    } else {
        w.line(fmt::format("    {} program.invoke(", unit ? "_ = try" : "return try"));
        w.line(fmt::format("        entry({}), typeArgs: [{}],", function.symbol, type_args));
        write_arguments(w, function, callee, names, model);
        w.line(fmt::format("        returns: {})", swift_returns_expr(function.returns, model)));
    }
    w.line("}");
}

void write_main(SourceWriter& w, const Boundary& boundary) {
    if (!boundary.run_main) return;
    w.line("");
    w.line("/// Runs the Lean program's `main` with `args`; its exit code.");
    w.line("public func runMain(_ args: [String]) throws -> Int32 {");
    w.line(fmt::format("    try program.runMain({}, args)", *boundary.run_main));
    w.line("}");
}

// The raw-string delimiter: the fewest number signs that no quote or backslash of the text is
// followed by.
std::string raw_delimiter(std::string_view text) {
    for (std::string hashes = "#";; hashes += '#') {
        if (text.find("\"" + hashes) == std::string_view::npos &&
            text.find("\\" + hashes) == std::string_view::npos) {
            return hashes;
        }
    }
}

void write_assurance(SourceWriter& w, const GenerateRequest& request) {
    const std::string json = assurance::to_json(request.assurance);
    const std::string hashes = raw_delimiter(json);
    w.line("");
    w.line("/// The program's assurance document: the text of `assurance.json`, byte for byte.");
    w.line(fmt::format("public let assuranceJSON = {}\"\"\"", hashes));
    std::size_t start = 0;
    while (start < json.size()) {
        std::size_t end = json.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = json.size();
        std::string_view line(json.data() + start, end - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        // Swift refuses DEL in source; the raw string's own escape keeps the byte.
        std::string text;
        for (const char c : line) {
            if (c == '\x7f') {
                text += "\\" + hashes + "u{7f}";
            } else {
                text += c;
            }
        }
        w.line(text);
        start = end + 1;
    }
    w.line(fmt::format("\"\"\"{}", hashes));
    for (const std::string_view line : {
             "",
             "/// The program's assurance document: what its Lean code claims and proves of each "
             "export, what",
             "/// it trusts, and what it assumes of the host's facilities.",
             "public let assurance: VorpaAssurance = {",
             "    do {",
             "        return try VorpaAssurance.decode(assuranceJSON)",
             "    } catch {",
             "        fatalError(\"vorpa: the package's assurance document is invalid: "
             "\\(error)\")",
             "    }",
             "}()",
         }) {
        w.line(line);
    }
}

}  // namespace

void write_swift_api_calls(SourceWriter& w, const SwiftApiInput& input) {
    const Boundary& boundary = input.request.boundary;
    for (std::size_t i = 0; i < boundary.facilities.size(); ++i)
        write_facility(w, input, boundary.facilities[i], input.model.facilities.at(i));
    if (!boundary.facilities.empty()) write_readiness(w, boundary);
    for (std::size_t i = 0; i < boundary.async_facilities.size(); ++i) {
        write_async_facility(w, input, boundary.async_facilities[i],
                             input.model.async_facilities.at(i));
    }
    for (std::size_t i = 0; i < boundary.functions.size(); ++i)
        write_function(w, input, boundary.functions[i], input.model.function_names.at(i));
    write_main(w, boundary);
    write_assurance(w, input.request);
}

std::string write_swift_api(const SwiftApiInput& input) {
    SourceWriter w;
    write_swift_api_types(w, input);
    write_swift_api_calls(w, input);
    return std::move(w.out);
}

}  // namespace vorpa::codegen::swift

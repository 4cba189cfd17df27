/*
 * Writes the second half of the generated Swift file, in this order: each host facility's protocol
 * and installer, a readiness check when there are facilities, each async facility's handler
 * protocol and dispatcher, one public wrapper per exported function, an optional `runMain`, and
 * the assurance document as a raw string. `write_swift_api` runs the types half and then this half
 * into one `SourceWriter`, so both halves share one output and one indentation. Every Swift name
 * comes from the `SwiftModel`, whose lists run parallel by position to the boundary's facilities,
 * async facilities, functions and table types. Wrappers call `ready()` and the installers use
 * `installed`, and both of those are emitted earlier in the same file by `write_readiness`.
 */
#include <algorithm>

#include <fmt/format.h>

#include "codegen/c/c_api_header.h"
#include "codegen/c/c_syntax.h"
#include "codegen/core/assurance/document_json.h"
#include "codegen/core/block_writer.h"
#include "codegen/core/function_names.h"
#include "codegen/core/text_forms.h"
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

// Every descriptor expression in this half passes through here, so all of them use the same
// `DescriptorMode`.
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
    // `swift_param_name` may return a name in backquotes. The quotes are stripped first so that
    // `dedupe_names` compares bare words, because a quoted `default` and a bare `default` must
    // count as the same name.
    for (std::size_t i = 0; i < params.size(); ++i)
        names.emplace_back(without_backquotes(swift_param_name(params[i].name, i)));
    names = dedupe_names(names);
    for (std::string& name : names) {
        // Only a name that is still a reserved word after deduplication gets its quotes back. A
        // suffixed name such as default2 is no longer reserved and stays bare.
        if (host::is_swift_reserved_word(name)) name = "`" + name + "`";
    }
    return names;
}

// Pairs each parameter with the name at the same position into a Swift "label: Type" item. The
// callers always pass the names that `param_names` built from these same params, so the two lists
// have equal length.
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
    // A Unit result has no arrow, so the Swift signature returns Void. The installers then return
    // `VorpaUnit()` for such a result.
    if (value.tag == TypeTag::Unit) return "";
    return " -> " + swift_type_name(value, model);
}

// Maps the boundary's result kind onto VorpaKit's `.value`, `.io` or `.eio` case. For `.eio` the
// error descriptor comes before the value descriptor. Async results are driven through
// `driveAsync` in `write_function`, so reaching the Async case here panics.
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

// The facility's assumptions as a documentation line, or nothing.
std::string assumptions_doc(const SwiftApiInput& input, std::string_view lean_name) {
    // An empty doc from the C side means the facility assumes nothing. The `$assumptions$` hole is
    // then left blank instead of holding an empty `///` line.
    const std::string doc = c::facility_assumption_doc(input.request, lean_name);
    return doc.empty() ? "" : swift_comment_text("///" + doc);
}

void write_facility(SourceWriter& w, const SwiftApiInput& input, const BoundaryFacility& facility,
                    const SwiftFacility& named) {
    const SwiftModel& model = input.model;
    // The boundary's operations and the model's names are paired by position, so only the
    // positions present in both lists are written.
    const std::size_t count = std::min(facility.operations.size(), named.operations.size());
    std::string requirements;
    std::string installs;
    for (std::size_t i = 0; i < count; ++i) {
        const BoundaryOperation& operation = facility.operations[i];
        requirements += block_text(
            R"(
            /// Lean's $declaration$ : $lean_type$
            func $name$($params$) throws$arrow$
        )",
            {{"declaration", swift_comment_text(operation.declaration)},
             {"lean_type", swift_comment_text(operation.lean_type.value_or("?"))},
             {"name", named.operations[i]},
             {"params", parameter_list(operation.params, param_names(operation.params), model)},
             {"arrow", result_arrow(operation.returns.value, model)}});
        // The closure's arguments are called a0, a1 and so on, and each is decoded from the reader
        // `r` in parameter order before the call. For example, two params give `let a0 = try
        // D0.decode(&r)`, then `let a1 = try D1.decode(&r)`, then `impl.name(a0, a1)`.
        std::vector<std::string> arguments;
        std::string decodes;
        for (std::size_t j = 0; j < operation.params.size(); ++j) {
            arguments.push_back(fmt::format("a{}", j));
            decodes += fmt::format("let a{} = try {}.decode(&r)\n", j,
                                   generic_descriptor(operation.params[j].ty, model));
        }
        const std::string call =
            fmt::format("impl.{}({})", named.operations[i], joined(arguments, ", "));
        // Registers the operation under its own boundary `index`, not its position in the list. A
        // Unit method still has to return a value from the closure, which is why the call is
        // followed by `return VorpaUnit()`.
        installs += block_text(R"(
            program.hostExtern($set_host_extern$, index: $index$, returns: $returns$) { r in
                $decodes$
                $call$
            }
        )",
                               {{"set_host_extern", input.request.boundary.set_host_extern},
                                {"index", std::to_string(operation.index)},
                                {"returns", swift_returns_expr(operation.returns, model)},
                                {"decodes", decodes},
                                {"call", operation.returns.value.tag != TypeTag::Unit
                                             ? "return try " + call
                                             : "try " + call + "\nreturn VorpaUnit()"}});
    }
    // The installer registers each operation's closure and only then records the facility id in
    // `installed`, which `ready()` checks later.
    emit(w, R"(

        /// The facility $id$ (`$lean_name$`), which the host provides. Methods may run on any thread, on
        /// several at once, hence Sendable; an error of a method whose Lean type is not IO or EIO
        /// terminates the program.
        $assumptions$
        public protocol $protocol$: AnyObject, Sendable {
            $requirements$
        }

        /// Installs the implementation of the facility $id$; the program's first call requires it.
        public func $installer$(_ impl: $protocol$) {
            $installs$
            installed.add($id_literal$)
        }
    )",
         {{"id", swift_comment_text(facility.id)},
          {"lean_name", swift_comment_text(facility.lean_name)},
          {"assumptions", assumptions_doc(input, facility.lean_name)},
          {"protocol", named.protocol},
          {"requirements", requirements},
          {"installer", named.installer},
          {"installs", installs},
          {"id_literal", swift_string_literal(facility.id)}});
}

// Emits one check per facility, and each check names the short name of that facility's first
// operation. A facility with no operations would give no operation to name, so it panics. Once
// `ready()` has confirmed, later calls return at the first line.
void write_readiness(SourceWriter& w, const Boundary& boundary) {
    std::string checks;
    for (const BoundaryFacility& facility : boundary.facilities) {
        if (facility.operations.empty())
            panic(fmt::format("the facility {} has no operations", facility.id));
        checks += fmt::format(
            "try installed.check({}, operation: {})\n", swift_string_literal(facility.id),
            swift_string_literal(c::short_name(facility.operations.front().declaration)));
    }
    emit(w, R"(

        private let installed = VorpaInstalled()

        /// Throws unless the host installed every facility.
        private func ready() throws {
            if installed.confirmed { return }
            $checks$
            installed.confirm()
        }
    )",
         {{"checks", checks}});
}

// A position beyond the facility's operations panics, and the message names both the count and the
// facility.
const AsyncOperation& async_operation(const AsyncFacility& facility, std::size_t position) {
    if (position >= facility.operations.size())
        panic(fmt::format("async operation {} beyond the {} operations of {}", position,
                          facility.operations.size(), facility.id));
    return facility.operations[position];
}

// The lines that answer constructor c of the operation type. A boundary may list fewer
// operations than the type has constructors (one per answer type the exports give); the program
// cannot ask those (the runtime refuses its result description), and the case throws.
std::string answer_text(std::size_t c, const AsyncFacility& facility,
                        const SwiftAsyncFacility& named, const std::vector<std::string>& arguments,
                        const SwiftModel& model, std::string_view constructor) {
    // `arguments` are `op.field` expressions for a single-constructor type, or the names bound by
    // a `case let` inside the switch.
    if (c >= named.operations.size() || c >= facility.operations.size()) {
        return fmt::format(
            "throw VorpaMalformed({})",
            swift_string_literal(fmt::format("the async facility {} answers no operation {}",
                                             facility.id, constructor)));
    }
    return block_text(R"(
        let answer = try await handler.$operation$($arguments$)
        return VorpaAnswer { w in try $answer$.encode(&w, answer) }
    )",
                      {{"operation", named.operations[c]},
                       {"arguments", joined(arguments, ", ")},
                       {"answer", generic_descriptor(async_operation(facility, c).answer, model)}});
}

void write_async_facility(SourceWriter& w, const SwiftApiInput& input,
                          const AsyncFacility& facility, const SwiftAsyncFacility& named) {
    const SwiftModel& model = input.model;
    const Boundary& boundary = input.request.boundary;
    // `op_type` indexes both the wire table and the model's types, so it is checked against both
    // before either is indexed.
    if (facility.op_type >= boundary.table.types.size() || facility.op_type >= model.types.size()) {
        panic(fmt::format("the operation type {} of {} is outside the type table", facility.op_type,
                          facility.id));
    }
    const wire::TypeDecl& decl = boundary.table.types[facility.op_type];
    const SwiftType& op_type = model.types[facility.op_type];
    // The model builds `named.operations` with one name per facility operation. The count
    // therefore never exceeds the facility's operations, and `async_operation` cannot panic in
    // this loop.
    const std::size_t count =
        std::min({decl.ctors.size(), op_type.constructors.size(), named.operations.size()});
    std::string requirements;
    for (std::size_t b = 0; b < count; ++b) {
        const AsyncOperation& operation = async_operation(facility, b);
        // The labels of a requirement are the constructor's Swift field names, paired by position
        // with that constructor's wire field types.
        const std::vector<std::string> params =
            host::member_items(host::MemberItem::SwiftFunctionParam,
                               std::span<const wire::Field>(decl.ctors[b].fields),
                               std::span<const std::string>(op_type.constructors[b].field_names),
                               [&model](const wire::Type& t) { return swift_type_name(t, model); });
        requirements += block_text(R"(
            /// Performs $lean_name$.
            func $name$($params$) async throws -> $answer$
        )",
                                   {{"lean_name", swift_comment_text(operation.lean_name)},
                                    {"name", named.operations[b]},
                                    {"params", joined(params, ", ")},
                                    {"answer", swift_type_name(operation.answer, model)}});
    }
    std::string dispatch;
    // A type with a single constructor needs no switch, so the body reads the fields straight off
    // `op`.
    if (decl.ctors.size() == 1) {
        std::vector<std::string> arguments;
        for (const std::string& field : op_type.constructors.at(0).field_names)
            arguments.push_back("op." + field);
        dispatch = answer_text(0, facility, named, arguments, model, decl.ctors.front().name);
    } else {
        std::string cases;
        // Each constructor of the Swift type gets a case, including any beyond the named
        // operations. Those extra cases throw through `answer_text`, which keeps the switch
        // exhaustive.
        for (std::size_t c = 0; c < op_type.constructors.size(); ++c) {
            const SwiftConstructor& constructor = op_type.constructors[c];
            // Backquotes stay after the dot too: `.nil` reads as the keyword to some parsers.
            std::vector<std::string> bindings;
            for (const std::string& field : constructor.field_names)
                bindings.push_back("let " + field);
            cases +=
                block_text(R"(
                case .$case$:
                    $answer$
            )",
                           {{"case", bindings.empty() ? constructor.case_name
                                                      : fmt::format("{}({})", constructor.case_name,
                                                                    joined(bindings, ", "))},
                            {"answer", answer_text(c, facility, named, constructor.field_names,
                                                   model, decl.ctors.at(c).name)}});
        }
        // A recursive operation type is a class over its cases.
        dispatch = block_text(
            R"(
            switch $op$ {
            $cases$
            }
        )",
            {{"op", input.deep.at(facility.op_type) ? "op.case" : "op"}, {"cases", cases}});
    }
    emit(w, R"(

        /// Performs the operations of the async facility $id$ (`$lean_name$`) an async export asks. An error
        /// abandons the program, and the export throws it.
        $assumptions$
        public protocol $handler$: Sendable {
            $requirements$
        }

        private func $dispatcher$(_ handler: some $handler$, _ op: $op_type$) async throws -> VorpaAnswer {
            $dispatch$
        }
    )",
         {{"id", swift_comment_text(facility.id)},
          {"lean_name", swift_comment_text(facility.lean_name)},
          {"assumptions", assumptions_doc(input, facility.lean_name)},
          {"handler", named.handler},
          {"requirements", requirements},
          {"dispatcher", named.dispatcher},
          {"op_type", op_type.name},
          {"dispatch", dispatch}});
}

// Finds the first async facility whose operation type is the function's `returns.op`. Its position
// is reported through `position`, which also indexes `model.async_facilities`.
const AsyncFacility& async_facility_of(const Boundary& boundary, const Function& function,
                                       std::size_t& position) {
    for (position = 0; position < boundary.async_facilities.size(); ++position) {
        if (boundary.async_facilities[position].op_type == function.returns.op)
            return boundary.async_facilities[position];
    }
    panic("the boundary has the async facility of every async export");
}

// A refused argument names the function (`{module}.{name}`) and itself on the way out; a
// scalar, which no call refuses, is written straight, the cheapest call there is.
std::string arguments_text(const Function& function, std::string_view callee,
                           const std::vector<std::string>& names, const SwiftModel& model) {
    // A function without parameters still passes an empty `args` closure, because the call
    // template always writes an `args:` argument.
    if (function.params.empty()) return "args: { _ in },";
    const std::string refusal =
        "VorpaMalformed.argument(error, " + swift_string_literal(callee) + ", ";
    std::string encodes;
    for (std::size_t i = 0; i < function.params.size(); ++i) {
        const wire::Type& type = function.params[i].ty;
        // Scalars are written directly. Every other argument is encoded through its descriptor,
        // and a refusal is rethrown naming the callee and the argument. For example, module Demo,
        // function run and parameter xs give `VorpaMalformed.argument(error, "Demo.run", "xs")`.
        if (swift_written_directly(type))
            encodes += "w.write(" + names.at(i) + ")";
        else
            encodes += swift_encode_rethrowing(generic_descriptor(type, model), names.at(i),
                                               refusal + swift_string_literal(names.at(i)) + ")");
        encodes += '\n';
    }
    return block_text(R"(
        args: { w in
            $encodes$
        },
    )",
                      {{"encodes", encodes}});
}

// Writes one public wrapper. Its parameters come in this order: the async handler (async only),
// one descriptor parameter per type parameter, then the value parameters.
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
    // The callee text uses the unquoted name, so module Demo and a function named `default` give
    // "Demo.default".
    const std::string callee = fmt::format("{}.{}", input.module, without_backquotes(name));
    const std::string type_args =
        joined(model.type_params.items(TypeParamItem::SwiftTypeArgument, k), ", ");
    const std::string arguments = arguments_text(function, callee, names, model);
    // This emits only the header and the optional `try ready()`, leaving the body open. A function
    // without facilities skips the readiness check entirely.
    emit(w, R"(

        /// Lean's $lean_name$ : $lean_type$
        public func $name$$generics$($params$)$async$ throws$arrow$ {
            $ready$
    )",
         {{"lean_name", swift_comment_text(function.lean_name)},
          {"lean_type", one_line(function.lean_type)},
          {"name", name},
          {"generics", swift_generic_clause(model, k)},
          {"params", joined(params, ", ")},
          {"async", async ? " async" : ""},
          {"arrow", result_arrow(function.returns.value, model)},
          {"ready", boundary.facilities.empty() ? "" : "try ready()"}});
    // The call goes straight into the body: through a hole it would be written twice.
    ++w.indent;
    // An async export hands the program the handler's dispatcher, which answers each operation the
    // program asks for. The op descriptor is built for the facility's operation type with no type
    // arguments.
    if (async) {
        emit(w, R"(
            $keyword$ program.driveAsync(
                $symbol$, typeArgs: [$type_args$],
                $arguments$
                op: $op$, value: $value$
            ) { op in try await $dispatcher$(handler, op) }
        )",
             {{"keyword", unit ? "_ = try await" : "return try await"},
              {"symbol", function.symbol},
              {"type_args", type_args},
              {"arguments", arguments},
              {"op", generic_descriptor(wire::Type::inductive(facility->op_type, {}), model)},
              {"value", generic_descriptor(function.returns.value, model)},
              {"dispatcher", model.async_facilities.at(facility_position).dispatcher}});
    } else {
        emit(w, R"(
            $keyword$ program.invoke(
                $symbol$, typeArgs: [$type_args$],
                $arguments$
                returns: $returns$)
        )",
             {{"keyword", unit ? "_ = try" : "return try"},
              {"symbol", function.symbol},
              {"type_args", type_args},
              {"arguments", arguments},
              {"returns", swift_returns_expr(function.returns, model)}});
    }
    // Closes the body that the header emit opened.
    w.close("}");
}

void write_main(SourceWriter& w, const Boundary& boundary) {
    // `runMain` is written only when the boundary names a `main` symbol.
    if (!boundary.run_main) return;
    emit(w, R"(

        /// Runs the Lean program's `main` with `args`; its exit code.
        public func runMain(_ args: [String]) throws -> Int32 {
            try program.runMain($symbol$, args)
        }
    )",
         {{"symbol", *boundary.run_main}});
}

// The raw-string delimiter: the fewest number signs that no quote or backslash of the text is
// followed by.
std::string raw_delimiter(std::string_view text) {
    // Starts at one `#` and adds one at a time, so the delimiter is never empty. The loop ends
    // because the text is finite. For example, a text that contains `"#` but neither `"##` nor
    // `\##` gets "##".
    for (std::string hashes = "#";; hashes += '#') {
        if (text.find("\"" + hashes) == std::string_view::npos &&
            text.find("\\" + hashes) == std::string_view::npos) {
            return hashes;
        }
    }
}

// Writes the JSON one line at a time inside a raw multi-line literal. An empty JSON string gives
// just the opening and closing delimiters.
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
        // A CR just before an LF is dropped, so CRLF lines come out as plain lines. A CR at the
        // very end of the text, with no LF after it, is kept.
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        // Swift refuses DEL in source; the raw string's own escape keeps the byte.
        std::string text;
        for (const char c : line) {
            if (c == '\x7f') {
                // The escape uses the same number of hashes as the delimiter, for example
                // `\#u{7f}` with "#". Without them, the backslash would be literal text inside the
                // raw string.
                text += "\\" + hashes + "u{7f}";
            } else {
                text += c;
            }
        }
        w.line(text);
        // Moves past the newline. After the last line this sets `start` beyond the size, which
        // ends the loop.
        start = end + 1;
    }
    w.line(fmt::format("\"\"\"{}", hashes));
    // `assurance` is a global decoded from `assuranceJSON` on first use. A document that fails to
    // decode stops the process through `fatalError`.
    emit(w, R"swift(

        /// The program's assurance document: what its Lean code claims and proves of each export, what
        /// it trusts, and what it assumes of the host's facilities.
        public let assurance: VorpaAssurance = {
            do {
                return try VorpaAssurance.decode(assuranceJSON)
            } catch {
                fatalError("vorpa: the package's assurance document is invalid: \(error)")
            }
        }()
    )swift");
}

}  // namespace

// The model lists are read with `at` at the same position as each boundary list, so a model that
// is shorter than the boundary throws instead of reading out of range.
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

// Writes the types half and then the calls half into a single writer, and returns its buffer.
std::string write_swift_api(const SwiftApiInput& input) {
    SourceWriter w;
    write_swift_api_types(w, input);
    write_swift_api_calls(w, input);
    return std::move(w.out);
}

}  // namespace vorpa::codegen::swift

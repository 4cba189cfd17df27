// index.js: the module that loads program.wasm, describes the program's types to vorpa-ts,
// offers the exported functions as methods of the program's class, routes the host's
// facilities to the program and answers the operations of async programs.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/c/c_syntax.h"
#include "codegen/core/assurance/document_json.h"
#include "codegen/core/function_names.h"
#include "codegen/core/program_identity.h"
#include "codegen/core/text_forms.h"
#include "codegen/host/binding_texts.h"
#include "codegen/host/member_lists.h"
#include "codegen/host/type_param_names.h"
#include "codegen/ts/ts_files.h"
#include "codegen/ts/ts_names.h"
#include "platform/panic.h"

namespace vorpa::codegen::ts {
namespace {

// "a, b" for a declaration's type parameters, and ", a.expr, b.expr" for its type expression.
std::string descriptor_params(const TsModel& model, std::uint32_t count) {
    return comma_list(model.type_params.items(host::TypeParamItem::LowerName, count));
}

std::string expression_suffix(const TsModel& model, std::uint32_t count) {
    std::string suffix;
    for (const std::string& name : model.type_params.items(host::TypeParamItem::LowerName, count))
        suffix += fmt::format(", {}.expr", name);
    return suffix;
}

// The descriptor inside a descriptor function: type parameters are its own parameters.
host::TypeText field_descriptor(const TsModel& model) {
    return [&model](const wire::Type& type) { return ts_descriptor(model, type, false); };
}

host::TypeText signature_descriptor(const TsModel& model) {
    return [&model](const wire::Type& type) { return ts_descriptor(model, type, true); };
}

void write_layout_checks(const TsWriterContext& context, std::string& out) {
    for (const auto& [position, extern_type] : context.extern_types) {
        const NamedType& named = context.request.boundary.types[position];
        emit_ts(out, R"(
            if ($alias$.leanTypes[$lean_name$]?.fingerprint !== $fingerprint$) {
                throw new Error($message$);
            }
        )",
                {{"alias", context.aliases.at(extern_type.package)},
                 {"lean_name", ts_json_string(named.lean_name)},
                 {"fingerprint", ts_json_string(named.fingerprint)},
                 {"message", ts_json_string(host::layout_mismatch_message(named.lean_name,
                                                                          extern_type.package))}});
    }
}

void write_program_module(std::string& out) {
    emit_ts(out, R"(

        async function programModule() {
            const url = new URL("./program.wasm", import.meta.url);
            if (typeof process !== "undefined" && process.versions?.node) {
                const { readFile } = await import("node:fs/promises");
                return readFile(url);
            }
            const response = await fetch(url);
            if (!response.ok) throw new Error(`cannot load $${url}: $${response.status}`);
            return response.arrayBuffer();
        }
    )");
}

void write_extern_descriptor(const TsWriterContext& context, std::size_t position,
                             std::string& out) {
    const NamedType& named = context.request.boundary.types[position];
    const ExternType& extern_type = context.extern_types.at(position);
    const std::uint32_t params = context.request.boundary.table.types[position].params;
    const std::string parameters = descriptor_params(context.model, params);
    emit_ts(out, R"(

        /** Describes $lean_name$, provided by $package$. */
        function $descriptor$($params$) {
            const provided = $alias$.leanTypes[$lean_string$].type($params$);
            return L.provided(L.inductiveExpr($position$$expression$), provided);
        }
    )",
            {{"lean_name", ts_doc_text(named.lean_name), HoleText::AsGiven},
             {"package", ts_doc_text(extern_type.package), HoleText::AsGiven},
             {"descriptor", model_type(context.model, position).descriptor},
             {"params", parameters},
             {"alias", context.aliases.at(extern_type.package)},
             {"lean_string", ts_json_string(named.lean_name)},
             {"position", std::to_string(position)},
             {"expression", expression_suffix(context.model, params)}});
}

void write_opaque_descriptor(const NamedType& named, const TsType& type, std::size_t position,
                             std::string& out) {
    const std::string lean_name = ts_doc_text(named.lean_name);
    emit_ts(out, R"(

        /** $held_by_handle$ */
        export class $class$ extends L.Opaque {}

        /** Describes $lean_name$ for polymorphic functions. */
        export function $descriptor$(leanType = undefined) {
            return new L.Type(
                L.inductiveExpr($position$),
                (w, v) => {
                    if (!(v instanceof $class$)) throw new L.MalformedError($not_a$);
                    v.checkHeld(leanType);
                    w.u64(v.handleFor(w));
                },
                (r) => new $class$(r.program, r.u64(), leanType),
            );
        }
    )",
            {{"held_by_handle", host::held_by_handle_doc(lean_name), HoleText::AsGiven},
             {"lean_name", lean_name, HoleText::AsGiven},
             {"class", type.name},
             {"descriptor", type.descriptor},
             {"position", std::to_string(position)},
             {"not_a", ts_json_string("not a " + named.lean_name)}});
}

// The encoder's and the decoder's statements, written at the depth of the descriptor's arrow
// functions: a Lean name in a template literal keeps its line breaks as they are.
constexpr std::size_t kCodecDepth = 3;

// One statement per field; a refused field names itself on the way out (L.at).
std::string field_encoders(const TsModel& model, const wire::Ctor& ctor,
                           const TsConstructor& names) {
    const host::TypeText descriptor = field_descriptor(model);
    std::string lines;
    const std::size_t count = std::min(ctor.fields.size(), names.fields.size());
    for (std::size_t k = 0; k < count; ++k) {
        emit_ts(lines, R"(
            try { $descriptor$.encode(w, v.$field$); } catch (e) { throw L.at(e, $path$); }
        )",
                {{"descriptor", descriptor(ctor.fields[k].ty)},
                 {"field", names.fields[k]},
                 {"path", ts_json_string("." + names.fields[k])}});
    }
    return lines;
}

void write_encoder(const TsModel& model, const NamedType& named, const wire::TypeDecl& declaration,
                   const TsType& type, std::string& out) {
    const BlockWriter body(out, kTsUnit, kCodecDepth);
    if (declaration.ctors.size() == 1) {
        const std::string fields =
            type.constructors.empty()
                ? std::string()
                : field_encoders(model, declaration.ctors[0], type.constructors[0]);
        body.emit(R"(
            $tag$
            $fields$
        )",
                  {{"tag", declaration.trivial ? "" : "w.u32(0);"}, {"fields", fields}});
        return;
    }
    std::string cases;
    const std::size_t count = std::min(declaration.ctors.size(), type.constructors.size());
    for (std::size_t c = 0; c < count; ++c) {
        emit_ts(cases, R"(
            case $tag$:
                w.u32($index$);
                $fields$
                return;
        )",
                {{"tag", ts_json_string(type.constructors[c].tag)},
                 {"index", std::to_string(c)},
                 {"fields", field_encoders(model, declaration.ctors[c], type.constructors[c])}});
    }
    const std::string lean_name = ts_template_text(named.lean_name);
    body.emit(R"(
        switch (v.kind) {
            $cases$
            default:
                throw new L.MalformedError(`$${String(v.kind)} is not a constructor of $lean_name$`);
        }
    )",
              {{"cases", cases}, {"lean_name", lean_name, HoleText::AsGiven}});
}

void write_decoder(const TsModel& model, const NamedType& named, const wire::TypeDecl& declaration,
                   const TsType& type, std::string& out) {
    const BlockWriter body(out, kTsUnit, kCodecDepth);
    const std::string lean_name = ts_template_text(named.lean_name);
    if (declaration.ctors.size() == 1) {
        if (!declaration.trivial) {
            body.emit(R"(
                const c = r.u32();
                if (c !== 0) throw new L.MalformedError(`constructor index $${c} of $lean_name$`);
            )",
                      {{"lean_name", lean_name, HoleText::AsGiven}});
        }
        if (!type.constructors.empty()) {
            body.emit(R"(
                return $value$;
            )",
                      {{"value", ts_operation_value(model, declaration.ctors[0],
                                                    type.constructors[0], std::nullopt)}});
        }
        return;
    }
    std::string cases;
    const std::size_t count = std::min(declaration.ctors.size(), type.constructors.size());
    for (std::size_t c = 0; c < count; ++c) {
        emit_ts(cases, R"(
            case $index$: return $value$;
        )",
                {{"index", std::to_string(c)},
                 {"value", ts_operation_value(model, declaration.ctors[c], type.constructors[c],
                                              type.constructors[c].tag)}});
    }
    body.emit(R"(
        const c = r.u32();
        switch (c) {
            $cases$
            default: throw new L.MalformedError(`constructor index $${c} of $lean_name$`);
        }
    )",
              {{"cases", cases}, {"lean_name", lean_name, HoleText::AsGiven}});
}

// Whether a value of `type` can hold a value of declaration `position`, through the parts of
// containers, type arguments and the fields of the declarations it names. Functions and
// handles hold none: they are not nested in the value.
bool reaches(std::span<const wire::TypeDecl> declarations, const wire::Type& type,
             std::uint32_t position, std::vector<bool>& visited) {
    if (type.tag == wire::TypeTag::Function) return false;
    for (const wire::Type& part : type.parts) {
        if (reaches(declarations, part, position, visited)) return true;
    }
    if (type.tag != wire::TypeTag::Inductive) return false;
    if (type.index == position) return true;
    if (type.index >= declarations.size() || visited[type.index]) return false;
    visited[type.index] = true;
    const wire::TypeDecl& declaration = declarations[type.index];
    if (declaration.opaque) return false;
    for (const wire::Ctor& ctor : declaration.ctors) {
        for (const wire::Field& field : ctor.fields) {
            if (reaches(declarations, field.ty, position, visited)) return true;
        }
    }
    return false;
}

// Whether the values of declaration `position` can nest without bound: it holds values of its
// own type, or of type arguments, which may.
bool nests(std::span<const wire::TypeDecl> declarations, std::uint32_t position) {
    const wire::TypeDecl& declaration = declarations[position];
    if (declaration.params > 0) return true;
    std::vector<bool> visited(declarations.size(), false);
    for (const wire::Ctor& ctor : declaration.ctors) {
        for (const wire::Field& field : ctor.fields) {
            if (reaches(declarations, field.ty, position, visited)) return true;
        }
    }
    return false;
}

// A type whose values can nest without bound is described as data, which vorpa-ts walks with a
// loop of its own: a value of any depth crosses without recursion on the engine's stack.
void write_nesting_descriptor(const TsWriterContext& context, std::size_t position,
                              std::string& out) {
    const NamedType& named = context.request.boundary.types[position];
    const wire::TypeDecl& declaration = context.request.boundary.table.types[position];
    const TsType& type = model_type(context.model, position);
    const host::TypeText descriptor = field_descriptor(context.model);
    std::string constructors;
    const std::size_t count = std::min(declaration.ctors.size(), type.constructors.size());
    for (std::size_t c = 0; c < count; ++c) {
        const wire::Ctor& ctor = declaration.ctors[c];
        const TsConstructor& names = type.constructors[c];
        std::vector<std::string> fields;
        for (std::size_t k = 0; k < std::min(ctor.fields.size(), names.fields.size()); ++k) {
            fields.push_back(fmt::format("[{}, {}]", ts_json_string(names.fields[k]),
                                         descriptor(ctor.fields[k].ty)));
        }
        emit_ts(constructors, R"(
            [$tag$, [$fields$]],
        )",
                {{"tag", declaration.ctors.size() == 1 ? "null" : ts_json_string(names.tag)},
                 {"fields", comma_list(fields)}});
    }
    const std::string params = descriptor_params(context.model, declaration.params);
    emit_ts(out, R"(

        /** Describes $lean_name$ for polymorphic functions. */
        export function $descriptor$($params$) {
            return L.inductive($descriptor$, [$params$], { position: $position$, lean: $lean_string$$trivial$ }, () => [
                $constructors$
            ]);
        }
    )",
            {{"lean_name", ts_doc_text(named.lean_name), HoleText::AsGiven},
             {"descriptor", type.descriptor},
             {"params", params},
             {"position", std::to_string(position)},
             {"lean_string", ts_json_string(named.lean_name)},
             {"trivial", declaration.trivial ? ", trivial: true" : ""},
             {"constructors", constructors}});
}

// The encoder and the decoder go between the parts of the descriptor at their own depth.
void write_value_descriptor(const TsWriterContext& context, std::size_t position,
                            std::string& out) {
    const NamedType& named = context.request.boundary.types[position];
    const wire::TypeDecl& declaration = context.request.boundary.table.types[position];
    const TsType& type = model_type(context.model, position);
    emit_ts(out, R"(

        /** Describes $lean_name$ for polymorphic functions. */
        export function $descriptor$($params$) {
            return new L.Type(
                L.inductiveExpr($position$$expression$),
                (w, v) => {
                    if (typeof v !== "object" || v === null) throw new L.MalformedError($not_a$);
    )",
            {{"lean_name", ts_doc_text(named.lean_name), HoleText::AsGiven},
             {"descriptor", type.descriptor},
             {"params", descriptor_params(context.model, declaration.params)},
             {"position", std::to_string(position)},
             {"expression", expression_suffix(context.model, declaration.params)},
             {"not_a", ts_json_string("not a " + named.lean_name)}});
    write_encoder(context.model, named, declaration, type, out);
    BlockWriter(out, kTsUnit, kCodecDepth - 1).emit(R"(
        },
        (r) => {
    )");
    write_decoder(context.model, named, declaration, type, out);
    emit_ts(out, R"(
                },
            );
        }
    )");
}

void write_descriptors(const TsWriterContext& context, std::string& out) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count = std::min(boundary.types.size(), context.model.types.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (context.extern_types.contains(i)) {
            write_extern_descriptor(context, i, out);
        } else if (boundary.types[i].opaque) {
            write_opaque_descriptor(boundary.types[i], context.model.types[i], i, out);
        } else if (nests(boundary.table.types, static_cast<std::uint32_t>(i))) {
            write_nesting_descriptor(context, i, out);
        } else {
            write_value_descriptor(context, i, out);
        }
    }
}

// The body of a dispatcher: the one operation's case, or a switch on the operation's kind.
std::string dispatcher_body(const TsWriterContext& context, const AsyncFacility& facility,
                            const TsAsyncFacility& named) {
    const TsType& operations = model_type(context.model, facility.op_type);
    const wire::TypeDecl& declaration = context.request.boundary.table.types[facility.op_type];
    if (declaration.ctors.size() == 1) return ts_async_case(context, facility, named, 0);
    std::string cases;
    const std::size_t count = std::min(
        {operations.constructors.size(), facility.operations.size(), named.operations.size()});
    for (std::size_t j = 0; j < count; ++j) {
        emit_ts(cases, R"(
            case $tag$: $case$
        )",
                {{"tag", ts_json_string(operations.constructors[j].tag)},
                 {"case", ts_async_case(context, facility, named, j)}});
    }
    return ts_block(R"(
        switch (op.kind) {
            $cases$
        }
        throw new L.MalformedError(`an operation that is not a $operations$: $${op?.kind}`);
    )",
                    {{"cases", cases}, {"operations", ts_template_text(operations.name)}});
}

void write_dispatchers(const TsWriterContext& context, std::string& out) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count =
        std::min(boundary.async_facilities.size(), context.model.async_facilities.size());
    for (std::size_t k = 0; k < count; ++k) {
        const AsyncFacility& facility = boundary.async_facilities[k];
        const TsAsyncFacility& named = context.model.async_facilities[k];
        emit_ts(out, R"(

            /** Asks `handler` for the answer to `op`, an operation of $id$. */
            function $dispatcher$(handler, op) {
                $body$
            }
        )",
                {{"id", ts_doc_text(facility.id), HoleText::AsGiven},
                 {"dispatcher", named.dispatcher},
                 {"body", dispatcher_body(context, facility, named)}});
    }
}

void write_assurance(const TsWriterContext& context, std::string& out) {
    std::string document = assurance::to_json(context.request.assurance);
    while (!document.empty() && (document.back() == '\n' || document.back() == ' ' ||
                                 document.back() == '\t' || document.back() == '\r')) {
        document.pop_back();
    }
    emit_ts(out, R"(

        /** The program's assurance document: what its Lean code claims and proves of each export, what it
         *  trusts, and what it assumes of the host's facilities. */
        export const ASSURANCE = L.parseAssurance($document$);
    )",
            {{"document", document, HoleText::AsGiven}});
}

void write_layout_table(const TsWriterContext& context, std::string& out) {
    const Boundary& boundary = context.request.boundary;
    std::string entries;
    const std::size_t count = std::min(boundary.types.size(), context.model.types.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (context.extern_types.contains(i)) continue;
        emit_ts(entries, R"(
            $lean_name$: Object.freeze({ fingerprint: $fingerprint$, type: $descriptor$ }),
        )",
                {{"lean_name", ts_json_string(boundary.types[i].lean_name)},
                 {"fingerprint", ts_json_string(boundary.types[i].fingerprint)},
                 {"descriptor", context.model.types[i].descriptor}});
    }
    emit_ts(out, R"(

        /** The layout fingerprint and descriptor of each type, by Lean name, for modules using them. */
        export const leanTypes = Object.freeze({
            $entries$
        });
    )",
            {{"entries", entries}});
}

void write_method(const TsWriterContext& context, const Function& function, const std::string& name,
                  const BlockWriter& members) {
    const std::vector<std::string> type_args =
        context.model.type_params.items(host::TypeParamItem::DescriptorName,
                                        static_cast<std::uint32_t>(function.type_params.size()));
    std::vector<std::string> params;
    for (std::size_t i = 0; i < function.params.size(); ++i)
        params.push_back(ts_param_name(function.params[i].name, i));
    params = dedupe_names(params);
    const std::vector<std::string> pairs = host::member_items(
        host::MemberItem::TsArgumentPair, std::span<const BoundaryParam>(function.params),
        std::span<const std::string>(params), signature_descriptor(context.model));
    std::vector<std::string> list = type_args;
    list.insert(list.end(), params.begin(), params.end());
    const std::string symbol = ts_json_string(function.symbol);
    const std::string result = ts_result_descriptor(context.model, function.returns);
    if (function.returns.kind == wire::ReturnsKind::Async) {
        const std::size_t position =
            async_facility_position(context.request.boundary, function.returns.op);
        std::vector<std::string> parameters{"handler"};
        parameters.insert(parameters.end(), list.begin(), list.end());
        parameters.push_back("options = {}");
        members.emit(R"(
            $name$($params$) {
                return this.#program.driveAsync($symbol$, [$type_args$], [$pairs$], $result$, (op) => $dispatcher$(handler, op), options.signal, $facility$);
            }
        )",
                     {{"name", name},
                      {"params", comma_list(parameters)},
                      {"symbol", symbol},
                      {"type_args", comma_list(type_args)},
                      {"pairs", comma_list(pairs)},
                      {"result", result},
                      {"dispatcher", context.model.async_facilities.at(position).dispatcher},
                      {"facility",
                       ts_json_string(context.request.boundary.async_facilities.at(position).id)}});
        return;
    }
    members.emit(R"(
        $name$($params$) {
            $return$this.#program.invoke($symbol$, [$type_args$], [$pairs$], $result$);
        }
    )",
                 {{"name", name},
                  {"params", comma_list(list)},
                  {"return", function.returns.value.tag == wire::TypeTag::Unit ? "" : "return "},
                  {"symbol", symbol},
                  {"type_args", comma_list(type_args)},
                  {"pairs", comma_list(pairs)},
                  {"result", result}});
}

void write_class(const TsWriterContext& context, std::string& out) {
    const Boundary& boundary = context.request.boundary;
    emit_ts(out, R"(

        /** The Lean program $program$. */
        export class $class$ {
            #program;
            constructor(program) {
                this.#program = program;
            }
    )",
            {{"program", context.request.program.name, HoleText::AsGiven},
             {"class", context.model.class_name}});
    const BlockWriter members(out, kTsUnit, 1);
    const std::size_t count =
        std::min(boundary.functions.size(), context.model.function_names.size());
    for (std::size_t i = 0; i < count; ++i)
        write_method(context, boundary.functions[i], context.model.function_names[i], members);
    if (boundary.run_main) {
        members.emit(R"(
            runMain(args) {
                return this.#program.runMain($symbol$, args);
            }
        )",
                     {{"symbol", ts_json_string(*boundary.run_main)}});
    }
    if (!boundary.async_facilities.empty()) {
        members.emit(R"(
            outstanding() {
                return this.#program.outstanding();
            }
        )");
    }
    emit_ts(out, "}");
}

// The checks that each operation of each facility is there, before the program loads.
std::string facility_checks(const TsWriterContext& context) {
    const Boundary& boundary = context.request.boundary;
    std::string checks;
    const std::size_t count = std::min(boundary.facilities.size(), context.model.facilities.size());
    for (std::size_t f = 0; f < count; ++f) {
        const BoundaryFacility& facility = boundary.facilities[f];
        const TsFacility& named = context.model.facilities[f];
        const std::size_t operations =
            std::min(facility.operations.size(), named.operations.size());
        for (std::size_t o = 0; o < operations; ++o) {
            emit_ts(checks, R"(
                if (typeof facilities.$property$?.$operation$ !== "function") throw new L.MissingFacilityError($id$, $declaration$);
            )",
                    {{"property", named.property},
                     {"operation", named.operations[o]},
                     {"id", ts_json_string(facility.id)},
                     {"declaration",
                      ts_json_string(c::short_name(facility.operations[o].declaration))}});
        }
    }
    return checks;
}

// The facilities' operations handed to the program as its host externs.
std::string facility_installs(const TsWriterContext& context) {
    const Boundary& boundary = context.request.boundary;
    const host::TypeText descriptor = signature_descriptor(context.model);
    std::string installs;
    const std::size_t count = std::min(boundary.facilities.size(), context.model.facilities.size());
    for (std::size_t f = 0; f < count; ++f) {
        const BoundaryFacility& facility = boundary.facilities[f];
        const TsFacility& named = context.model.facilities[f];
        // A property never ends in "_", so its local meets neither another local nor the
        // loader's own names (program, L, programModule).
        emit_ts(installs, R"(
            const $property$_ = facilities.$property$;
        )",
                {{"property", named.property}});
        const std::size_t operations =
            std::min(facility.operations.size(), named.operations.size());
        for (std::size_t o = 0; o < operations; ++o) {
            const BoundaryOperation& operation = facility.operations[o];
            std::vector<std::string> params;
            for (const BoundaryParam& param : operation.params)
                params.push_back(descriptor(param.ty));
            // The facility and the operation as the missing-facility check names them.
            emit_ts(installs, R"(
                program.hostExtern($set_host_extern$, $index$, [$params$], $result$, (...args) => $property$_.$operation$(...args), $id$, $declaration$);
            )",
                    {{"set_host_extern", ts_json_string(boundary.set_host_extern)},
                     {"index", std::to_string(operation.index)},
                     {"params", comma_list(params)},
                     {"result", ts_result_descriptor(context.model, operation.returns)},
                     {"property", named.property},
                     {"operation", named.operations[o]},
                     {"id", ts_json_string(facility.id)},
                     {"declaration", ts_json_string(c::short_name(operation.declaration))}});
        }
    }
    return installs;
}

void write_loader(const TsWriterContext& context, std::string& out) {
    const Boundary& boundary = context.request.boundary;
    emit_ts(out, R"(

        /** Instantiates the program; `options.facilities` provides the facilities it needs. */
        export async function load(options = {}) {
            $facilities$
            $checks$
            const program = await L.Program.load(options.module ?? (await programModule()), { wasi: options.wasi, identity: $identity$ });
            program.types($types_symbol$);
            $installs$
            return new $class$(program);
        }
    )",
            {{"facilities",
              boundary.facilities.empty() ? "" : "const facilities = options.facilities ?? {};"},
             {"checks", facility_checks(context)},
             {"identity", ts_json_string(program_identity(context.request.program_files))},
             {"types_symbol", ts_json_string(boundary.types_symbol)},
             {"installs", facility_installs(context)},
             {"class", context.model.class_name}});
}

}  // namespace

void write_ts_header(const TsWriterContext& context, std::string& out) {
    const GenerateRequest& request = context.request;
    std::string imports;
    for (const auto& [package, alias] : context.aliases) {
        emit_ts(imports, R"(
            import * as $alias$ from $package$;
        )",
                {{"alias", alias}, {"package", ts_json_string(package)}});
    }
    emit_ts(out, R"(
        // Generated by vorpa $version$ from Lean $lean_version$ for program $program$. Do not edit.
        import * as L from "vorpa-ts";
        export { $errors$ } from "vorpa-ts";
        $imports$
    )",
            {{"version", request.runtime.version, HoleText::AsGiven},
             {"lean_version", request.program.lean_version, HoleText::AsGiven},
             {"program", request.program.name, HoleText::AsGiven},
             {"errors", fmt::format("{}", fmt::join(kErrorClasses, ", "))},
             {"imports", imports}});
}

std::string ts_async_case(const TsWriterContext& context, const AsyncFacility& facility,
                          const TsAsyncFacility& named, std::size_t position) {
    const TsType& operations = model_type(context.model, facility.op_type);
    if (position >= facility.operations.size() || position >= named.operations.size() ||
        position >= operations.constructors.size()) {
        panic("an async operation outside its operation type");
    }
    std::vector<std::string> args;
    for (const std::string& field : operations.constructors[position].fields)
        args.push_back("op." + field);
    return fmt::format("return [{}, handler.{}({})];",
                       ts_descriptor(context.model, facility.operations[position].answer, true),
                       named.operations[position], comma_list(args));
}

std::string ts_operation_value(const TsModel& model, const wire::Ctor& ctor,
                               const TsConstructor& named, const std::optional<std::string>& tag) {
    std::vector<std::string> members;
    if (tag) members.push_back("kind: " + ts_json_string(*tag));
    const std::vector<std::string> decoders = host::member_items(
        host::MemberItem::TsFieldDecoder, std::span<const wire::Field>(ctor.fields),
        std::span<const std::string>(named.fields), field_descriptor(model));
    members.insert(members.end(), decoders.begin(), decoders.end());
    return fmt::format("({{ {} }})", comma_list(members));
}

std::string write_index_js(const TsWriterContext& context) {
    std::string out;
    write_ts_header(context, out);
    write_layout_checks(context, out);
    write_program_module(out);
    write_descriptors(context, out);
    write_dispatchers(context, out);
    write_assurance(context, out);
    write_layout_table(context, out);
    write_class(context, out);
    write_loader(context, out);
    return out;
}

}  // namespace vorpa::codegen::ts

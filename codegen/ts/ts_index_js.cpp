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

void write_layout_checks(const TsWriterContext& context, SourceWriter& w) {
    for (const auto& [position, extern_type] : context.extern_types) {
        const NamedType& named = context.request.boundary.types[position];
        const std::string& alias = context.aliases.at(extern_type.package);
        w.line(fmt::format("if ({}.leanTypes[{}]?.fingerprint !== {}) {{", alias,
                           ts_json_string(named.lean_name), ts_json_string(named.fingerprint)));
        w.line(fmt::format("  throw new Error({});", ts_json_string(host::layout_mismatch_message(
                                                         named.lean_name, extern_type.package))));
        w.line("}");
    }
}

void write_program_module(SourceWriter& w) {
    w.line("");
    w.line("async function programModule() {");
    w.line("  const url = new URL(\"./program.wasm\", import.meta.url);");
    w.line("  if (typeof process !== \"undefined\" && process.versions?.node) {");
    w.line("    const { readFile } = await import(\"node:fs/promises\");");
    w.line("    return readFile(url);");
    w.line("  }");
    w.line("  const response = await fetch(url);");
    w.line("  if (!response.ok) throw new Error(`cannot load ${url}: ${response.status}`);");
    w.line("  return response.arrayBuffer();");
    w.line("}");
}

void write_extern_descriptor(const TsWriterContext& context, std::size_t position,
                             SourceWriter& w) {
    const NamedType& named = context.request.boundary.types[position];
    const ExternType& extern_type = context.extern_types.at(position);
    const std::uint32_t params = context.request.boundary.table.types[position].params;
    const std::string parameters = descriptor_params(context.model, params);
    w.line(fmt::format("/** Describes {}, provided by {}. */", ts_doc_text(named.lean_name),
                       ts_doc_text(extern_type.package)));
    w.line(fmt::format("function {}({}) {{", model_type(context.model, position).descriptor,
                       parameters));
    w.line(fmt::format("  const provided = {}.leanTypes[{}].type({});",
                       context.aliases.at(extern_type.package), ts_json_string(named.lean_name),
                       parameters));
    w.line(fmt::format("  return L.provided(L.inductiveExpr({}{}), provided);", position,
                       expression_suffix(context.model, params)));
    w.line("}");
}

void write_opaque_descriptor(const NamedType& named, const TsType& type, std::size_t position,
                             SourceWriter& w) {
    w.line(fmt::format("/** {} */", host::held_by_handle_doc(ts_doc_text(named.lean_name))));
    w.line(fmt::format("export class {} extends L.Opaque {{}}", type.name));
    w.line("");
    w.line(fmt::format("/** Describes {} for polymorphic functions. */",
                       ts_doc_text(named.lean_name)));
    w.line(fmt::format("export function {}(leanType = undefined) {{", type.descriptor));
    w.line("  return new L.Type(");
    w.line(fmt::format("    L.inductiveExpr({}),", position));
    w.line("    (w, v) => {");
    w.line(fmt::format("      if (!(v instanceof {})) throw new L.MalformedError({});", type.name,
                       ts_json_string("not a " + named.lean_name)));
    w.line("      v.checkHeld(leanType);");
    w.line("      w.u64(v.handleFor(w));");
    w.line("    },");
    w.line(fmt::format("    (r) => new {}(r.program, r.u64(), leanType),", type.name));
    w.line("  );");
    w.line("}");
}

void write_encoder(const TsModel& model, const NamedType& named, const wire::TypeDecl& declaration,
                   const TsType& type, SourceWriter& w) {
    const host::TypeText descriptor = field_descriptor(model);
    const auto field_lines = [&](const wire::Ctor& ctor, const TsConstructor& ctor_names,
                                 std::string_view indent) {
        const std::size_t count = std::min(ctor.fields.size(), ctor_names.fields.size());
        // A refused field names itself on the way out (L.at).
        for (std::size_t k = 0; k < count; ++k) {
            w.line(fmt::format("{}try {{ {}.encode(w, v.{}); }} catch (e) {{ throw L.at(e, {}); }}",
                               indent, descriptor(ctor.fields[k].ty), ctor_names.fields[k],
                               ts_json_string("." + ctor_names.fields[k])));
        }
    };
    if (declaration.ctors.size() == 1) {
        if (!declaration.trivial) w.line("      w.u32(0);");
        if (!type.constructors.empty())
            field_lines(declaration.ctors[0], type.constructors[0], "      ");
        return;
    }
    w.line("      switch (v.kind) {");
    const std::size_t count = std::min(declaration.ctors.size(), type.constructors.size());
    for (std::size_t c = 0; c < count; ++c) {
        w.line(fmt::format("        case {}:", ts_json_string(type.constructors[c].tag)));
        w.line(fmt::format("          w.u32({});", c));
        field_lines(declaration.ctors[c], type.constructors[c], "          ");
        w.line("          return;");
    }
    w.line("        default:");
    w.line(fmt::format(
        "          throw new L.MalformedError(`${{String(v.kind)}} is not a constructor of {}`);",
        ts_template_text(named.lean_name)));
    w.line("      }");
}

void write_decoder(const TsModel& model, const NamedType& named, const wire::TypeDecl& declaration,
                   const TsType& type, SourceWriter& w) {
    const std::string bad_index =
        fmt::format("throw new L.MalformedError(`constructor index ${{c}} of {}`);",
                    ts_template_text(named.lean_name));
    if (declaration.ctors.size() == 1) {
        if (!declaration.trivial) {
            w.line("      const c = r.u32();");
            w.line("      if (c !== 0) " + bad_index);
        }
        if (!type.constructors.empty()) {
            w.line(fmt::format("      return {};",
                               ts_operation_value(model, declaration.ctors[0], type.constructors[0],
                                                  std::nullopt)));
        }
        return;
    }
    w.line("      const c = r.u32();");
    w.line("      switch (c) {");
    const std::size_t count = std::min(declaration.ctors.size(), type.constructors.size());
    for (std::size_t c = 0; c < count; ++c) {
        w.line(fmt::format("        case {}: return {};", c,
                           ts_operation_value(model, declaration.ctors[c], type.constructors[c],
                                              type.constructors[c].tag)));
    }
    w.line("        default: " + bad_index);
    w.line("      }");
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
                              SourceWriter& w) {
    const NamedType& named = context.request.boundary.types[position];
    const wire::TypeDecl& declaration = context.request.boundary.table.types[position];
    const TsType& type = model_type(context.model, position);
    const host::TypeText descriptor = field_descriptor(context.model);
    w.line(fmt::format("/** Describes {} for polymorphic functions. */",
                       ts_doc_text(named.lean_name)));
    const std::string params = descriptor_params(context.model, declaration.params);
    w.line(fmt::format("export function {}({}) {{", type.descriptor, params));
    w.line(fmt::format("  return L.inductive({}, [{}], {{ position: {}, lean: {}{} }}, () => [",
                       type.descriptor, params, position, ts_json_string(named.lean_name),
                       declaration.trivial ? ", trivial: true" : ""));
    const std::size_t count = std::min(declaration.ctors.size(), type.constructors.size());
    for (std::size_t c = 0; c < count; ++c) {
        const wire::Ctor& ctor = declaration.ctors[c];
        const TsConstructor& names = type.constructors[c];
        std::vector<std::string> fields;
        for (std::size_t k = 0; k < std::min(ctor.fields.size(), names.fields.size()); ++k) {
            fields.push_back(fmt::format("[{}, {}]", ts_json_string(names.fields[k]),
                                         descriptor(ctor.fields[k].ty)));
        }
        w.line(fmt::format("    [{}, [{}]],",
                           declaration.ctors.size() == 1 ? "null" : ts_json_string(names.tag),
                           comma_list(fields)));
    }
    w.line("  ]);");
    w.line("}");
}

void write_value_descriptor(const TsWriterContext& context, std::size_t position, SourceWriter& w) {
    const NamedType& named = context.request.boundary.types[position];
    const wire::TypeDecl& declaration = context.request.boundary.table.types[position];
    const TsType& type = model_type(context.model, position);
    w.line(fmt::format("/** Describes {} for polymorphic functions. */",
                       ts_doc_text(named.lean_name)));
    w.line(fmt::format("export function {}({}) {{", type.descriptor,
                       descriptor_params(context.model, declaration.params)));
    w.line("  return new L.Type(");
    w.line(fmt::format("    L.inductiveExpr({}{}),", position,
                       expression_suffix(context.model, declaration.params)));
    w.line("    (w, v) => {");
    w.line(fmt::format(
        "      if (typeof v !== \"object\" || v === null) throw new L.MalformedError({});",
        ts_json_string("not a " + named.lean_name)));
    write_encoder(context.model, named, declaration, type, w);
    w.line("    },");
    w.line("    (r) => {");
    write_decoder(context.model, named, declaration, type, w);
    w.line("    },");
    w.line("  );");
    w.line("}");
}

void write_descriptors(const TsWriterContext& context, SourceWriter& w) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count = std::min(boundary.types.size(), context.model.types.size());
    for (std::size_t i = 0; i < count; ++i) {
        w.line("");
        if (context.extern_types.contains(i)) {
            write_extern_descriptor(context, i, w);
        } else if (boundary.types[i].opaque) {
            write_opaque_descriptor(boundary.types[i], context.model.types[i], i, w);
        } else if (nests(boundary.table.types, static_cast<std::uint32_t>(i))) {
            write_nesting_descriptor(context, i, w);
        } else {
            write_value_descriptor(context, i, w);
        }
    }
}

void write_dispatchers(const TsWriterContext& context, SourceWriter& w) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count =
        std::min(boundary.async_facilities.size(), context.model.async_facilities.size());
    for (std::size_t k = 0; k < count; ++k) {
        const AsyncFacility& facility = boundary.async_facilities[k];
        const TsAsyncFacility& named = context.model.async_facilities[k];
        const TsType& operations = model_type(context.model, facility.op_type);
        const wire::TypeDecl& declaration = boundary.table.types[facility.op_type];
        w.line("");
        w.line(fmt::format("/** Asks `handler` for the answer to `op`, an operation of {}. */",
                           ts_doc_text(facility.id)));
        w.line(fmt::format("function {}(handler, op) {{", named.dispatcher));
        if (declaration.ctors.size() == 1) {
            w.line("  " + ts_async_case(context, facility, named, 0));
        } else {
            w.line("  switch (op.kind) {");
            const std::size_t cases =
                std::min({operations.constructors.size(), facility.operations.size(),
                          named.operations.size()});
            for (std::size_t j = 0; j < cases; ++j) {
                w.line(fmt::format("    case {}: {}",
                                   ts_json_string(operations.constructors[j].tag),
                                   ts_async_case(context, facility, named, j)));
            }
            w.line("  }");
            w.line(fmt::format(
                "  throw new L.MalformedError(`an operation that is not a {}: ${{op?.kind}}`);",
                ts_template_text(operations.name)));
        }
        w.line("}");
    }
}

void write_assurance(const TsWriterContext& context, SourceWriter& w) {
    std::string document = assurance::to_json(context.request.assurance);
    while (!document.empty() && (document.back() == '\n' || document.back() == ' ' ||
                                 document.back() == '\t' || document.back() == '\r')) {
        document.pop_back();
    }
    w.line("");
    w.line(
        "/** The program's assurance document: what its Lean code claims and proves of each "
        "export, what it");
    w.line(" *  trusts, and what it assumes of the host's facilities. */");
    w.line(fmt::format("export const ASSURANCE = L.parseAssurance({});", document));
}

void write_layout_table(const TsWriterContext& context, SourceWriter& w) {
    w.line("");
    w.line(
        "/** The layout fingerprint and descriptor of each type, by Lean name, for modules "
        "using them. */");
    w.line("export const leanTypes = Object.freeze({");
    const Boundary& boundary = context.request.boundary;
    const std::size_t count = std::min(boundary.types.size(), context.model.types.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (context.extern_types.contains(i)) continue;
        w.line(fmt::format("  {}: Object.freeze({{ fingerprint: {}, type: {} }}),",
                           ts_json_string(boundary.types[i].lean_name),
                           ts_json_string(boundary.types[i].fingerprint),
                           context.model.types[i].descriptor));
    }
    w.line("});");
}

void write_method(const TsWriterContext& context, const Function& function, const std::string& name,
                  SourceWriter& w) {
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
        w.line(fmt::format("  {}({}) {{", name, comma_list(parameters)));
        w.line(
            fmt::format("    return this.#program.driveAsync({}, [{}], [{}], {}, (op) => "
                        "{}(handler, op), options.signal, {});",
                        symbol, comma_list(type_args), comma_list(pairs), result,
                        context.model.async_facilities.at(position).dispatcher,
                        ts_json_string(context.request.boundary.async_facilities.at(position).id)));
        w.line("  }");
        return;
    }
    const bool unit = function.returns.value.tag == wire::TypeTag::Unit;
    w.line(fmt::format("  {}({}) {{", name, comma_list(list)));
    w.line(fmt::format("    {}this.#program.invoke({}, [{}], [{}], {});", unit ? "" : "return ",
                       symbol, comma_list(type_args), comma_list(pairs), result));
    w.line("  }");
}

void write_class(const TsWriterContext& context, SourceWriter& w) {
    const Boundary& boundary = context.request.boundary;
    w.line("");
    w.line(fmt::format("/** The Lean program {}. */", context.request.program.name));
    w.line(fmt::format("export class {} {{", context.model.class_name));
    w.line("  #program;");
    w.line("  constructor(program) {");
    w.line("    this.#program = program;");
    w.line("  }");
    const std::size_t count =
        std::min(boundary.functions.size(), context.model.function_names.size());
    for (std::size_t i = 0; i < count; ++i)
        write_method(context, boundary.functions[i], context.model.function_names[i], w);
    if (boundary.run_main) {
        w.line("  runMain(args) {");
        w.line(fmt::format("    return this.#program.runMain({}, args);",
                           ts_json_string(*boundary.run_main)));
        w.line("  }");
    }
    if (!boundary.async_facilities.empty()) {
        w.line("  outstanding() {");
        w.line("    return this.#program.outstanding();");
        w.line("  }");
    }
    w.line("}");
}

void write_loader(const TsWriterContext& context, SourceWriter& w) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t facilities =
        std::min(boundary.facilities.size(), context.model.facilities.size());
    w.line("");
    w.line(
        "/** Instantiates the program; `options.facilities` provides the facilities it needs. */");
    w.line("export async function load(options = {}) {");
    if (!boundary.facilities.empty()) w.line("  const facilities = options.facilities ?? {};");
    for (std::size_t f = 0; f < facilities; ++f) {
        const BoundaryFacility& facility = boundary.facilities[f];
        const TsFacility& named = context.model.facilities[f];
        const std::size_t operations =
            std::min(facility.operations.size(), named.operations.size());
        for (std::size_t o = 0; o < operations; ++o) {
            w.line(
                fmt::format("  if (typeof facilities.{}?.{} !== \"function\") throw new "
                            "L.MissingFacilityError({}, {});",
                            named.property, named.operations[o], ts_json_string(facility.id),
                            ts_json_string(c::short_name(facility.operations[o].declaration))));
        }
    }
    w.line(
        "  const program = await L.Program.load(options.module ?? (await programModule()), { "
        "wasi: options.wasi });");
    w.line(fmt::format("  program.types({});", ts_json_string(boundary.types_symbol)));
    const host::TypeText descriptor = signature_descriptor(context.model);
    for (std::size_t f = 0; f < facilities; ++f) {
        const BoundaryFacility& facility = boundary.facilities[f];
        const TsFacility& named = context.model.facilities[f];
        // A property never ends in "_", so its local meets neither another local nor the
        // loader's own names (program, L, programModule).
        w.line(fmt::format("  const {0}_ = facilities.{0};", named.property));
        const std::size_t operations =
            std::min(facility.operations.size(), named.operations.size());
        for (std::size_t o = 0; o < operations; ++o) {
            const BoundaryOperation& operation = facility.operations[o];
            std::vector<std::string> params;
            for (const BoundaryParam& param : operation.params)
                params.push_back(descriptor(param.ty));
            // The facility and the operation as the missing-facility check names them.
            w.line(fmt::format(
                "  program.hostExtern({}, {}, [{}], {}, (...args) => {}_.{}(...args), {}, {});",
                ts_json_string(boundary.set_host_extern), operation.index, comma_list(params),
                ts_result_descriptor(context.model, operation.returns), named.property,
                named.operations[o], ts_json_string(facility.id),
                ts_json_string(c::short_name(operation.declaration))));
        }
    }
    w.line(fmt::format("  return new {}(program);", context.model.class_name));
    w.line("}");
}

}  // namespace

void write_ts_header(const TsWriterContext& context, SourceWriter& w) {
    const GenerateRequest& request = context.request;
    w.line(fmt::format("// Generated by vorpa {} from Lean {} for program {}. Do not edit.",
                       request.runtime.version, request.program.lean_version,
                       request.program.name));
    w.line("import * as L from \"vorpa-ts\";");
    w.line(fmt::format("export {{ {} }} from \"vorpa-ts\";", fmt::join(kErrorClasses, ", ")));
    for (const auto& [package, alias] : context.aliases)
        w.line(fmt::format("import * as {} from {};", alias, ts_json_string(package)));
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
    SourceWriter w;
    write_ts_header(context, w);
    write_layout_checks(context, w);
    write_program_module(w);
    write_descriptors(context, w);
    write_dispatchers(context, w);
    write_assurance(context, w);
    write_layout_table(context, w);
    write_class(context, w);
    write_loader(context, w);
    return std::move(w.out);
}

}  // namespace vorpa::codegen::ts

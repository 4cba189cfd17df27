// index.d.ts: the declarations of everything index.js exports, with doc comments that carry
// each declaration's Lean name and type.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/c/c_api_header.h"
#include "codegen/core/function_names.h"
#include "codegen/core/text_forms.h"
#include "codegen/host/binding_texts.h"
#include "codegen/host/member_lists.h"
#include "codegen/host/type_param_names.h"
#include "codegen/ts/ts_files.h"
#include "codegen/ts/ts_names.h"

namespace vorpa::codegen::ts {
namespace {

std::string generic_suffix(const TsModel& model, std::size_t count) {
    if (count == 0) return "";
    return fmt::format("<{}>", comma_list(model.type_params.items(
                                   host::TypeParamItem::Name, static_cast<std::uint32_t>(count))));
}

host::TypeText type_text(const TsModel& model) {
    return [&model](const wire::Type& type) { return ts_type(model, type); };
}

// "name: type" for each parameter, the names made unique.
std::vector<std::string> parameter_list(const TsModel& model,
                                        const std::vector<BoundaryParam>& params) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < params.size(); ++i)
        names.push_back(ts_param_name(params[i].name, i));
    names = dedupe_names(names);
    return host::member_items(host::MemberItem::NameColonType,
                              std::span<const BoundaryParam>(params),
                              std::span<const std::string>(names), type_text(model));
}

void write_type(const TsWriterContext& context, std::size_t position, SourceWriter& w) {
    const NamedType& named = context.request.boundary.types[position];
    const wire::TypeDecl& declaration = context.request.boundary.table.types[position];
    const TsType& type = model_type(context.model, position);
    w.line("");
    if (named.opaque) {
        w.line(fmt::format("/** {} */", host::held_by_handle_doc(ts_doc_text(named.lean_name))));
        w.line(fmt::format("export class {} extends L.Opaque {{", type.name));
        w.line("  private constructor();");
        w.line("}");
        w.line(fmt::format("export function {}(leanType?: string): L.Type<{}>;", type.descriptor,
                           type.name));
        return;
    }
    const std::string suffix = generic_suffix(context.model, declaration.params);
    const host::TypeText text = type_text(context.model);
    w.line(fmt::format("/** Lean's {}. */", ts_doc_text(named.lean_name)));
    if (declaration.ctors.size() == 1 && !type.constructors.empty()) {
        w.line(fmt::format("export interface {}{} {{", type.name, suffix));
        for (const std::string& member :
             host::member_items(host::MemberItem::NameColonType,
                                std::span<const wire::Field>(declaration.ctors[0].fields),
                                std::span<const std::string>(type.constructors[0].fields), text)) {
            w.line(fmt::format("  readonly {};", member));
        }
        w.line("}");
    } else if (declaration.ctors.empty()) {
        // A type without constructors has no values.
        w.line(fmt::format("export type {}{} = never;", type.name, suffix));
    } else {
        w.line(fmt::format("export type {}{} =", type.name, suffix));
        const std::size_t count = std::min(declaration.ctors.size(), type.constructors.size());
        for (std::size_t c = 0; c < count; ++c) {
            std::vector<std::string> members{
                fmt::format("readonly kind: {}", ts_json_string(type.constructors[c].tag))};
            const std::vector<std::string> fields =
                host::member_items(host::MemberItem::TsUnionMember,
                                   std::span<const wire::Field>(declaration.ctors[c].fields),
                                   std::span<const std::string>(type.constructors[c].fields), text);
            members.insert(members.end(), fields.begin(), fields.end());
            w.line(fmt::format("  | {{ {} }}", fmt::join(members, "; ")));
        }
        w.line(";");
    }
    w.line(fmt::format("export function {}{}({}): L.Type<{}{}>;", type.descriptor, suffix,
                       comma_list(context.model.type_params.items(
                           host::TypeParamItem::TsTypeDescriptorParam, declaration.params)),
                       type.name, suffix));
}

void write_layout_table(SourceWriter& w) {
    w.line("");
    w.line(
        "/** The layout fingerprint and descriptor of each type, by Lean name, for modules "
        "using them. */");
    w.line("export const leanTypes: {");
    w.line(
        "  readonly [lean: string]: { readonly fingerprint: string; readonly type: (...args: "
        "L.Type<any>[]) => L.Type<any> };");
    w.line("};");
}

void write_class(const TsWriterContext& context, SourceWriter& w) {
    const Boundary& boundary = context.request.boundary;
    w.line("");
    w.line(fmt::format("/** The Lean program {}. */", context.request.program.name));
    w.line(fmt::format("export class {} {{", context.model.class_name));
    w.line("  private constructor();");
    const std::size_t count =
        std::min(boundary.functions.size(), context.model.function_names.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Function& function = boundary.functions[i];
        const auto type_params = static_cast<std::uint32_t>(function.type_params.size());
        std::vector<std::string> params =
            context.model.type_params.items(host::TypeParamItem::TsFunctionDescriptorParam,
                                            type_params);
        const std::vector<std::string> values = parameter_list(context.model, function.params);
        params.insert(params.end(), values.begin(), values.end());
        if (function.returns.kind == wire::ReturnsKind::Async) {
            const std::size_t facility =
                async_facility_position(context.request.boundary, function.returns.op);
            params.insert(
                params.begin(),
                fmt::format("handler: {}", context.model.async_facilities.at(facility).handler));
            params.push_back("options?: { signal?: AbortSignal }");
        }
        w.line(fmt::format("  /** Lean's {} : {} */", ts_doc_text(function.lean_name),
                           ts_doc_type(function.lean_type)));
        w.line(fmt::format("  {}{}({}): {};", context.model.function_names[i],
                           generic_suffix(context.model, type_params), comma_list(params),
                           ts_return_type(context.model, function.returns)));
    }
    if (boundary.run_main) {
        w.line("  /** Runs the Lean program's `main` with `args`; its exit code. */");
        w.line("  runMain(args: string[]): number;");
    }
    if (!boundary.async_facilities.empty()) {
        w.line(
            "  /** The number of this program's async calls waiting for an answer: zero once "
            "each has settled. */");
        w.line("  outstanding(): number;");
    }
    w.line("}");
}

void write_facilities(const TsWriterContext& context, SourceWriter& w) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count = std::min(boundary.facilities.size(), context.model.facilities.size());
    for (std::size_t f = 0; f < count; ++f) {
        const BoundaryFacility& facility = boundary.facilities[f];
        const TsFacility& named = context.model.facilities[f];
        w.line("");
        w.line(fmt::format(
            "/** The facility {} (`{}`), which the host provides; a method whose Lean type is not "
            "IO or EIO must not throw.{} */",
            ts_doc_text(facility.id), ts_doc_text(facility.lean_name),
            ts_doc_text(c::facility_assumption_doc(context.request, facility.lean_name))));
        w.line(fmt::format("export interface {} {{", named.interface));
        const std::size_t operations =
            std::min(facility.operations.size(), named.operations.size());
        for (std::size_t o = 0; o < operations; ++o) {
            const BoundaryOperation& operation = facility.operations[o];
            w.line(fmt::format("  /** Lean's {} : {} */", ts_doc_text(operation.declaration),
                               operation.lean_type ? ts_doc_type(*operation.lean_type) : "?"));
            w.line(fmt::format("  {}({}): {};", named.operations[o],
                               comma_list(parameter_list(context.model, operation.params)),
                               ts_return_type(context.model, operation.returns)));
        }
        w.line("}");
    }
    if (boundary.facilities.empty()) return;
    w.line("");
    w.line("/** The facilities the program needs, by name. */");
    w.line(fmt::format("export interface {}Facilities {{", context.model.class_name));
    for (const TsFacility& named : context.model.facilities)
        w.line(fmt::format("  {}: {};", named.property, named.interface));
    w.line("}");
}

void write_handlers(const TsWriterContext& context, SourceWriter& w) {
    const Boundary& boundary = context.request.boundary;
    const std::size_t count =
        std::min(boundary.async_facilities.size(), context.model.async_facilities.size());
    for (std::size_t k = 0; k < count; ++k) {
        const AsyncFacility& facility = boundary.async_facilities[k];
        const TsAsyncFacility& named = context.model.async_facilities[k];
        const wire::TypeDecl& declaration = boundary.table.types.at(facility.op_type);
        const TsType& operations = model_type(context.model, facility.op_type);
        w.line("");
        w.line(fmt::format(
            "/** Performs the operations of the async facility {} (`{}`) an async "
            "export asks; a rejection abandons the program.{} */",
            ts_doc_text(facility.id), ts_doc_text(facility.lean_name),
            ts_doc_text(c::facility_assumption_doc(context.request, facility.lean_name))));
        w.line(fmt::format("export interface {} {{", named.handler));
        const std::size_t count_ops = std::min(
            {facility.operations.size(), declaration.ctors.size(), named.operations.size()});
        for (std::size_t j = 0; j < count_ops; ++j) {
            const AsyncOperation& operation = facility.operations[j];
            const std::vector<std::string>& names =
                operations.constructors.at(operation.ctor).fields;
            const std::vector<std::string> fields =
                host::member_items(host::MemberItem::NameColonType,
                                   std::span<const wire::Field>(declaration.ctors[j].fields),
                                   std::span<const std::string>(names), type_text(context.model));
            const std::string answer = ts_type(context.model, operation.answer);
            w.line(fmt::format("  /** Performs {}. */", ts_doc_text(operation.lean_name)));
            w.line(fmt::format("  {}({}): {} | Promise<{}>;", named.operations[j],
                               comma_list(fields), answer, answer));
        }
        w.line("}");
    }
}

void write_loader(const TsWriterContext& context, SourceWriter& w) {
    const bool facilities = !context.request.boundary.facilities.empty();
    w.line("");
    w.line("/** The program's assurance document. */");
    w.line("export const ASSURANCE: L.Assurance;");
    w.line("");
    w.line("export interface LoadOptions {");
    if (facilities) w.line(fmt::format("  facilities: {}Facilities;", context.model.class_name));
    w.line("  /** The program module (default: `program.wasm` next to this file). */");
    w.line("  module?: WebAssembly.Module | BufferSource;");
    w.line("  wasi?: L.Wasi;");
    w.line("}");
    w.line("");
    w.line(fmt::format("export function load(options{}: LoadOptions): Promise<{}>;",
                       facilities ? "" : "?", context.model.class_name));
}

}  // namespace

std::string write_index_dts(const TsWriterContext& context) {
    SourceWriter w;
    write_ts_header(context, w);
    const Boundary& boundary = context.request.boundary;
    const std::size_t count = std::min(boundary.types.size(), context.model.types.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!context.extern_types.contains(i)) write_type(context, i, w);
    }
    write_layout_table(w);
    write_class(context, w);
    write_facilities(context, w);
    write_handlers(context, w);
    write_loader(context, w);
    return std::move(w.out);
}

}  // namespace vorpa::codegen::ts

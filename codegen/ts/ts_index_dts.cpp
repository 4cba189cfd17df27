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

// Gives "<...>" holding the first `count` type parameter names, comma-separated. A count of 0
// gives an empty string, so a non-generic type, descriptor or method gets no empty "<>".
std::string generic_suffix(const TsModel& model, std::size_t count) {
    if (count == 0) return "";
    return fmt::format("<{}>", comma_list(model.type_params.items(
                                   host::TypeParamItem::Name, static_cast<std::uint32_t>(count))));
}

// The returned callable holds `model` by reference, so it must not be called after that model is
// gone. It renders each wire type through ts_type.
host::TypeText type_text(const TsModel& model) {
    return [&model](const wire::Type& type) { return ts_type(model, type); };
}

// "name: type" for each parameter, the names made unique.
std::vector<std::string> parameter_list(const TsModel& model,
                                        const std::vector<BoundaryParam>& params) {
    std::vector<std::string> names;
    // The parameter's position goes along with its Lean name. Two parameters with the same name
    // still get a position each, before dedupe_names runs on the whole list.
    for (std::size_t i = 0; i < params.size(); ++i)
        names.push_back(ts_param_name(params[i].name, i));
    names = dedupe_names(names);
    // Parameters and names are paired by position. Each type is rendered by the model's ts_type.
    return host::member_items(host::MemberItem::NameColonType,
                              std::span<const BoundaryParam>(params),
                              std::span<const std::string>(names), type_text(model));
}

// The type's own declaration: an interface for one constructor, a union of tagged objects for
// several, never for none.
std::string type_shape(const TsModel& model, const wire::TypeDecl& declaration, const TsType& type,
                       std::string_view suffix) {
    const host::TypeText text = type_text(model);
    // With exactly one constructor, the type is declared as a plain interface. It has no `kind`
    // member, because there is nothing to tell apart.
    if (declaration.ctors.size() == 1 && !type.constructors.empty()) {
        std::string members;
        for (const std::string& member :
             host::member_items(host::MemberItem::NameColonType,
                                std::span<const wire::Field>(declaration.ctors[0].fields),
                                std::span<const std::string>(type.constructors[0].fields), text)) {
            // Every field is emitted `readonly`. A value decoded from the program is a snapshot,
            // not a view onto it.
            emit_ts(members, R"(
                readonly $member$;
            )",
                    {{"member", member}});
        }
        return ts_block(R"(
            export interface $name$$suffix$ {
                $members$
            }
        )",
                        {{"name", type.name}, {"suffix", suffix}, {"members", members}});
    }
    // Zero constructors is checked after the single-constructor case. `never` makes any function
    // taking or returning the type unusable from TypeScript.
    if (declaration.ctors.empty()) {
        // A type without constructors has no values.
        return ts_block(R"(
            export type $name$$suffix$ = never;
        )",
                        {{"name", type.name}, {"suffix", suffix}});
    }
    std::string alternatives;
    // Bounding by both lists keeps every index valid. A constructor present in only one of them is
    // left out of the union.
    const std::size_t count = std::min(declaration.ctors.size(), type.constructors.size());
    for (std::size_t c = 0; c < count; ++c) {
        // `kind` comes first, holding the constructor's tag as a JSON string literal. TypeScript
        // narrows the union on it, and index.js switches on `v.kind` when encoding.
        std::vector<std::string> members{
            fmt::format("readonly kind: {}", ts_json_string(type.constructors[c].tag))};
        const std::vector<std::string> fields =
            host::member_items(host::MemberItem::TsUnionMember,
                               std::span<const wire::Field>(declaration.ctors[c].fields),
                               std::span<const std::string>(type.constructors[c].fields), text);
        // Fields follow `kind` in declaration order.
        members.insert(members.end(), fields.begin(), fields.end());
        // Each alternative becomes a line "| { readonly kind: ...; ... }". Together the lines form
        // the union body of the `export type` below.
        emit_ts(alternatives, R"(
            | { $members$ }
        )",
                {{"members", fmt::format("{}", fmt::join(members, "; "))}});
    }
    return ts_block(R"(
        export type $name$$suffix$ =
            $alternatives$
        ;
    )",
                    {{"name", type.name}, {"suffix", suffix}, {"alternatives", alternatives}});
}

// `position` indexes three parallel lists: the boundary's named types, the wire table's
// declarations, and the model's types.
void write_type(const TsWriterContext& context, std::size_t position, std::string& out) {
    const NamedType& named = context.request.boundary.types[position];
    const wire::TypeDecl& declaration = context.request.boundary.table.types[position];
    const TsType& type = model_type(context.model, position);
    // Opaque types get a class with a private constructor, so TypeScript code cannot create one
    // and only holds handles the program returns. Their descriptor takes an optional Lean type
    // name instead of type parameters, and no generic suffix.
    if (named.opaque) {
        emit_ts(out, R"(

            /** $held_by_handle$ */
            export class $name$ extends L.Opaque {
                private constructor();
            }
            export function $descriptor$(leanType?: string): L.Type<$name$>;
        )",
                {{"held_by_handle", host::held_by_handle_doc(ts_doc_text(named.lean_name)),
                  HoleText::AsGiven},
                 {"name", type.name},
                 {"descriptor", type.descriptor}});
        return;
    }
    // The same suffix goes on the type's own declaration and on the descriptor's `L.Type<...>`
    // result. This keeps the type parameter names on both sides the same.
    const std::string suffix = generic_suffix(context.model, declaration.params);
    emit_ts(out, R"(

        /** Lean's $lean_name$. */
        $shape$
        export function $descriptor$$suffix$($params$): L.Type<$name$$suffix$>;
    )",
            {{"lean_name", ts_doc_text(named.lean_name), HoleText::AsGiven},
             {"shape", type_shape(context.model, declaration, type, suffix)},
             {"descriptor", type.descriptor},
             {"suffix", suffix},
             {"params", comma_list(context.model.type_params.items(
                            host::TypeParamItem::TsTypeDescriptorParam, declaration.params))},
             {"name", type.name}});
}

// Declares the `leanTypes` table that index.js exports, keyed by Lean name. Another package's
// index.js reads a fingerprint from it to check layouts, and calls the `type` function to get a
// descriptor.
void write_layout_table(std::string& out) {
    emit_ts(out, R"(

        /** The layout fingerprint and descriptor of each type, by Lean name, for modules using them. */
        export const leanTypes: {
            readonly [lean: string]: { readonly fingerprint: string; readonly type: (...args: L.Type<any>[]) => L.Type<any> };
        };
    )");
}

// A method of the program's class, at the class's depth: its doc comment holds the Lean name
// as given.
void write_method_declaration(const TsWriterContext& context, const Function& function,
                              const std::string& name, const BlockWriter& members) {
    const auto type_params = static_cast<std::uint32_t>(function.type_params.size());
    // Descriptor parameters for the function's type parameters come first. The value parameters
    // from parameter_list follow them.
    std::vector<std::string> params = context.model.type_params.items(
        host::TypeParamItem::TsFunctionDescriptorParam, type_params);
    const std::vector<std::string> values = parameter_list(context.model, function.params);
    params.insert(params.end(), values.begin(), values.end());
    // An async export takes its handler as the very first parameter, ahead of the type
    // descriptors. It also takes an optional AbortSignal last. The handler interface is found
    // through the position of the operation's async facility, and `.at` throws if the model lacks
    // that position.
    if (function.returns.kind == wire::ReturnsKind::Async) {
        const std::size_t facility =
            async_facility_position(context.request.boundary, function.returns.op);
        params.insert(
            params.begin(),
            fmt::format("handler: {}", context.model.async_facilities.at(facility).handler));
        params.push_back("options?: { signal?: AbortSignal }");
    }
    // The doc line keeps both the Lean name and the Lean type. ts_return_type turns the wire
    // result into the method's TypeScript return type.
    members.emit(R"(
        /** Lean's $lean_name$ : $lean_type$ */
        $name$$generics$($params$): $returns$;
    )",
                 {{"lean_name", ts_doc_text(function.lean_name), HoleText::AsGiven},
                  {"lean_type", ts_doc_type(function.lean_type)},
                  {"name", name},
                  {"generics", generic_suffix(context.model, type_params)},
                  {"params", comma_list(params)},
                  {"returns", ts_return_type(context.model, function.returns)}});
}

void write_class_declaration(const TsWriterContext& context, std::string& out) {
    const Boundary& boundary = context.request.boundary;
    // The constructor is declared private, so the class is obtained only through `load`.
    emit_ts(out, R"(

        /** The Lean program $program$. */
        export class $class$ {
            private constructor();
    )",
            {{"program", context.request.program.name, HoleText::AsGiven},
             {"class", context.model.class_name}});
    // Depth 1 indents each member one unit inside the class braces opened above.
    const BlockWriter members(out, kTsUnit, 1);
    const std::size_t count =
        std::min(boundary.functions.size(), context.model.function_names.size());
    for (std::size_t i = 0; i < count; ++i)
        write_method_declaration(context, boundary.functions[i], context.model.function_names[i],
                                 members);
    // `runMain` is declared only when the boundary names a main symbol.
    if (boundary.run_main) {
        members.emit(R"(
            /** Runs the Lean program's `main` with `args`; its exit code. */
            runMain(args: string[]): number;
        )");
    }
    // `outstanding` exists only when the program has an async facility, since only async calls can
    // be waiting.
    if (!boundary.async_facilities.empty()) {
        members.emit(R"(
            /** The number of this program's async calls waiting for an answer: zero once each has settled. */
            outstanding(): number;
        )");
    }
    // Closes the class opened by the first emit. Every member must be written before this line.
    emit_ts(out, "}");
}

// The doc and first line of the interface of a facility or an async facility: "`what` id
// (`lean_name`)`role`", then the facility's assumptions.
void write_interface_head(const TsWriterContext& context, std::string& out, std::string_view what,
                          std::string_view id, std::string_view lean_name, std::string_view role,
                          std::string_view interface) {
    // Opens the interface brace and leaves it open. The caller must write the members and the
    // closing "}". The assumptions text is looked up by Lean name through the C API header's
    // facility assumption docs.
    emit_ts(out, R"(

        /** $what$ $id$ (`$lean_name$`)$role$$assumptions$ */
        export interface $interface$ {
    )",
            {{"what", what},
             {"id", ts_doc_text(id), HoleText::AsGiven},
             {"lean_name", ts_doc_text(lean_name), HoleText::AsGiven},
             {"role", role},
             {"assumptions", ts_doc_text(c::facility_assumption_doc(context.request, lean_name)),
              HoleText::AsGiven},
             {"interface", interface}});
}

void write_facilities(const TsWriterContext& context, std::string& out) {
    const Boundary& boundary = context.request.boundary;
    const BlockWriter members(out, kTsUnit, 1);
    const std::size_t count = std::min(boundary.facilities.size(), context.model.facilities.size());
    for (std::size_t f = 0; f < count; ++f) {
        const BoundaryFacility& facility = boundary.facilities[f];
        const TsFacility& named = context.model.facilities[f];
        write_interface_head(context, out, "The facility", facility.id, facility.lean_name,
                             ", which the host provides; a method whose Lean type is not IO "
                             "or EIO must not throw.",
                             named.interface);
        const std::size_t operations =
            std::min(facility.operations.size(), named.operations.size());
        for (std::size_t o = 0; o < operations; ++o) {
            const BoundaryOperation& operation = facility.operations[o];
            // An operation without a Lean type still gets a doc line, showing "?" as its type.
            const std::string lean_type =
                operation.lean_type ? ts_doc_type(*operation.lean_type) : "?";
            members.emit(R"(
                /** Lean's $declaration$ : $lean_type$ */
                $name$($params$): $returns$;
            )",
                         {{"declaration", ts_doc_text(operation.declaration), HoleText::AsGiven},
                          {"lean_type", lean_type},
                          {"name", named.operations[o]},
                          {"params", comma_list(parameter_list(context.model, operation.params))},
                          {"returns", ts_return_type(context.model, operation.returns)}});
        }
        // Closes the interface that write_interface_head opened for this facility.
        emit_ts(out, "}");
    }
    // Without facilities there is no `...Facilities` interface. write_loader_declaration then
    // leaves the `facilities` option out of LoadOptions.
    if (boundary.facilities.empty()) return;
    std::string properties;
    // Every facility in the model gets a property, with no bound by `count`. Each property is
    // typed with the interface written above.
    for (const TsFacility& named : context.model.facilities) {
        emit_ts(properties, R"(
            $property$: $interface$;
        )",
                {{"property", named.property}, {"interface", named.interface}});
    }
    emit_ts(out, R"(

        /** The facilities the program needs, by name. */
        export interface $class$Facilities {
            $properties$
        }
    )",
            {{"class", context.model.class_name}, {"properties", properties}});
}

void write_handlers(const TsWriterContext& context, std::string& out) {
    const Boundary& boundary = context.request.boundary;
    const BlockWriter members(out, kTsUnit, 1);
    const std::size_t count =
        std::min(boundary.async_facilities.size(), context.model.async_facilities.size());
    for (std::size_t k = 0; k < count; ++k) {
        const AsyncFacility& facility = boundary.async_facilities[k];
        const TsAsyncFacility& named = context.model.async_facilities[k];
        // `.at` throws std::out_of_range if the operation type's position is outside the wire
        // table.
        const wire::TypeDecl& declaration = boundary.table.types.at(facility.op_type);
        const TsType& operations = model_type(context.model, facility.op_type);
        write_interface_head(context, out, "Performs the operations of the async facility",
                             facility.id, facility.lean_name,
                             " an async export asks; a rejection abandons the program.",
                             named.handler);
        // Bounded by the facility's operations, the operation type's constructors and the model's
        // names, so every index below is valid in all three.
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
            // A handler method may answer directly or with a Promise. Both are allowed by the
            // `answer | Promise<answer>` result type.
            members.emit(R"(
                /** Performs $lean_name$. */
                $name$($params$): $answer$ | Promise<$answer$>;
            )",
                         {{"lean_name", ts_doc_text(operation.lean_name), HoleText::AsGiven},
                          {"name", named.operations[j]},
                          {"params", comma_list(fields)},
                          {"answer", ts_type(context.model, operation.answer)}});
        }
        emit_ts(out, "}");
    }
}

void write_loader_declaration(const TsWriterContext& context, std::string& out) {
    // Any facility makes `facilities` a required member of LoadOptions, and `options` itself
    // becomes required. With none, the declaration reads `load(options?: LoadOptions)`.
    const bool facilities = !context.request.boundary.facilities.empty();
    const std::string facilities_option =
        facilities ? fmt::format("facilities: {}Facilities;", context.model.class_name) : "";
    emit_ts(out, R"(

        /** The program's assurance document. */
        export const ASSURANCE: L.Assurance;

        export interface LoadOptions {
            $facilities$
            /** The program module (default: `program.wasm` next to this file). */
            module?: WebAssembly.Module | BufferSource;
            wasi?: L.Wasi;
        }

        export function load(options$optional$: LoadOptions): Promise<$class$>;
    )",
            {{"facilities", facilities_option},
             {"optional", facilities ? "" : "?"},
             {"class", context.model.class_name}});
}

}  // namespace

std::string write_index_dts(const TsWriterContext& context) {
    std::string out;
    // The header is shared with index.js, so both files carry the same imports, including the
    // aliases of packages that provide extern types.
    write_ts_header(context, out);
    const Boundary& boundary = context.request.boundary;
    const std::size_t count = std::min(boundary.types.size(), context.model.types.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Extern types are declared by the packages that provide them, so they are not redeclared
        // here.
        if (!context.extern_types.contains(i)) write_type(context, i, out);
    }
    // The remaining declarations follow the order of write_index_js's exports: layout table,
    // class, facility interfaces, handler interfaces, then ASSURANCE and the loader.
    write_layout_table(out);
    write_class_declaration(context, out);
    write_facilities(context, out);
    write_handlers(context, out);
    write_loader_declaration(context, out);
    return out;
}

}  // namespace vorpa::codegen::ts

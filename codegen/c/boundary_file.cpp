/*
 * Emits the C boundary file of a program: one entry point per exported function that decodes its
 * wire-encoded arguments, calls the compiled declaration and encodes the result, and one host shim
 * per facility operation that forwards a Lean call to the callback the host registered. Both
 * writers append to a single body writer and add every wire type encoding they use to one shared
 * TypeConstants. The head is written only after the body, because it emits those constants next to
 * the type table, the lazily loaded types, the callback array and the functions that register and
 * check callbacks. The returned text puts the head before the body, which calls `{prefix}types()`
 * and uses the constants.
 */
#include "codegen/c/boundary_file.h"

#include <map>

#include <fmt/format.h>

#include "codegen/c/body_text.h"
#include "codegen/c/c_syntax.h"
#include "codegen/c/declaration_text.h"
#include "codegen/c/describe_boundary.h"
#include "codegen/c/lean_type_text.h"
#include "codegen/core/source_writer.h"
#include "platform/panic.h"
#include "runtime/wire/handle_places.h"

namespace vorpa::codegen::c {

namespace {

using bir::IrType;

// A compiled parameter of either type has nothing for a shim to send or release, so the shim skips
// it before looking at the facade.
bool is_void_or_erased(IrType type) {
    return type == IrType::Void || type == IrType::Erased;
}

// Declares the encoding of a type as a constant of the file; its name and length.
TypeConstant declare(std::string_view prefix, TypeConstants& constants, const wire::Type& type) {
    // Encodes the type to its wire bytes, which type_constant turns into a named constant under
    // the prefix.
    wire::Bytes bytes;
    type.encode(bytes);
    return type_constant(prefix, constants, bytes);
}

// The constant's name and its length joined by ", ", as the two trailing arguments of the
// vorpa_call_* and vorpa_hostcall_* calls written below.
std::string constant_args(const TypeConstant& constant) {
    return constant.name + ", " + constant.length;
}

void write_entry_point(SourceWriter& writer, TypeConstants& constants,
                       const CProgramContext& program, const Function& function,
                       const driver::Export& exported, const bir::Declaration& declaration) {
    const std::string& prefix = program.prefix;
    writer.line(c_comment(function.lean_name + " : " + function.lean_type));
    writer.open(fmt::format("int32_t {}(const uint8_t *input, size_t len, vorpa_buffer *out) {{",
                            function.symbol));
    writer.line(prefix + "initialize();");
    writer.line(fmt::format("vorpa_call *call = vorpa_call_begin({}types(), input, len);", prefix));
    if (!function.type_params.empty()) {
        writer.line(fmt::format("vorpa_call_type_args(call, {});", function.type_params.size()));
    }
    // read holds every decoded object so the failure path can release it; unboxing holds lines run
    // only after the completeness check; releases holds decs after the call for borrowed boxed
    // arguments; args holds the C arguments in parameter order.
    std::vector<std::string> read, unboxing, releases, args;
    // j walks exported.params and declaration.params together, so the declaration needs at least
    // as many parameters. value_index advances only past non-erased ones, because function.params
    // lists only the values the wire carries.
    std::size_t value_index = 0;
    for (std::size_t j = 0; j < exported.params.size(); ++j) {
        const bir::Param& compiled = declaration.params[j];
        // An erased parameter reads nothing from the input. If its compiled type is Void it gets
        // no C argument; otherwise it gets vorpa_box(0). For example, exported (erased α, x) with
        // compiled (Erased, object) gives args "vorpa_box(0), a_1".
        if (std::holds_alternative<driver::FacadeParam::Erased>(exported.params[j].kind)) {
            if (compiled.ty != IrType::Void) args.push_back("vorpa_box(0)");
            continue;
        }
        const TypeConstant constant = declare(prefix, constants, function.params[value_index++].ty);
        writer.line(
            fmt::format("vorpa_obj a_{} = vorpa_call_read(call, {});", j, constant_args(constant)));
        read.push_back(fmt::format("a_{}", j));
        // The unboxed copy p_j is what the callee receives, so the box a_j is dropped right away.
        // An owned boxed a_j instead passes its reference to the callee, and only a borrowed one
        // is released after the call.
        if (bir::is_unboxed(compiled.ty)) {
            unboxing.push_back(fmt::format("{} p_{} = {};", c_type_name(compiled.ty), j,
                                           unbox_expression(compiled.ty, fmt::format("a_{}", j))));
            unboxing.push_back(fmt::format("vorpa_dec(a_{});", j));
            args.push_back(fmt::format("p_{}", j));
        } else {
            if (compiled.borrow) releases.push_back(fmt::format("vorpa_dec(a_{});", j));
            args.push_back(fmt::format("a_{}", j));
        }
    }
    // Every argument is read before the check. On failure each read object is released, and no p_
    // variable exists yet because the unboxing lines come after this block.
    writer.open("if (!vorpa_call_complete(call)) {");
    for (const std::string& name : read)
        writer.line("vorpa_dec(" + name + ");");
    writer.line("return vorpa_call_end(call, out);");
    writer.close("}");
    for (const std::string& line : unboxing)
        writer.line(line);
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i)
        joined += (i > 0 ? ", " : "") + args[i];
    writer.line(fmt::format("{} r = {}({});", c_type_name(declaration.result),
                            c_declaration_symbol(program, declaration.name), joined));
    for (const std::string& line : releases)
        writer.line(line);
    // A Value result is boxed first. Io and Eio pass `r` unchanged with their value type, and Eio
    // also passes the error type. Async encodes the whole Returns description instead of a single
    // type.
    const wire::Returns& returns = function.returns;
    switch (returns.kind) {
        case wire::ReturnsKind::Value:
            writer.line(fmt::format("vorpa_call_write(call, {}, {});",
                                    box_expression(declaration.result, "r"),
                                    constant_args(declare(prefix, constants, returns.value))));
            break;
        case wire::ReturnsKind::Io:
            writer.line(fmt::format("vorpa_call_write_io(call, r, {});",
                                    constant_args(declare(prefix, constants, returns.value))));
            break;
        case wire::ReturnsKind::Eio: {
            const TypeConstant error = declare(prefix, constants, returns.error);
            const TypeConstant value = declare(prefix, constants, returns.value);
            writer.line(fmt::format("vorpa_call_write_eio(call, r, {}, {});", constant_args(error),
                                    constant_args(value)));
            break;
        }
        case wire::ReturnsKind::Async: {
            wire::Bytes bytes;
            returns.encode(bytes);
            const TypeConstant constant = type_constant(prefix, constants, bytes);
            writer.line(
                fmt::format("vorpa_call_write_async(call, r, {});", constant_args(constant)));
            break;
        }
    }
    writer.line("return vorpa_call_end(call, out);");
    writer.close("}");
    writer.line("");
}

void write_host_shim(SourceWriter& writer, TypeConstants& constants, const CProgramContext& program,
                     const BoundaryOperation& operation, const driver::FacadeSignature& signature,
                     const bir::Declaration& declaration) {
    const std::string& prefix = program.prefix;
    writer.line(c_comment(
        fmt::format("Lean calls the host's {} for {}.", operation.key, declaration.name)));
    writer.open(host_shim_signature(program, declaration) + " {");
    writer.line(
        fmt::format("vorpa_hostcall *call = vorpa_hostcall_begin({0}types(), "
                    "{0}host_callbacks[{1}], {2});",
                    prefix, operation.index, c_string_literal(declaration.name)));
    std::size_t value_index = 0;
    for (std::size_t j = 0; j < declaration.params.size(); ++j) {
        const bir::Param& compiled = declaration.params[j];
        // A parameter the facade erases still arrives as x_{var}. An owned boxed one is released
        // because the shim consumes it; an unboxed or borrowed one is only cast to void.
        if (is_void_or_erased(compiled.ty)) continue;
        const std::string x = fmt::format("x_{}", compiled.var);
        if (std::holds_alternative<driver::FacadeParam::Erased>(signature.params[j].kind)) {
            writer.line(bir::is_unboxed(compiled.ty) || compiled.borrow ? "(void)" + x + ";"
                                                                        : "vorpa_dec(" + x + ");");
            continue;
        }
        // value_index counts only parameters that reach the host, matching operation.params.
        const TypeConstant constant =
            declare(prefix, constants, operation.params[value_index++].ty);
        // An unboxed argument is boxed into a temporary b, written, then released. A boxed one is
        // written directly and released afterwards only if it is owned; a borrowed one stays with
        // the caller.
        if (bir::is_unboxed(compiled.ty)) {
            writer.open("{");
            writer.line("vorpa_obj b = " + box_expression(compiled.ty, x) + ";");
            writer.line("vorpa_hostcall_write(call, b, " + constant_args(constant) + ");");
            writer.line("vorpa_dec(b);");
            writer.close("}");
        } else {
            writer.line("vorpa_hostcall_write(call, " + x + ", " + constant_args(constant) + ");");
            if (!compiled.borrow) writer.line("vorpa_dec(" + x + ");");
        }
    }
    // Io and Eio return the finish call's result directly. Every other kind decodes one boxed
    // value v, and when the declared result is unboxed it converts v and releases it.
    const wire::Returns& returns = operation.returns;
    switch (returns.kind) {
        case wire::ReturnsKind::Io:
            writer.line("return vorpa_hostcall_finish_io(call, " +
                        constant_args(declare(prefix, constants, returns.value)) + ");");
            break;
        case wire::ReturnsKind::Eio: {
            const TypeConstant error = declare(prefix, constants, returns.error);
            const TypeConstant value = declare(prefix, constants, returns.value);
            writer.line("return vorpa_hostcall_finish_eio(call, " + constant_args(error) + ", " +
                        constant_args(value) + ");");
            break;
        }
        default:
            writer.line("vorpa_obj v = vorpa_hostcall_finish(call, " +
                        constant_args(declare(prefix, constants, returns.value)) + ");");
            if (bir::is_unboxed(declaration.result)) {
                writer.line(fmt::format("{} r = {};", c_type_name(declaration.result),
                                        unbox_expression(declaration.result, "v")));
                writer.line("vorpa_dec(v);");
                writer.line("return r;");
            } else {
                writer.line("return v;");
            }
            break;
    }
    writer.close("}");
    writer.line("");
}

// The total across all facilities sizes host_callbacks and bounds the index that set_host_extern
// accepts.
std::size_t operation_count(const Boundary& boundary) {
    std::size_t count = 0;
    for (const BoundaryFacility& facility : boundary.facilities)
        count += facility.operations.size();
    return count;
}

void write_head(SourceWriter& writer, const Boundary& boundary, const TypeConstants& constants) {
    const std::string& prefix = boundary.prefix;
    writer.line(fmt::format("#include \"{}_program.h\"", boundary.id));
    writer.line("");
    const wire::Bytes table = boundary.table.encode();
    for (std::string& line : c_byte_array(prefix + "type_table", table))
        writer.line(line);
    // The Lean types of the fields' handles, beside the table whose bytes have none.
    std::vector<const wire::Type*> places;
    wire::visit_field_handle_places(boundary.table,
                                    [&](const wire::Type& place) { places.push_back(&place); });
    // A non-empty list selects vorpa_types_load_held, which also gets the strings and their count.
    const std::vector<std::string> held = held_lean_types(places);
    if (!held.empty()) writer.line(c_string_array(prefix + "held_types", held));
    // The loader runs through vorpa_lazy_bits_get on this cell. The pointer is stored as uint64_t
    // and cast back in `{prefix}types()`.
    writer.line(fmt::format("static vorpa_lazy_bits {}types_cell;", prefix));
    writer.open(fmt::format("static uint64_t {}types_load(void) {{", prefix));
    if (held.empty()) {
        writer.line(fmt::format(
            "return (uint64_t)(uintptr_t)vorpa_types_load({}type_table, {});", prefix,
            table.size()));
    } else {
        writer.line(fmt::format("return (uint64_t)(uintptr_t)vorpa_types_load_held({0}type_table, "
                                "{1}, {0}held_types, {2});",
                                prefix, table.size(), held.size()));
    }
    writer.close("}");
    writer.open(fmt::format("const vorpa_types *{}types(void) {{", prefix));
    writer.line(
        fmt::format("return (const vorpa_types *)(uintptr_t)vorpa_lazy_bits_get(&{0}types_cell, "
                    "{0}types_load);",
                    prefix));
    writer.close("}");
    writer.line("");
    const std::size_t operations = operation_count(boundary);
    // C does not allow a zero-length array, so with no operations there is no array and
    // set_host_extern always panics.
    if (operations != 0) {
        writer.line(fmt::format("static uint64_t {}host_callbacks[{}];", prefix, operations));
    }
    writer.line(
        c_comment("Registers the host's implementation of operation `index`, before the "
                  "program is initialized."));
    writer.open(fmt::format("void {}set_host_extern(size_t index, uint64_t callback) {{", prefix));
    if (operations != 0) {
        // Index and callback are range-checked, and a zero callback is refused because zero marks
        // an unregistered slot in check_facilities.
        writer.line(fmt::format("if (index >= {} || callback == 0) vorpa_panic_unreachable();",
                                operations));
        writer.line(prefix + "host_callbacks[index] = callback;");
    } else {
        writer.line("(void)index;");
        writer.line("(void)callback;");
        writer.line("vorpa_panic_unreachable();");
    }
    writer.close("}");
    // Panics at the first slot still zero, naming the facility, the operation's short name and its
    // full declaration.
    writer.open(fmt::format("void {}check_facilities(void) {{", prefix));
    for (const BoundaryFacility& facility : boundary.facilities) {
        for (const BoundaryOperation& operation : facility.operations) {
            writer.line(fmt::format(
                "if ({}host_callbacks[{}] == 0) vorpa_panic_facility_missing({}, {}, {});", prefix,
                operation.index, c_string_literal(facility.id),
                c_string_literal(short_name(operation.declaration)),
                c_string_literal(operation.declaration)));
        }
    }
    writer.close("}");
    writer.line("");
    // By now every entry point and shim has declared its constants, so all of them land here.
    for (const std::string& line : constants.lines)
        writer.line(line);
    writer.line("");
}

}  // namespace

std::expected<BoundaryFile, std::vector<error::CodegenError>> write_c_boundary(
    const std::optional<std::string>& run_main, std::string_view id, std::string_view lean_version,
    const driver::Success& success, const CProgramContext& program) {
    // An error from describe_boundary is passed back unchanged.
    auto boundary = describe_boundary(
        {id, program.prefix, run_main, lean_version, success, program.program, program.resolution});
    if (!boundary) return std::unexpected(boundary.error());

    // Exports are keyed by name. `at` throws std::out_of_range if a described function has no
    // export of that name.
    std::map<std::string_view, const driver::Export*> exports;
    for (const driver::Export& exported : success.interface.exports) {
        exports.emplace(exported.name, &exported);
    }
    TypeConstants constants;
    SourceWriter body;
    for (const Function& function : boundary->functions) {
        const bir::Declaration* declaration = program.program.declaration(function.lean_name);
        if (!declaration) panic("a described export has no compiled declaration");
        write_entry_point(body, constants, program, function, *exports.at(function.lean_name),
                          *declaration);
    }
    for (const BoundaryFacility& facility : boundary->facilities) {
        for (const BoundaryOperation& operation : facility.operations) {
            const bir::Declaration* declaration =
                program.program.declaration(operation.declaration);
            const driver::ExternRequirement* requirement = nullptr;
            // If several requirements name the declaration, the last one wins.
            for (const driver::ExternRequirement& r : success.extern_requirements) {
                if (r.declaration == operation.declaration) requirement = &r;
            }
            if (!declaration || !requirement || !requirement->facade) {
                panic("a described host operation lost its declaration or signature");
            }
            write_host_shim(body, constants, program, operation, *requirement->facade,
                            *declaration);
        }
    }
    SourceWriter head;
    write_head(head, *boundary, constants);
    // The head comes first because the body's code uses the constants and the types accessor it
    // defines.
    return BoundaryFile{*std::move(boundary), head.out + body.out};
}

}  // namespace vorpa::codegen::c

/*
 * Writes the C source behind the host API header. Each exported function gets an encoded signature
 * byte array, optional held Lean type names, refusal names and a wrapper that forwards to
 * vorpa_invoke_named or its async form. Each facility operation gets a signature array, a slot and
 * an installer. The file also holds the assurance JSON, the lazily run layout and installed
 * checks, the initializer, the main wrapper, and the type functions, constructors and accessors.
 * The helpers each emit into one SourceWriter, and write_c_api_source orders them so static arrays
 * and slots precede the functions that name them. Operations are numbered in one running count
 * across all facilities, shared by the signature arrays, installers and the installed check.
 */
#include "codegen/c/c_api_source.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "codegen/c/c_syntax.h"
#include "codegen/c/lean_type_text.h"
#include "codegen/core/assurance/document_json.h"
#include "codegen/core/function_names.h"
#include "codegen/core/source_writer.h"
#include "runtime/wire/host_signature.h"

namespace vorpa::codegen::c {
namespace {

// "t0, t1, ..." for n type parameters.
std::string type_variables(std::size_t n) {
    // For n = 3 this yields "t0, t1, t2", the parameter names the type prototype declares, so
    // generated bodies can list them; n = 0 yields an empty string.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i)
        names.push_back(fmt::format("t{}", i));
    return fmt::format("{}", fmt::join(names, ", "));
}

void byte_array(SourceWriter& w, std::string_view name, const std::vector<std::uint8_t>& bytes) {
    for (const std::string& line : c_byte_array(name, bytes))
        w.line(line);
}

// Only each parameter's type enters the signature, never its name; the same value is both encoded
// into the sig arrays and asked for its handle places, so the two always agree.
wire::HostSignature host_signature(std::uint32_t type_params,
                                   const std::vector<BoundaryParam>& params,
                                   const wire::Returns& returns) {
    wire::HostSignature signature;
    signature.type_params = type_params;
    for (const BoundaryParam& param : params)
        signature.params.push_back(param.ty);
    signature.returns = returns;
    return signature;
}

// The Lean types of the function's handle places, as vorpa_invoke_held and
// vorpa_invoke_async_held take them; empty when it knows none.
std::vector<std::string> function_lean_types(const Function& function) {
    // The length of this list decides whether a held_<position> array is emitted and passed, so
    // the writer and the wrapper must both derive it here.
    return held_lean_types(
        host_signature(static_cast<std::uint32_t>(function.type_params.size()), function.params,
                       function.returns)
            .handle_places());
}

// The same for a host operation, as vorpa_host_function_new_held takes them.
std::vector<std::string> operation_lean_types(const BoundaryOperation& operation) {
    // Host operations carry no type parameters, hence 0.
    return held_lean_types(host_signature(0, operation.params, operation.returns).handle_places());
}

// c_identifier may map two parameters to the same text, so dedupe_names runs last; the wrapper's
// args array and the names array both use this list, keeping them in the same order.
std::vector<std::string> parameter_identifiers(const Function& function) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < function.params.size(); ++i)
        out.push_back(c_identifier(function.params[i].name, i));
    return dedupe_names(out);
}

void write_layout_check(SourceWriter& w, const Boundary& boundary,
                        const ExternTypeBindings& extern_types) {
    w.line(c_comment(
        "The packages providing extern types were generated for the layouts this program was."));
    // check_layouts returns 1 so the lazy cell has a nonzero value recording that it ran.
    w.line("static vorpa_lazy_bits layouts_checked;");
    w.line("static uint64_t check_layouts(void) {");
    for (const auto& [position, extern_type] : extern_types) {
        // A binding whose position lies past the boundary's types is skipped instead of indexing
        // out of range.
        if (position >= boundary.types.size()) continue;
        const NamedType& type = boundary.types[position];
        // The fingerprint macro is the extern type's name upper-cased plus _FINGERPRINT, expected
        // from the package header included at the top of the file.
        w.line(fmt::format("    vorpa_check_layout({}, {}, \"{}\", {}_FINGERPRINT);",
                           c_string_literal(type.lean_name), c_string_literal(extern_type->package),
                           type.fingerprint, ascii_upper(extern_type->name)));
    }
    w.line("    return 1;");
    w.line("}");
}

void write_type(SourceWriter& w, const Boundary& boundary, std::size_t position,
                const CApiType& api) {
    const std::size_t n = boundary.types[position].params.size();
    // The wire table's declaration supplies the real constructor count that bounds the loop below.
    const wire::TypeDecl& declaration = boundary.table.types[position];
    w.line(c_api_type_prototype(api.function, n) + " {");
    // For n = 2 this emits "const vorpa_type *args[2] = {t0, t1};" and passes args with count 2.
    if (n > 0) {
        w.line(fmt::format("    const vorpa_type *args[{}] = {{{}}};", n, type_variables(n)));
        w.line(fmt::format("    return vorpa_type_inductive({}(), {}, args, {});",
                           boundary.types_symbol, position, n));
    } else {
        w.line(fmt::format("    return vorpa_type_inductive({}(), {}, NULL, 0);",
                           boundary.types_symbol, position));
    }
    w.line("}");
    // Only constructors both named and declared are written, so no constructor index past the
    // declaration is emitted.
    const std::size_t constructors = std::min(api.constructors.size(), declaration.ctors.size());
    for (std::size_t j = 0; j < constructors; ++j) {
        const CApiConstructor& constructor = api.constructors[j];
        const std::size_t m = constructor.params.size();
        std::vector<std::string> params;
        for (const std::string& param : constructor.params)
            params.push_back("vorpa_value *" + param);
        w.line(fmt::format("vorpa_value *{}({}) {{", constructor.function,
                           m == 0 ? "void" : fmt::format("{}", fmt::join(params, ", "))));
        // A constructor without fields takes void and passes NULL, 0; j is its position in the
        // declaration.
        if (m == 0) {
            w.line(fmt::format("    return vorpa_value_ctor({}, NULL, 0);", j));
        } else {
            w.line(fmt::format("    vorpa_value *fields[{}] = {{{}}};", m,
                               fmt::join(constructor.params, ", ")));
            w.line(fmt::format("    return vorpa_value_ctor({}, fields, {});", j, m));
        }
        w.line("}");
        // Accessor k reads field k of constructor j.
        for (std::size_t k = 0; k < constructor.accessors.size(); ++k) {
            w.line(fmt::format("const vorpa_value *{}(const vorpa_value *v) {{",
                               constructor.accessors[k]));
            w.line(fmt::format("    return vorpa_value_ctor_field(v, {}, {});", j, k));
            w.line("}");
        }
    }
    w.line("");
}

// The names a refusal of the function gives: its C name, then its parameters'.
std::vector<std::string> refusal_names(const std::string& name, const Function& function) {
    // Index 0 of names_<position> is the function's C name, and the parameters follow in argument
    // order.
    std::vector<std::string> names{name};
    for (const std::string& param : parameter_identifiers(function))
        names.push_back(param);
    return names;
}

void write_function(SourceWriter& w, const Boundary& boundary, const CApiNames& names,
                    bool checks_first, std::size_t position) {
    const Function& function = boundary.functions[position];
    const std::size_t n = function.type_params.size();
    const std::vector<std::string> params = parameter_identifiers(function);
    const std::size_t m = params.size();
    w.line(c_api_function_prototype(names.functions[position], function) + " {");
    // When any check exists, every wrapper first calls the initializer, so the checks run before
    // the program is first entered.
    if (checks_first) w.line(fmt::format("    {}();", names.initialize));
    // "NULL, 0" is the empty pointer and count pair used when there are no type parameters or no
    // values.
    std::string type_arguments = "NULL, 0";
    if (n > 0) {
        w.line(fmt::format("    const vorpa_type *types[{}] = {{{}}};", n, type_variables(n)));
        type_arguments = fmt::format("types, {}", n);
    }
    std::string arguments = "NULL, 0";
    if (m > 0) {
        w.line(
            fmt::format("    const vorpa_value *args[{}] = {{{}}};", m, fmt::join(params, ", ")));
        arguments = fmt::format("args, {}", m);
    }
    // Async functions hand back a step through the step parameter instead of a result.
    const bool async = function.returns.kind == wire::ReturnsKind::Async;
    const std::size_t held = function_lean_types(function).size();
    const std::string lean_types =
        held > 0 ? fmt::format("held_{}, {}", position, held) : "NULL, 0";
    // For position 2, not async, no type parameters, no held types and one parameter x, this emits
    // "return vorpa_invoke_named(<types>(), <symbol>, sig_2, sizeof sig_2, names_2, NULL, 0, NULL,
    // 0, args, 1, result, error);".
    w.line(
        fmt::format("    return {}({}(), {}, sig_{}, sizeof sig_{}, names_{}, {}, {}, {}, {}, "
                    "error);",
                    async ? "vorpa_invoke_async_named" : "vorpa_invoke_named",
                    boundary.types_symbol, function.symbol, position, position, position,
                    lean_types, type_arguments, arguments, async ? "step" : "result"));
    w.line("}");
    w.line("");
}

// Each installer keeps its operation's host function in a slot of its own, so that a later
// install replaces the implementation behind the callback the program holds.
void write_installer(SourceWriter& w, const Boundary& boundary, const BoundaryOperation& operation,
                     const std::string& installer, std::size_t number) {
    // host_held_<number> exists only when this list is non-empty, matching the test in
    // write_c_api_source.
    const std::size_t held = operation_lean_types(operation).size();
    const std::string lean_types =
        held > 0 ? fmt::format("host_held_{}, {}", number, held) : "NULL, 0";
    // The slot is static and file-scoped, so check_installed, written after the installers, can
    // read it.
    w.line(fmt::format("static uint64_t host_slot_{};", number));
    w.line(fmt::format("void {}(vorpa_function f, void *ctx, vorpa_drop drop) {{", installer));
    w.line(
        fmt::format("    uint64_t callback = vorpa_host_function_install(&host_slot_{}, {}(), "
                    "host_sig_{}, sizeof host_sig_{}, {}, f, ctx, drop);",
                    number, boundary.types_symbol, number, number, lean_types));
    // The program's extern is updated only when the install yields a nonzero callback, at the
    // operation's own index.
    w.line(fmt::format("    if (callback != 0) {}set_host_extern({}, callback);", boundary.prefix,
                       operation.index));
    w.line("}");
    w.line("");
}

void write_installers(SourceWriter& w, const Boundary& boundary, const CApiNames& names) {
    // number advances for every operation, including those without an installer name, so it
    // matches the host_sig_ and host_held_ numbering.
    std::size_t number = 0;
    for (std::size_t f = 0; f < boundary.facilities.size(); ++f) {
        const BoundaryFacility& facility = boundary.facilities[f];
        // The increment sits in the loop header so that continue still advances number.
        for (std::size_t k = 0; k < facility.operations.size(); ++k, ++number) {
            if (f >= names.facilities.size() || k >= names.facilities[f].size()) continue;
            write_installer(w, boundary, facility.operations[k], names.facilities[f][k], number);
        }
    }
}

// Run before the program initializes, which would end the process without naming the
// installer the host left out.
void write_installed_check(SourceWriter& w, const Boundary& boundary, const CApiNames& names) {
    w.line(c_comment("Every operation was installed before the program initializes."));
    w.line("static vorpa_lazy_bits installed_checked;");
    w.line("static uint64_t check_installed(void) {");
    // Numbered exactly as in write_installers, so each check reads its operation's slot.
    std::size_t number = 0;
    for (std::size_t f = 0; f < boundary.facilities.size(); ++f) {
        const BoundaryFacility& facility = boundary.facilities[f];
        for (std::size_t k = 0; k < facility.operations.size(); ++k, ++number) {
            if (f >= names.facilities.size() || k >= names.facilities[f].size()) continue;
            const BoundaryOperation& operation = facility.operations[k];
            // Facility id, short and full declaration and installer name are passed so a missing
            // installer can be reported by name.
            w.line(fmt::format(
                "    vorpa_check_installed(&host_slot_{}, {}, {}, {}, {});", number,
                c_string_literal(facility.id), c_string_literal(short_name(operation.declaration)),
                c_string_literal(operation.declaration), c_string_literal(names.facilities[f][k])));
        }
    }
    w.line("    return 1;");
    w.line("}");
}

}  // namespace

std::string write_c_api_source(const GenerateRequest& request, const CApiNames& names,
                               const ExternTypeBindings& extern_types) {
    const Boundary& boundary = request.boundary;
    // The layout check exists only with bound extern types; the installed check only when at least
    // one operation exists.
    const bool check_layouts = !extern_types.empty();
    std::size_t operations = 0;
    for (const BoundaryFacility& facility : boundary.facilities)
        operations += facility.operations.size();
    const bool check_installed = operations > 0;
    SourceWriter w;
    w.line(c_api_banner(request));
    w.line(fmt::format("#include \"{}.h\"", boundary.id));
    w.line(fmt::format("#include \"{}_program.h\"", boundary.id));
    // A std::set includes each package header once, in sorted order.
    std::set<std::string> packages;
    for (const auto& [position, extern_type] : extern_types)
        packages.insert(extern_type->package);
    for (const std::string& package : packages)
        w.line("#include " + c_string_literal(package));
    w.line("");

    // Only functions that have both a boundary entry and a C name are written; the same bound
    // limits the wrappers below.
    const std::size_t functions = std::min(names.functions.size(), boundary.functions.size());
    for (std::size_t i = 0; i < functions; ++i) {
        const Function& function = boundary.functions[i];
        byte_array(w, fmt::format("sig_{}", i),
                   wire::encode_host_signature(
                       host_signature(static_cast<std::uint32_t>(function.type_params.size()),
                                      function.params, function.returns)));
        const std::vector<std::string> held = function_lean_types(function);
        if (!held.empty()) w.line(c_string_array(fmt::format("held_{}", i), held));
        w.line(c_string_array(fmt::format("names_{}", i),
                              refusal_names(names.functions[i], function)));
    }
    // Arrays are emitted for every operation, named or not, keeping the running number aligned
    // with the installers.
    std::size_t operation_number = 0;
    for (const BoundaryFacility& facility : boundary.facilities) {
        for (const BoundaryOperation& operation : facility.operations) {
            byte_array(w, fmt::format("host_sig_{}", operation_number),
                       wire::encode_host_signature(
                           host_signature(0, operation.params, operation.returns)));
            const std::vector<std::string> held = operation_lean_types(operation);
            if (!held.empty()) {
                w.line(c_string_array(fmt::format("host_held_{}", operation_number), held));
            }
            ++operation_number;
        }
    }
    const std::string document = assurance::to_json(request.assurance);
    std::vector<std::uint8_t> document_bytes(document.begin(), document.end());
    // The trailing zero lets the array be returned as a C string.
    document_bytes.push_back(0);
    byte_array(w, "assurance_json", document_bytes);
    w.line("");

    w.line(fmt::format("const char *{}(void) {{", names.assurance_json));
    w.line("    return (const char *)assurance_json;");
    w.line("}");
    w.line("");
    // The installers come first: the check of what was installed reads their slots.
    if (check_installed) {
        write_installers(w, boundary, names);
        write_installed_check(w, boundary, names);
    }
    // Written before the initializer, which refers to check_layouts.
    if (check_layouts) write_layout_check(w, boundary, extern_types);
    w.line(fmt::format("void {}(void) {{", names.initialize));
    // vorpa_lazy_bits_get runs each check once per process however often initialize is called; the
    // program's own initializer follows.
    if (check_layouts) w.line("    (void)vorpa_lazy_bits_get(&layouts_checked, check_layouts);");
    if (check_installed) {
        w.line("    (void)vorpa_lazy_bits_get(&installed_checked, check_installed);");
    }
    w.line(fmt::format("    {}();", boundary.initialize));
    w.line("}");
    // The main wrapper is written only when both a C name and a program main exist; it runs the
    // installed check before entering main.
    if (names.run_main && boundary.run_main) {
        w.line(fmt::format("int32_t {}(size_t argc, const char *const *argv) {{", *names.run_main));
        if (check_installed) {
            w.line("    (void)vorpa_lazy_bits_get(&installed_checked, check_installed);");
        }
        w.line(fmt::format("    return {}(argc, argv);", *boundary.run_main));
        w.line("}");
    }
    w.line("");

    // Bounded by all three lists so write_type never indexes past any of them.
    const std::size_t types =
        std::min({names.types.size(), boundary.types.size(), boundary.table.types.size()});
    for (std::size_t i = 0; i < types; ++i)
        write_type(w, boundary, i, names.types[i]);
    // checks_first is true whenever the initializer has any check to run.
    for (std::size_t i = 0; i < functions; ++i)
        write_function(w, boundary, names, check_layouts || check_installed, i);
    return std::move(w.out);
}

}  // namespace vorpa::codegen::c

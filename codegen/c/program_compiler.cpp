/*
 * Compiles a program's BIR into C source files keyed by path. compile_c_program validates the BIR,
 * resolves its externs and rejects runtime primitives the target lacks, then fills the shared
 * CProgramContext. From that context it writes the boundary, the program header, vorpa.h, one file
 * per module, the program file and the boundary file. Stages before file writing return at their
 * first failure; after that, module and program-file errors are collected and reported together
 * once every file is written.
 */
#include "codegen/c/program_compiler.h"

#include <cctype>
#include <map>

#include <fmt/format.h>

#include "bir/validate.h"
#include "codegen/c/body_text.h"
#include "codegen/c/boundary_file.h"
#include "codegen/c/c_syntax.h"
#include "codegen/c/declaration_text.h"
#include "codegen/c/module_file.h"
#include "codegen/c/program_initializer.h"
#include "codegen/c/runtime_header.h"
#include "codegen/core/assurance/source_display.h"
#include "codegen/core/externs.h"
#include "codegen/core/module_files.h"
#include "codegen/core/names.h"
#include "codegen/core/source_writer.h"
#include "error/try.h"

namespace vorpa::codegen::c {

namespace {

using Errors = std::vector<error::CodegenError>;

// Builds the include guard, so stem demo_program becomes DEMO_PROGRAM_H; the unsigned char cast
// keeps std::toupper defined for bytes above 127.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Step 6: the runtime primitives that the target lacks, in extern declaration order.
Errors unsupported_primitives(const ExternResolution& resolution, std::string_view target) {
    Errors errors;
    // Only externs resolved to runtime primitives are checked and every other kind is skipped;
    // each failing primitive adds its own error, so all of them are reported at once.
    for (const auto& [name, resolved] : resolution) {
        const auto* runtime = std::get_if<ResolvedExtern::Runtime>(&resolved.kind);
        if (!runtime) continue;
        const std::string_view symbol = runtime->primitive->name;
        if (const auto reason = wire::unsupported_symbol_reason(symbol, target)) {
            errors.push_back(error::CodegenError{error::CodegenError::Extern{
                error::DiagnosticCode::UnsupportedOnTarget,
                fmt::format("the program uses {} (runtime primitive `{}`), which {} does not "
                            "provide: {}",
                            name, symbol, target, *reason)}});
        }
    }
    return errors;
}

// The guard wraps everything after the generated-by line. Inside it go every declaration's
// prototype, the host shims, the four prefixed setup functions, one wrapper per boundary function
// taking input bytes, length and an output buffer, and the run_main entry when the boundary has
// one.
std::string program_header(const CProgramContext& program, const Boundary& boundary,
                           std::string_view generated_by, std::string_view guard) {
    SourceWriter writer;
    writer.line(generated_by);
    writer.line(fmt::format("#ifndef {}", guard));
    writer.line(fmt::format("#define {}", guard));
    writer.line("#include \"vorpa.h\"");
    writer.line("");
    write_c_prototypes(program, writer, program.program.declarations);
    for (const bir::Declaration& declaration : program.program.declarations) {
        const auto resolved = program.resolution.find(declaration.name);
        // A shim is declared only for an extern body that the resolution maps to a host
        // application; declarations absent from the resolution get none.
        if (std::holds_alternative<bir::Body::Extern>(declaration.body.kind) &&
            resolved != program.resolution.end() &&
            std::holds_alternative<ResolvedExtern::Application>(resolved->second.kind)) {
            writer.line(host_shim_signature(program, declaration) + ";");
        }
    }
    writer.line("");
    const std::string& prefix = program.prefix;
    writer.line(fmt::format("void {}initialize(void);", prefix));
    writer.line(fmt::format("const vorpa_types *{}types(void);", prefix));
    writer.line(fmt::format("void {}set_host_extern(size_t index, uint64_t callback);", prefix));
    writer.line(fmt::format("void {}check_facilities(void);", prefix));
    for (const Function& function : boundary.functions) {
        writer.line(fmt::format("int32_t {}(const uint8_t *input, size_t len, vorpa_buffer *out);",
                                function.symbol));
    }
    if (boundary.run_main) {
        writer.line(
            fmt::format("int32_t {}(size_t argc, const char *const *argv);", *boundary.run_main));
    }
    writer.line(fmt::format("#endif /* {} */", guard));
    return std::move(writer.out);
}

std::string program_file(const CProgramContext& program, const driver::Success& success,
                         std::string_view generated_by, std::string_view header,
                         const std::optional<std::string>& run_main, Errors& errors) {
    SourceWriter writer;
    writer.line(generated_by);
    writer.line(fmt::format("#include \"{}\"", header));
    writer.line("");
    // A failing export wrapper is recorded in `errors` and the file is still written, so later
    // failures surface in the same run.
    if (auto wrappers = write_c_export_wrappers(writer, success, program); !wrappers) {
        errors.push_back(wrappers.error());
    }
    write_c_program_initializer(writer, success, program);
    if (run_main) {
        // run_main is set only when success.entry_point exists and its declaration was found, so
        // both dereferences here hold.
        const driver::EntryPoint& entry = *success.entry_point;
        const bir::Declaration& main = *program.program.declaration(entry.declaration);
        // main counts as taking arguments when any parameter is not Void; this flag and
        // returns_exit_code go to vorpa_run_main along with the initializer and main's address.
        const bool takes_args =
            std::any_of(main.params.begin(), main.params.end(),
                        [](const bir::Param& p) { return p.ty != bir::IrType::Void; });
        writer.line(
            c_comment("Runs the Lean program's `main` with `argc` UTF-8 arguments; returns its "
                      "exit code."));
        writer.open(fmt::format("int32_t {}(size_t argc, const char *const *argv) {{", *run_main));
        writer.line(fmt::format(
            "return vorpa_run_main({}initialize, {}, {}, {}, argc, argv);", program.prefix,
            c_function_address(c_declaration_symbol(program, main.name)),
            takes_args ? "true" : "false", entry.returns_exit_code ? "true" : "false"));
        writer.close("}");
    }
    return std::move(writer.out);
}

}  // namespace

std::expected<CProgram, std::vector<error::CodegenError>> compile_c_program(
    const CProgramInput& input) {
    const driver::Success& success = input.success;
    const bir::Program& bir = success.bir;
    // Validation runs first, and all its problems travel as one Validation error, so nothing is
    // resolved or written for a program that fails it.
    if (auto problems = bir::validate_program(bir); !problems.empty()) {
        return std::unexpected(
            Errors{error::CodegenError{error::CodegenError::Validation{std::move(problems)}}});
    }
    const std::string id = c_program_identifier(input.program_name);
    // For identifier demo the prefix is demo__, giving symbols such as demo__initialize and
    // demo__run_main.
    const std::string prefix = id + "__";
    auto sources = source_table(success, input.display_root);

    auto mappings = classify_extern_entries(bir.declarations, success.extern_requirements);
    // Classification and resolution each end the compile at their first failing stage;
    // resolution's own error list is passed through unchanged.
    if (!mappings) return std::unexpected(Errors{mappings.error()});
    const ExternProvider provider{"the host's facilities", *std::move(mappings), nullptr};
    auto resolution =
        resolve_externs(bir.declarations, success.extern_requirements, provider, input.display_root,
                        [](const std::optional<driver::DeclSource>& source, std::string_view root) {
                            return assurance::source_display_location(source, root);
                        });
    if (!resolution) return std::unexpected(resolution.error());
    // Target support is checked before any text is written, and every unsupported primitive is
    // returned together.
    if (Errors unsupported = unsupported_primitives(*resolution, input.target);
        !unsupported.empty()) {
        return std::unexpected(std::move(unsupported));
    }

    // initialized maps each declaration that has a value initializer to the function computing it;
    // other initializer kinds are left out.
    CProgramContext context{prefix, bir, *resolution, std::move(sources), {}};
    for (const bir::Module& module : bir.modules) {
        for (const bir::Initializer& initializer : module.initializers) {
            if (const auto* value = std::get_if<bir::Initializer::Value>(&initializer.kind)) {
                context.initialized.emplace(value->decl, value->init_fn);
            }
        }
    }

    std::optional<std::string> run_main;
    if (success.entry_point) {
        // An entry point must name a compiled declaration, because program_file dereferences it
        // when writing run_main.
        if (!bir.declaration(success.entry_point->declaration)) {
            return std::unexpected(Errors{error::internal_error(fmt::format(
                "the entry point {} is not compiled", success.entry_point->declaration))});
        }
        run_main = prefix + "run_main";
    }

    VORPA_TRY_ASSIGN(boundary,
                     write_c_boundary(run_main, id, input.lean_version, success, context));

    const std::string generated_by = generated_by_line(input.lean_version, bir.bir_version);
    // With id demo, the stem is demo_program, the header demo_program.h and its guard
    // DEMO_PROGRAM_H.
    const std::string stem = id + "_program";
    const std::string header = stem + ".h";
    CProgram program{id, prefix, prefix + "initialize", boundary.boundary, run_main, {}};
    program.files["program/" + header] =
        program_header(context, boundary.boundary, generated_by, upper(stem) + "_H");
    program.files["program/vorpa.h"] = std::string(runtime_header_text());

    // std::map orders modules by name and keeps each module's declarations in program order; the
    // pointers refer into bir.declarations and are used only within this call.
    std::map<std::string, std::vector<const bir::Declaration*>> modules;
    for (const bir::Declaration& declaration : bir.declarations) {
        modules[declaration.module].push_back(&declaration);
    }
    std::vector<std::string_view> module_names;
    for (const auto& [module, declarations] : modules)
        module_names.push_back(module);
    // Module names must yield distinct file names before anything is written, since files is keyed
    // by path and a repeated key would replace one module's text with another's.
    if (auto distinct = check_module_file_names(module_names); !distinct)
        return std::unexpected(Errors{std::move(distinct.error())});
    Errors errors;
    // Every module file is written even after an earlier one fails; their errors accumulate in
    // `errors`.
    for (const auto& [module, declarations] : modules) {
        program.files["program/modules/" + module_file_name(module) + ".c"] =
            module_file_text(context, generated_by, header, module, declarations, errors);
    }
    program.files["program/" + stem + ".c"] =
        program_file(context, success, generated_by, header, run_main, errors);
    program.files["program/" + id + "_boundary.c"] = generated_by + "\n" + boundary.text;
    // Any error collected while writing modules or the program file fails the whole compile and
    // discards every file.
    if (!errors.empty()) return std::unexpected(std::move(errors));
    return program;
}

}  // namespace vorpa::codegen::c

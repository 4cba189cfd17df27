// vorpa-c-fixture: runs the C back end's steps on a worker response fixture (the CBOR payload
// of a response frame), and the "c" generator on a generate request, so that their output can
// be checked with real compilers and by eye.
//
//   vorpa-c-fixture boundary [--name NAME] RESPONSE.cbor
//       prints the Boundary of the response's Success as JSON
//   vorpa-c-fixture program [--name NAME] [--target TRIPLE] RESPONSE.cbor DIR
//       compiles the response's Success into a C program and writes its files below DIR
//   vorpa-c-fixture module [--name NAME] PROGRAM.cbor DIR
//       writes DIR/vorpa.h, DIR/<id>_program.h (the prototypes of every declaration and host
//       shim) and DIR/modules/<module>.c for a Bridge IR program; its ad hoc externs become
//       operations of a host facility "Fixture.host", so their wrappers call host shims,
//       which the test defines
//   vorpa-c-fixture request REQUEST.json DIR
//       runs the "c" generator on a generate request in its JSON form (as plug-ins receive
//       it) and writes the package's files below DIR
//
// Errors are printed as the tool prints them (error[VRPnnnn]: ...), with status 1.

#include <cctype>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bir/validate.h"
#include "codegen/c/c_generator.h"
#include "codegen/c/c_syntax.h"
#include "codegen/c/declaration_text.h"
#include "codegen/c/describe_boundary.h"
#include "codegen/c/module_file.h"
#include "codegen/c/program_compiler.h"
#include "codegen/c/program_context.h"
#include "codegen/c/runtime_header.h"
#include "codegen/core/boundary_json.h"
#include "codegen/core/externs.h"
#include "codegen/core/generate_request_reader.h"
#include "codegen/core/names.h"
#include "codegen/core/source_writer.h"
#include "driver/records/response.h"
#include "error/error.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "tests/codegen/fixture_support.h"
#include "vorpa/build_constants.h"

namespace {

using namespace vorpa;

// Prints the four command forms to stderr and returns 2, which keeps bad usage apart from the
// status 1 used for failed reads, thread starts and generation.
int usage() {
    std::fputs(
        "usage: vorpa-c-fixture boundary [--name NAME] RESPONSE.cbor\n"
        "       vorpa-c-fixture program [--name NAME] [--target TRIPLE] RESPONSE.cbor DIR\n"
        "       vorpa-c-fixture module [--name NAME] PROGRAM.cbor DIR\n"
        "       vorpa-c-fixture request REQUEST.json DIR\n",
        stderr);
    return 2;
}

// Declared ahead so that write_program can use it; the definition comes after write_modules.
std::string codegen_failure(const driver::Response& response,
                            std::vector<error::CodegenError> errors);

// The whole C program of a response's Success.
std::expected<void, std::string> write_program(const driver::Response& response,
                                               std::string_view name, std::string_view target,
                                               const std::filesystem::path& directory) {
    // Only a Success carries a program to compile; a failure response gives a plain message rather
    // than an error[VRPnnnn] text.
    const driver::Success* success = response.outcome.success();
    if (!success) return std::unexpected(std::string("the response is a failure"));
    // The compile request takes the toolchain's Lean version together with the --name and --target
    // values from the command line.
    auto program = codegen::c::compile_c_program(
        {*success, response.toolchain.lean_version, name, ".", target});
    if (!program) return std::unexpected(codegen_failure(response, program.error()));
    // Files are written one at a time and the first failed write is returned as is, so earlier
    // files may already be on disk.
    for (const auto& [path, text] : program->files) {
        if (auto written = test::write_text(directory / path, text); !written) return written;
    }
    return {};
}

// The module files of a program, and the header they include.
std::expected<void, std::string> write_modules(const bir::Program& program, std::string_view name,
                                               const std::filesystem::path& directory) {
    // Validation comes first, so malformed Bridge IR is reported as a codegen validation error
    // before any extern handling or text generation runs.
    if (auto problems = bir::validate_program(program); !problems.empty()) {
        return std::unexpected(test::codegen_failure_text(
            program.bir_version,
            {error::CodegenError{error::CodegenError::Validation{std::move(problems)}}}));
    }
    // The requirements come from the test support, whereas boundary_of takes them from the
    // response's Success.
    const auto requirements = test::fixture_requirements(program);
    // Both extern steps stop at their first failure with the tool's error text, using the
    // program's Bridge IR version.
    auto mappings = codegen::classify_extern_entries(program.declarations, requirements);
    if (!mappings)
        return std::unexpected(test::codegen_failure_text(program.bir_version, {mappings.error()}));
    const codegen::ExternProvider provider{"the host's facilities", *std::move(mappings), nullptr};
    // The externs are resolved against a provider built from these mappings; the callback given
    // here returns no name for any extern.
    auto resolution = codegen::resolve_externs(
        program.declarations, requirements, provider, "",
        [](const auto&, std::string_view) { return std::optional<std::string>(); });
    if (!resolution)
        return std::unexpected(test::codegen_failure_text(program.bir_version, resolution.error()));

    // id is the C form of --name (demo by default); the program's symbols get id + "__" as prefix,
    // the same prefix boundary_of uses.
    const std::string id = codegen::c::c_program_identifier(name);
    codegen::c::CProgramContext context{id + "__", program, *resolution, {}, {}};
    // Every value initializer maps its declaration to the function that computes it; this has to
    // be filled in before the context is handed to the prototype and module writers below.
    for (const bir::Module& module : program.modules) {
        for (const bir::Initializer& initializer : module.initializers) {
            if (const auto* value = std::get_if<bir::Initializer::Value>(&initializer.kind)) {
                context.initialized.emplace(value->decl, value->init_fn);
            }
        }
    }
    // One generated-by line, made from the fixture's Lean version and the program's Bridge IR
    // version, heads the header and every module file.
    const std::string generated_by =
        codegen::c::generated_by_line(test::kFixtureLean, program.bir_version);
    const std::string header_name = id + "_program.h";
    // The include guard is id + "_PROGRAM_H" upper-cased byte by byte, e.g. demo gives
    // DEMO_PROGRAM_H; the unsigned char cast keeps toupper defined for bytes above 127.
    std::string guard = id + "_PROGRAM_H";
    for (char& c : guard)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    codegen::SourceWriter header;
    header.line(generated_by);
    header.line("#ifndef " + guard);
    header.line("#define " + guard);
    header.line("#include \"vorpa.h\"");
    header.line("");
    codegen::c::write_c_prototypes(context, header, program.declarations);
    // After the declarations' prototypes, a host shim signature is added for each declaration
    // resolved as an Application, so module files and the test's shim definitions share one
    // prototype.
    for (const bir::Declaration& declaration : program.declarations) {
        const auto resolved = resolution->find(declaration.name);
        if (resolved != resolution->end() &&
            std::holds_alternative<codegen::ResolvedExtern::Application>(resolved->second.kind)) {
            header.line(codegen::c::host_shim_signature(context, declaration) + ";");
        }
    }
    header.line("#endif /* " + guard + " */");

    // Declarations are grouped by module name in a std::map, so modules are produced in sorted
    // name order and each keeps the program's declaration order.
    std::map<std::string, std::vector<const bir::Declaration*>> modules;
    for (const bir::Declaration& declaration : program.declarations) {
        modules[declaration.module].push_back(&declaration);
    }
    std::vector<error::CodegenError> errors;
    // All texts are built in memory and written only after every module has been generated, so a
    // module error leaves nothing written.
    std::map<std::filesystem::path, std::string> files = {
        {directory / "vorpa.h", std::string(codegen::c::runtime_header_text())},
        {directory / header_name, header.out},
    };
    // module_file_text appends its problems to errors rather than stopping, so every module is
    // attempted and all errors are reported together.
    for (const auto& [module, declarations] : modules) {
        files[directory / "modules" / (codegen::module_file_name(module) + ".c")] =
            codegen::c::module_file_text(context, generated_by, header_name, module, declarations,
                                         errors);
    }
    if (!errors.empty())
        return std::unexpected(test::codegen_failure_text(program.bir_version, std::move(errors)));
    // Keys are full paths, so the files are written in path order; the first failed write stops
    // the rest.
    for (const auto& [path, text] : files) {
        if (auto written = test::write_text(path, text); !written) return written;
    }
    return {};
}

// Wraps the errors in a driver Codegen error with the Bridge IR version and the Lean version
// prefixed by v, so the text reads as the tool prints it.
std::string codegen_failure(const driver::Response& response,
                            std::vector<error::CodegenError> errors) {
    // Dereferenced without a check: the response must be a Success, which both callers test before
    // calling.
    const driver::Success& success = *response.outcome.success();
    return error::DriverError{error::DriverError::Codegen{success.bir.bir_version,
                                                          "v" + response.toolchain.lean_version,
                                                          std::move(errors)}}
        .text();
}

// The Boundary's JSON, or the error text.
std::expected<std::string, std::string> boundary_of(const driver::Response& response,
                                                    std::string_view name) {
    // The boundary is derived as in write_modules, but the externs are classified and resolved
    // with the requirements carried by the response itself.
    const driver::Success* success = response.outcome.success();
    if (!success) return std::unexpected(std::string("the response is a failure"));
    auto mappings =
        codegen::classify_extern_entries(success->bir.declarations, success->extern_requirements);
    if (!mappings) return std::unexpected(codegen_failure(response, {mappings.error()}));
    const codegen::ExternProvider provider{"the host's facilities", *std::move(mappings), nullptr};
    auto resolution = codegen::resolve_externs(
        success->bir.declarations, success->extern_requirements, provider, "",
        [](const auto&, std::string_view) { return std::optional<std::string>(); });
    if (!resolution) return std::unexpected(codegen_failure(response, resolution.error()));
    const std::string id = codegen::c::c_program_identifier(name);
    const std::string prefix = id + "__";
    // The run_main name, prefix + "run_main", is given only when the Success has an entry point;
    // otherwise the boundary gets none.
    auto boundary = codegen::c::describe_boundary(
        {id, prefix,
         success->entry_point ? std::optional<std::string>(prefix + "run_main") : std::nullopt,
         response.toolchain.lean_version, *success, success->bir, *resolution});
    if (!boundary) return std::unexpected(codegen_failure(response, boundary.error()));
    // The JSON gets a trailing newline since main prints it to stdout unchanged.
    return codegen::boundary_json(*boundary) + "\n";
}

// The "c" generator's package for a request in its JSON form.
std::expected<void, std::string> write_package(const std::string& path, std::string_view json,
                                               const std::filesystem::path& directory) {
    // Errors reading the request are prefixed with the file's path; generation errors are turned
    // into the tool's codegen error text using the program's versions.
    const auto parts = codegen::read_generate_request(json);
    if (!parts) return std::unexpected(path + ": " + parts.error().text());
    auto files = codegen::c::generate_c(parts->request());
    if (!files) {
        return std::unexpected(
            error::DriverError{error::DriverError::Codegen{parts->program.bir_version,
                                                           "v" + parts->program.lean_version,
                                                           std::move(files.error())}}
                .text());
    }
    // As in write_program, the first failed write is returned and earlier files stay written.
    for (const auto& [file, text] : *files) {
        if (auto written = test::write_text(directory / file, text); !written) return written;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0], the program's own name, is skipped.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty() || (args[0] != "boundary" && args[0] != "module" && args[0] != "program" &&
                         args[0] != "request")) {
        return usage();
    }
    const bool request_mode = args[0] == "request";
    const bool module_mode = args[0] == "module";
    const bool program_mode = args[0] == "program";
    std::string_view name = "demo";
    std::string_view target = vorpa::kHostTriple;
    std::size_t next = 1;
    // Options are taken in pairs while at least one more argument follows the option name, and a
    // repeat overrides the earlier value. For example, boundary --name x r.cbor has four
    // arguments: 4 > 2 sets name to x and next to 3, then 4 > 4 stops the loop.
    while (args.size() > next + 1 && (args[next] == "--name" || args[next] == "--target")) {
        (args[next] == "--name" ? name : target) = args[next + 1];
        next += 2;
    }
    // Request mode accepts no options, so any option pair consumed above means bad usage.
    if (request_mode && next != 1) return usage();
    // After the options, boundary takes one path while program, module and request take a path and
    // an output directory; for example, program r.cbor out has 3 arguments, equal to 1 + 2.
    if (args.size() != next + (module_mode || program_mode || request_mode ? 2 : 1)) return usage();
    const std::string path(args[next]);
    // The whole input file is read before any mode runs; a read failure gives status 1.
    const auto payload = platform::read_file(path);
    if (!payload) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(),
                     payload.error().message().c_str());
        return 1;
    }
    // Request mode parses JSON on the main thread; only the CBOR modes move to the pipeline
    // thread.
    if (request_mode) {
        const auto written = write_package(path, *payload, std::string(args[next + 1]));
        if (written) return 0;
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    // Responses nest as deeply as their programs: read, compile and free them on the
    // pipeline thread.
    const auto result = platform::run_on_thread(
        "vorpa", platform::kPipelineStackSize, [&]() -> std::expected<std::string, std::string> {
            // The decoder views payload's bytes as unsigned bytes; payload belongs to main and
            // outlives the thread's work.
            platform::cbor::Decoder decoder(
                std::span(reinterpret_cast<const std::uint8_t*>(payload->data()), payload->size()));
            // Module mode reads a bare Bridge IR program rather than a response.
            if (module_mode) {
                const auto program = platform::cbor::read<bir::Program>(decoder);
                if (!program) return std::unexpected(path + ": " + program.error().text());
                auto written = write_modules(*program, name, std::string(args[next + 1]));
                if (!written) return std::unexpected(written.error());
                return std::string();
            }
            const auto response = driver::Response::read_cbor(decoder);
            if (!response) return std::unexpected(path + ": " + response.error().text());
            if (program_mode) {
                auto written = write_program(*response, name, target, std::string(args[next + 1]));
                if (!written) return std::unexpected(written.error());
                return std::string();
            }
            // Only boundary mode returns text to print; program and module modes return an empty
            // string.
            return boundary_of(*response, name);
        });
    // The outer expected fails only when the thread could not start; the inner one carries the
    // mode's own error text.
    if (!result) {
        std::fprintf(stderr, "cannot start a thread: %s\n", result.error().message().c_str());
        return 1;
    }
    if (!*result) {
        std::fprintf(stderr, "%s\n", result->error().c_str());
        return 1;
    }
    // On success the result is printed: the boundary JSON, or nothing for program and module
    // modes.
    std::fputs(result->value().c_str(), stdout);
    return 0;
}

// vorpa-rust-fixture: runs the Rust program compiler on a worker response or a bare Bridge IR
// program, so that its output can be built with cargo, run, and checked by eye.
//
//   vorpa-rust-fixture crate [--name NAME] RESPONSE.cbor RUNTIME_CRATE DIR
//       compiles the response's Success and writes it below DIR as a crate: Cargo.toml (its one
//       dependency the runtime crate at RUNTIME_CRATE), the generated files in generated/, and
//       src/main.rs running the program's `main` (src/lib.rs without an entry point)
//   vorpa-rust-fixture program --prefix PREFIX [--outside-prefix PREFIX] PROGRAM.cbor DIR
//       compiles a program whose ad hoc externs are operations of a host facility, named
//       "dump" as vorpa-c-fixture names it, and writes DIR/dump.rs with DIR/modules/, and
//       beside them what links it with the C drivers of the program written by
//       `vorpa-c-fixture module --name dump`:
//         links.rs  every compiled declaration exported as PREFIX and its symbol; the
//                   declarations of the module Outside (those the program calls but does not
//                   hold) and the host's shims, imported under PREFIX (Outside's under
//                   --outside-prefix when another program defines them)
//         rename.h  the C names of the driver renamed to the same symbols, so that the code of
//                   many programs and drivers can live in one executable
//
// Errors are printed as the tool prints them (error[VRPnnnn]: ...), with status 1.

#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/core/body_shapes.h"
#include "codegen/core/extern_calls.h"
#include "codegen/core/externs.h"
#include "codegen/core/names.h"
#include "codegen/rust/program_compiler.h"
#include "codegen/rust/rust_syntax.h"
#include "driver/records/response.h"
#include "error/error.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "tests/codegen/fixture_support.h"

namespace {

using namespace vorpa;

int usage() {
    std::fputs(
        "usage: vorpa-rust-fixture crate [--name NAME] RESPONSE.cbor RUNTIME_CRATE DIR\n"
        "       vorpa-rust-fixture program --prefix PREFIX [--outside-prefix PREFIX] "
        "PROGRAM.cbor DIR\n",
        stderr);
    return 2;
}

// The module in which scripts/lean-ir-fixture declares what a dump calls but does not hold.
constexpr std::string_view kOutsideModule = "Outside";
// The C names that vorpa-c-fixture gives the program "dump".
constexpr std::string_view kCPrefix = "dump__";
// How a host shim returns a Lean object: as a value it only holds. It receives each object as
// such a value of the marker the facade gives it (a generic parameter of the shim).
constexpr std::string_view kHostValue = "::vorpa::LeanValue<(), ::vorpa::RustBackend>";

std::string lines_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "        " + line + "\n";
    return text;
}

// The facade of a host operation: each object as a value the host only holds, each scalar as
// itself.
driver::FacadeType host_facade_type(bir::IrType type) {
    using B = driver::FacadeType::Builtin;
    switch (type) {
        case bir::IrType::Float:
            return {B::Float};
        case bir::IrType::Float32:
            return {B::Float32};
        case bir::IrType::UInt8:
            return {B::UInt8};
        case bir::IrType::UInt16:
            return {B::UInt16};
        case bir::IrType::UInt32:
            return {B::UInt32};
        case bir::IrType::UInt64:
            return {B::UInt64};
        case bir::IrType::USize:
            return {B::USize};
        default:
            return {driver::FacadeType::Opaque{std::nullopt, "host value"}};
    }
}

// Gives every host operation a facade and maps its symbol to the shim of links.rs.
std::map<std::string, std::string> host_mappings(
    const bir::Program& program, std::vector<driver::ExternRequirement>& requirements) {
    std::map<std::string, std::string> mappings;
    for (driver::ExternRequirement& requirement : requirements) {
        driver::FacadeSignature signature{{}, {}, host_facade_type(requirement.result)};
        for (const bir::Param& param : requirement.params) {
            if (param.ty == bir::IrType::Erased || param.ty == bir::IrType::Void) {
                signature.params.push_back({driver::FacadeParam::Erased{}});
            } else {
                signature.params.push_back(
                    {driver::FacadeParam::Value{"x", host_facade_type(param.ty)}});
            }
        }
        requirement.facade = std::move(signature);
        const bir::Declaration* declaration = program.declaration(requirement.declaration);
        if (auto symbol = codegen::extern_symbol(*declaration))
            mappings[*symbol] = "super::host_" + codegen::mangle_c_symbol(declaration->name);
    }
    return mappings;
}

std::expected<void, std::string> write_files(const codegen::GeneratedFiles& files,
                                             const std::filesystem::path& directory) {
    for (const auto& [path, text] : files) {
        if (auto written = test::write_text(directory / path, text); !written) return written;
    }
    return {};
}

// The parameters of a declaration's compiled function and the arguments passing them on.
struct Signature {
    std::vector<std::string> params;
    std::vector<std::string> args;
    std::string result;
};

Signature compiled_signature(const bir::Declaration& declaration, bool cell_or_constant) {
    Signature signature{{}, {}, std::string(codegen::rust::ir_rust_type(declaration.result))};
    if (cell_or_constant) return signature;
    if (codegen::is_boxed(declaration)) {
        signature.params.push_back("args: *mut Obj");
        signature.args.push_back("args");
        return signature;
    }
    for (const bir::Param& param : declaration.params) {
        if (param.ty == bir::IrType::Void) continue;
        signature.params.push_back(
            fmt::format("x_{}: {}", param.var, codegen::rust::ir_rust_type(param.ty)));
        signature.args.push_back(fmt::format("x_{}", param.var));
    }
    return signature;
}

struct ProgramLinks {
    std::string prefix;
    std::string outside_prefix;
};

// links.rs, rename.h, and the module files with Outside's functions and the host adapters
// calling what the driver defines.
std::expected<void, std::string> add_links(const bir::Program& program,
                                           const codegen::ExternResolution& externs,
                                           const ProgramLinks& links,
                                           codegen::GeneratedFiles& files) {
    std::set<std::string_view> initialized;
    for (const bir::Module& module : program.modules) {
        for (const bir::Initializer& initializer : module.initializers) {
            if (const auto* value = std::get_if<bir::Initializer::Value>(&initializer.kind))
                initialized.insert(value->decl);
        }
    }
    std::string exports =
        "// Written by vorpa-rust-fixture: the program's functions under C names, and what it "
        "calls of its driver.\n\nuse ::vorpa::__runtime::Obj;\n";
    std::string rename = "/* Written by vorpa-rust-fixture: the C names of this program. */\n";
    std::string outside = "// Written by vorpa-rust-fixture: defined by the test's driver.\n\n";
    for (const bir::Declaration& declaration : program.declarations) {
        const std::string symbol = codegen::mangle_c_symbol(declaration.name);
        const bool is_extern = std::holds_alternative<bir::Body::Extern>(declaration.body.kind);
        const bool cell_or_constant =
            initialized.contains(declaration.name) || (!is_extern && declaration.params.empty());
        const Signature s = compiled_signature(declaration, cell_or_constant);
        const std::string params = fmt::format("{}", fmt::join(s.params, ", "));
        const std::string args = fmt::format("{}", fmt::join(s.args, ", "));
        if (declaration.module == kOutsideModule) {
            const std::string link = links.outside_prefix + symbol;
            rename += fmt::format("#define {}{} {}\n", kCPrefix, symbol, link);
            outside += fmt::format(
                "// Lean: {0}\nextern \"C\" {{\n    fn {1}({2}) -> {3};\n}}\n"
                "pub(crate) unsafe extern \"C\" fn {4}({2}) -> {3} {{\n    {1}({5})\n}}\n\n",
                declaration.name, link, params, s.result, symbol, args);
            continue;
        }
        const std::string link = links.prefix + symbol;
        rename += fmt::format("#define {}{} {}\n", kCPrefix, symbol, link);
        exports += fmt::format(
            "\n#[no_mangle]\nunsafe extern \"C\" fn {}({}) -> {} {{\n    __vrp::{}({})\n}}\n", link,
            params, s.result, symbol, args);
        const auto resolved = externs.find(declaration.name);
        if (resolved == externs.end() ||
            !std::holds_alternative<codegen::ResolvedExtern::Application>(resolved->second.kind)) {
            continue;
        }
        // The host's shim of an ad hoc extern, which the driver defines, behind the Rust
        // function the extern is mapped to (see host_mappings).
        std::vector<std::string> shim_params, facade_params, shim_args, markers;
        // Each object crosses as the Lean object its value holds; a borrowed one is released
        // after the call.
        std::vector<std::string> conversions, releases;
        for (const bir::Param& param : codegen::runtime_params(declaration.params)) {
            const std::string_view type = codegen::rust::ir_rust_type(param.ty);
            shim_params.push_back(fmt::format("x_{}: {}", param.var, type));
            if (bir::is_unboxed(param.ty)) {
                facade_params.push_back(fmt::format("v_{}: {}", param.var, type));
                shim_args.push_back(fmt::format("v_{}", param.var));
                continue;
            }
            markers.push_back(fmt::format("M{}", param.var));
            facade_params.push_back(
                fmt::format("v_{0}: ::vorpa::LeanValue<M{0}, ::vorpa::RustBackend>", param.var));
            shim_args.push_back(fmt::format("o_{}", param.var));
            conversions.push_back(fmt::format(
                "let o_{0} = ::vorpa::LeanType::<::vorpa::RustBackend>::into_lean(v_{0});",
                param.var));
            if (param.borrow) {
                releases.push_back(fmt::format("::vorpa::__runtime::lean_dec(o_{});", param.var));
            }
        }
        const bool object_result = !bir::is_unboxed(declaration.result);
        const std::string shim = links.prefix + "host_" + symbol;
        rename += fmt::format("#define {}host_{} {}\n", kCPrefix, symbol, shim);
        exports += fmt::format(
            "\n// The host's implementation of {0}, defined by the test's driver.\n"
            "extern \"C\" {{\n    fn {1}({2}) -> {3};\n}}\n"
            "#[allow(non_snake_case, clippy::all)]\n"
            "pub(crate) fn host_{4}{11}({5}) -> {6} {{\n"
            "    unsafe {{\n{7}        let r = {1}({8});\n{9}        {10}\n    }}\n}}\n",
            declaration.name, shim, fmt::join(shim_params, ", "), s.result, symbol,
            fmt::join(facade_params, ", "), object_result ? std::string(kHostValue) : s.result,
            lines_text(conversions), fmt::join(shim_args, ", "), lines_text(releases),
            object_result ? "::vorpa::__facade::take::<::vorpa::RustBackend, _>(r)" : "r",
            markers.empty() ? std::string() : fmt::format("<{}>", fmt::join(markers, ", ")));
    }
    const std::string outside_path = "modules/" + codegen::module_file_name(kOutsideModule) + ".rs";
    if (files.contains(outside_path)) files[outside_path] = outside;
    files["links.rs"] = exports;
    files["rename.h"] = rename;
    return {};
}

std::expected<void, std::string> write_program(const bir::Program& program,
                                               const ProgramLinks& links,
                                               const std::filesystem::path& directory) {
    driver::Success success;
    success.bir = program;
    success.extern_requirements = test::fixture_requirements(program);
    const driver::WorkerToolchain toolchain{std::string(test::kFixtureLean), "", 0,
                                            program.bir_version};
    const auto mappings = host_mappings(program, success.extern_requirements);
    const codegen::rust::ShapingOptions shaping;
    const std::optional<codegen::rust::ModuleSources> no_sources;
    auto files = codegen::rust::compile_rust_program(
        {success, toolchain, "dump", "dump", mappings, ".", shaping, no_sources});
    if (!files)
        return std::unexpected(test::codegen_failure_text(program.bir_version, files.error()));
    // The program compiled, so its externs resolve the same way again.
    const codegen::ExternProvider provider{"Builder::rust_extern", mappings, nullptr};
    const auto externs = codegen::resolve_externs(
        program.declarations, success.extern_requirements, provider, ".",
        [](const auto&, std::string_view) { return std::optional<std::string>(); });
    if (!externs)
        return std::unexpected(test::codegen_failure_text(program.bir_version, externs.error()));
    if (auto added = add_links(success.bir, *externs, links, *files); !added) return added;
    return write_files(*files, directory);
}

// The namespace of the first root module, as the tool takes it.
std::string facade_namespace(const driver::Success& success) {
    if (success.root_modules.empty()) return "";
    const std::string& root = success.root_modules.front();
    return root.substr(0, root.find('.'));
}

std::expected<void, std::string> write_crate(const driver::Response& response,
                                             std::string_view name,
                                             const std::filesystem::path& runtime_crate,
                                             const std::filesystem::path& directory) {
    const driver::Success* success = response.outcome.success();
    if (!success) return std::unexpected(std::string("the response is a failure"));
    const std::map<std::string, std::string> rust_externs;
    const codegen::rust::ShapingOptions shaping;
    const std::optional<codegen::rust::ModuleSources> no_sources;
    auto files = codegen::rust::compile_rust_program({*success, response.toolchain,
                                                      facade_namespace(*success), name,
                                                      rust_externs, ".", shaping, no_sources});
    if (!files)
        return std::unexpected(test::codegen_failure_text(success->bir.bir_version, files.error()));
    codegen::GeneratedFiles crate;
    for (auto& [path, text] : *files)
        crate["generated/" + path] = std::move(text);
    crate["Cargo.toml"] = fmt::format(
        "# Written by vorpa-rust-fixture.\n[package]\nname = {}\nversion = \"0.1.0\"\n"
        "edition = \"2021\"\npublish = false\n\n[dependencies]\nvorpa = {{ path = {} }}\n",
        codegen::rust::rust_string_literal(name),
        codegen::rust::rust_string_literal(std::filesystem::absolute(runtime_crate).string()));
    const std::string include = fmt::format("include!(\"../generated/{}.rs\");\n", name);
    if (success->entry_point) {
        crate["src/main.rs"] = "// Written by vorpa-rust-fixture: the program's `main`.\n" +
                               include +
                               "\nfn main() {\n    ::std::process::exit(__lean_main());\n}\n";
    } else {
        crate["src/lib.rs"] = "// Written by vorpa-rust-fixture.\n" + include;
    }
    return write_files(crate, directory);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty() || (args[0] != "crate" && args[0] != "program")) return usage();
    const bool crate_mode = args[0] == "crate";
    std::string_view name = "demo";
    ProgramLinks links;
    std::size_t next = 1;
    while (args.size() > next + 1 && args[next].starts_with("--")) {
        if (crate_mode && args[next] == "--name") {
            name = args[next + 1];
        } else if (!crate_mode && args[next] == "--prefix") {
            links.prefix = args[next + 1];
        } else if (!crate_mode && args[next] == "--outside-prefix") {
            links.outside_prefix = args[next + 1];
        } else {
            return usage();
        }
        next += 2;
    }
    if (links.outside_prefix.empty()) links.outside_prefix = links.prefix;
    if (args.size() != next + (crate_mode ? 3 : 2) || (!crate_mode && links.prefix.empty())) {
        return usage();
    }
    const std::string path(args[next]);
    const auto payload = platform::read_file(path);
    if (!payload) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(),
                     payload.error().message().c_str());
        return 1;
    }
    // Programs nest as deeply as their bodies: read, compile and free them on the pipeline
    // thread.
    const auto result = platform::run_on_thread(
        "vorpa", platform::kPipelineStackSize, [&]() -> std::expected<void, std::string> {
            platform::cbor::Decoder decoder(
                std::span(reinterpret_cast<const std::uint8_t*>(payload->data()), payload->size()));
            if (crate_mode) {
                const auto response = driver::Response::read_cbor(decoder);
                if (!response) return std::unexpected(path + ": " + response.error().text());
                return write_crate(*response, name, std::string(args[next + 1]),
                                   std::string(args[next + 2]));
            }
            const auto program = platform::cbor::read<bir::Program>(decoder);
            if (!program) return std::unexpected(path + ": " + program.error().text());
            return write_program(*program, links, std::string(args[next + 1]));
        });
    if (!result) {
        std::fprintf(stderr, "cannot start a thread: %s\n", result.error().message().c_str());
        return 1;
    }
    if (!*result) {
        std::fprintf(stderr, "%s\n", result->error().c_str());
        return 1;
    }
    return 0;
}

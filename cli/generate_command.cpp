#include "cli/generate_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <variant>

#include "builds/publish.h"
#include "builds/rust_build.h"
#include "builds/wasm_build.h"
#include "cli/generation_key.h"
#include "cli/generator_plugin.h"
#include "cli/output_drift.h"
#include "codegen/c/program_compiler.h"
#include "codegen/core/assurance/builder.h"
#include "codegen/core/assurance/document_json.h"
#include "codegen/core/generate_request.h"
#include "codegen/core/generator.h"
#include "codegen/go/go_setup.h"
#include "codegen/registry/generator_registry.h"
#include "config/build_settings.h"
#include "distribution/distribution_digest.h"
#include "distribution/runtime_distribution.h"
#include "distribution/wasi_sdk.h"
#include "driver/build_key.h"
#include "driver/build_record.h"
#include "driver/paths.h"
#include "driver/policy.h"
#include "driver/project.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/overloaded.h"

namespace vorpa::cli {
namespace {

namespace fs = std::filesystem;

struct PluginChoice {
    fs::path path;
    std::string sha256;
};
using GeneratorChoice = std::variant<const codegen::Generator*, PluginChoice>;

std::string label_of(const GeneratorChoice& choice) {
    if (const auto* plugin = std::get_if<PluginChoice>(&choice)) {
        return plugin_generator_label(plugin->path, plugin->sha256);
    }
    return builtin_generator_label();
}

error::Result<GeneratorChoice> choose_generator(const std::string& language) {
    if (const codegen::Generator* builtin = codegen::find_generator(language)) return builtin;
    VORPA_TRY_ASSIGN(plugin, find_generator_plugin(language));
    VORPA_TRY_ASSIGN(sha256, distribution::sha256_file(plugin));
    return PluginChoice{std::move(plugin), std::move(sha256)};
}

error::CodedItem coded_item(const error::CodegenError& error) {
    return error::CodedItem{error.text(), error.code()};
}

// Before anything is built, the checks of every built-in output's options: a misspelt option,
// or a package name or version its tool would refuse, is named before the Lean build runs.
// A plug-in's options mean what the plug-in says, which only its run tells.
error::Result<void> check_output_options(const OutputRequest& request,
                                         const GeneratorChoice& choice) {
    const auto* const* builtin = std::get_if<const codegen::Generator*>(&choice);
    if (builtin == nullptr) return {};
    const codegen::TextMap options(request.options.begin(), request.options.end());
    if (auto checked = (*builtin)->check_options(options); !checked)
        return std::unexpected(error::DriverError::Coded({coded_item(checked.error())}));
    return {};
}

// A generator's errors. Mistakes of the configuration stand alone: the Lean toolchain and the
// Bridge IR version that other code generation errors end with say nothing about them.
error::DriverError generator_failure(const driver::Analysis& analysis,
                                     std::vector<error::CodegenError> errors) {
    const bool configuration = std::ranges::all_of(errors, [](const auto& error) {
        return std::holds_alternative<error::CodegenError::Configuration>(error.kind);
    });
    if (!configuration) return driver::codegen_failure(analysis, std::move(errors));
    std::vector<error::CodedItem> items;
    for (const error::CodegenError& error : errors)
        items.push_back(coded_item(error));
    return error::DriverError::Coded(std::move(items));
}

// One analysis per command and target (the host's, and wasm32-wasip1 for TypeScript), made
// when an output first needs it.
class AnalysisCells {
  public:
    AnalysisCells(const config::LeanOptions& lean, const config::AssurancePolicy& assurance)
        : lean_(lean), assurance_(assurance) {}

    error::Result<const driver::Analysis*> get(const driver::LeanProject& project,
                                               const driver::BuildContext& context) {
        std::optional<driver::Analysis>& cell =
            context.target == distribution::kWasmTarget ? wasm_ : host_;
        if (cell) return &*cell;
        VORPA_TRY_ASSIGN(analysis, driver::analyze_project(lean_, project, context));
        // A program the policies refuse becomes no output at all.
        VORPA_TRY(driver::check_trust_settings(lean_, analysis));
        VORPA_TRY(driver::check_assurance_policy(assurance_, analysis));
        cell = std::move(analysis);
        return &*cell;
    }

  private:
    const config::LeanOptions& lean_;
    const config::AssurancePolicy& assurance_;
    std::optional<driver::Analysis> host_;
    std::optional<driver::Analysis> wasm_;
};

// The context of the TypeScript output: the host's, for wasm32-wasip1.
driver::BuildContext wasm_build_context(const driver::BuildContext& host) {
    driver::BuildContext wasm = host;
    wasm.target = std::string(distribution::kWasmTarget);
    wasm.pointer_width = 32;
    wasm.endian = driver::Endian::Little;
    return wasm;
}

// The TypeScript output's program.wasm, linked in its work directory.
error::Result<codegen::GeneratedFiles> platform_products(const distribution::RuntimeInfo& runtime,
                                                         const codegen::c::CProgram& program,
                                                         const std::filesystem::path& sdk,
                                                         const std::filesystem::path& work) {
    VORPA_TRY_ASSIGN(runtime_dir, distribution::locate_target_runtime(
                                      distribution::tool_https_client(), runtime.distribution,
                                      distribution::kWasmTarget));
    VORPA_TRY_ASSIGN(module,
                     builds::build_wasm(program.files, program.boundary, runtime_dir, sdk, work));
    return codegen::GeneratedFiles{{"program.wasm", std::move(module)}};
}

// Paths that vorpa writes into every output itself, which a generator must leave alone.
constexpr std::string_view kReservedFiles[] = {"assurance.json", driver::kBuildInfoFile};

error::Result<void> check_reserved_files(std::string_view language,
                                         const codegen::GeneratedFiles& files) {
    for (const auto& [key, bytes] : files) {
        const std::string path = *builds::output_relative_path(key);  // checked before
        for (const std::string_view reserved : kReservedFiles) {
            if (path == reserved) {
                return std::unexpected(error::DriverError::PluginFailed{fmt::format(
                    "the {} generator wrote {}, which vorpa writes into every output itself",
                    language, reserved)});
            }
        }
    }
    return {};
}

// The scratch directory beside an output, in which program.wasm is linked.
fs::path work_directory(const fs::path& dir) {
    return dir.parent_path() / (".vorpa-work-" + driver::display(dir.filename()));
}

// Removes the scratch directory beside an output, if there is one.
error::Result<void> remove_work_directory(const fs::path& dir) {
    const fs::path work = work_directory(dir);
    std::error_code error;
    if (fs::symlink_status(work, error).type() == fs::file_type::not_found) return {};
    if (auto removed = platform::remove_tree(work); !removed) {
        return std::unexpected(error::DriverError::io(
            fmt::format("cannot remove {}", driver::display(work)), removed.error()));
    }
    return {};
}

struct Run {
    const GenerateContext& context;
    const config::ProjectFile& file;
    distribution::RuntimeInfo runtime;
    std::optional<std::string> distribution_digest;
    driver::LeanProject project;
    AnalysisCells& analysis;
    std::vector<std::string>& lines;
    std::vector<std::string>& drifts;

    error::Result<void> output(const OutputRequest& request, const GeneratorChoice& choice);
};

error::Result<void> Run::output(const OutputRequest& request, const GeneratorChoice& choice) {
    // TypeScript runs the program as WebAssembly, linked into program.wasm, which each
    // machine links for itself and no comparison counts.
    const bool typescript = request.language == "ts";
    const driver::BuildContext target =
        typescript ? wasm_build_context(context.command.build) : context.command.build;
    const std::vector<std::string> ignored =
        typescript ? std::vector<std::string>{"program.wasm"} : std::vector<std::string>{};
    const std::string shown = driver::display(request.given);
    if (context.mode == GenerateMode::Link && !typescript) return {};
    std::optional<std::filesystem::path> sdk;
    std::optional<std::string> sdk_text;
    if (typescript && context.mode != GenerateMode::Verify) {
        VORPA_TRY_ASSIGN(resolved, distribution::resolve_wasi_sdk(distribution::tool_https_client(),
                                                                  context.wasi_sdk));
        sdk = std::move(resolved);
        sdk_text = driver::display(*sdk);
    }

    const codegen::TextMap options(request.options.begin(), request.options.end());
    codegen::ExternTypeMap extern_types;
    for (const auto& [lean_name, type] : request.extern_types) {
        extern_types.emplace(lean_name, codegen::ExternType{type.package, type.name});
    }
    const std::string document =
        generation_key_document({request.language, label_of(choice), options, extern_types, runtime,
                                 distribution_digest, file.lean, file.assurance, sdk_text});
    VORPA_TRY_ASSIGN(key, driver::build_key(project, target, document));
    if (context.mode == GenerateMode::Write &&
        output_is_up_to_date(request.dir, project.root, key)) {
        // A work directory here can only be what a killed run left.
        std::error_code error;
        const fs::path dir = fs::absolute(request.dir, error);
        if (!error) {
            if (auto removed = remove_work_directory(dir); !removed) return removed;
        }
        lines.push_back(fmt::format("up to date: {} {}", request.language, shown));
        return {};
    }

    VORPA_TRY_ASSIGN(analyzed, analysis.get(project, target));
    const driver::Analysis& analysis = *analyzed;
    std::error_code error;
    const fs::path dir = request.dir.empty() ? fs::path() : fs::absolute(request.dir, error);
    if (dir.empty() || error) {
        if (!error) error = std::make_error_code(std::errc::invalid_argument);
        return std::unexpected(
            error::DriverError::io(fmt::format("cannot resolve {}", shown), error));
    }
    const std::string place = driver::relative_path(project.root, dir);
    auto program = codegen::c::compile_c_program(
        {analysis.success, analysis.toolchain.lean_version, project.name, place, target.target});
    if (!program)
        return std::unexpected(driver::codegen_failure(analysis, std::move(program.error())));
    auto assurance = codegen::assurance::build_assurance_document(analysis.success,
                                                                  analysis.toolchain, project.name);
    if (!assurance) return std::unexpected(driver::codegen_failure(analysis, {assurance.error()}));
    const codegen::GenerateRequest generate_request{
        codegen::ProgramInfo{project.name, analysis.toolchain.lean_version,
                             analysis.toolchain.lean_githash, analysis.success.bir.bir_version,
                             analysis.success.root_modules},
        program->boundary,
        program->files,
        runtime,
        options,
        extern_types,
        *assurance};

    error::Result<codegen::GeneratedFiles> generated = std::visit(
        Overloaded{
            [&](const codegen::Generator* builtin) -> error::Result<codegen::GeneratedFiles> {
                auto files = builtin->generate(generate_request);
                if (!files)
                    return std::unexpected(generator_failure(analysis, std::move(files.error())));
                return *std::move(files);
            },
            [&](const PluginChoice& plugin) {
                return run_generator_plugin(plugin.path, generate_request);
            },
        },
        choice);
    if (!generated) return std::unexpected(std::move(generated.error()));
    // Refused in every mode, before the reserved names are looked up: a key that the file
    // system would cut could otherwise pass as another name.
    VORPA_TRY(builds::check_generated_files(*generated));
    VORPA_TRY(check_reserved_files(request.language, *generated));
    (*generated)["assurance.json"] = codegen::assurance::to_json(*assurance);

    const fs::path work = work_directory(dir);
    if (context.mode != GenerateMode::Write) {
        VORPA_TRY_ASSIGN(disk, driver::digest_tree(dir));
        if (auto drift = compare_output_tree(shown, *generated, ignored, disk)) {
            drifts.push_back(*std::move(drift));
            return {};
        }
        if (context.mode == GenerateMode::Verify) {
            lines.push_back(fmt::format("verified: {} {}", request.language, shown));
            return {};
        }
        VORPA_TRY_ASSIGN(products, platform_products(runtime, *program, *sdk, work));
        VORPA_TRY(builds::publish_platform_products(dir, products));
        VORPA_TRY(remove_work_directory(dir));
        lines.push_back(fmt::format("linked: {} {} for this machine", request.language, shown));
        return {};
    }

    codegen::GeneratedFiles products;
    if (typescript) {
        VORPA_TRY_ASSIGN(linked, platform_products(runtime, *program, *sdk, work));
        products = std::move(linked);
    }
    std::vector<fs::path> inputs;
    for (const std::string& input : analysis.success.input_files)
        inputs.push_back(project.root / input);
    auto record = driver::make_build_info(key, project, analysis, inputs, {});
    if (!record) return std::unexpected(std::move(record.error()));
    VORPA_TRY(builds::publish_outputs(dir, *generated, products, *record));
    VORPA_TRY(remove_work_directory(dir));
    lines.push_back(fmt::format("generated {} into {}", request.language, shown));
    // Go finds the support module only where its module says.
    if (request.language == "go") {
        if (auto setup = codegen::go::go_module_setup_command(runtime)) {
            lines.push_back(
                fmt::format("  add the support module to the Go module that holds it: {}", *setup));
        }
    }
    return {};
}

// The Rust output: built by the driver's cached Rust build into its directory, or, under
// --verify, into a directory beside it that is compared with it and removed.
error::Result<void> rust_output(const GenerateContext& context, AnalysisCells& cells,
                                std::vector<std::string>& lines, std::vector<std::string>& drifts) {
    config::BuildSettings settings =
        config::make_build_settings(context.command.configuration.file);
    settings.rust.out_dir.reset();
    const builds::AnalysisProvider provider =
        [&](const driver::LeanProject& project) -> error::Result<const driver::Analysis*> {
        return cells.get(project, context.command.build);
    };
    const fs::path& out = *context.outputs.rust_out;
    const fs::path given = context.outputs.rust_given.value_or(out);
    driver::BuildContext target = context.command.build;
    if (context.mode == GenerateMode::Write) {
        target.output_root = out;
        VORPA_TRY_ASSIGN(built, builds::build_rust_outputs(settings, context.command.project_path,
                                                           target, provider));
        const std::string shown = driver::display(given / built.program_name);
        lines.push_back(built.up_to_date ? fmt::format("up to date: rust {}", shown)
                                         : fmt::format("generated rust into {}", shown));
        return {};
    }
    const fs::path verify =
        out.parent_path() /
        fmt::format(".vorpa-verify-{}-{}", driver::display(out.filename()), ::getpid());
    target.output_root = verify;
    std::optional<error::DriverError> pending;
    std::optional<std::string> drift;
    std::string shown;
    auto built =
        builds::build_rust_outputs(settings, context.command.project_path, target, provider);
    if (!built) {
        pending = std::move(built.error());
    } else {
        shown = driver::display(given / built->program_name);
        auto generated = driver::digest_tree(verify / built->program_name);
        auto disk = generated ? driver::digest_tree(out / built->program_name) : generated;
        if (!generated || !disk) {
            pending = std::move(!generated ? generated.error() : disk.error());
        } else {
            // The fresh build wrote only regular files.
            codegen::GeneratedFiles fresh;
            for (auto& [path, file] : *generated)
                fresh.emplace(path, std::move(file.bytes));
            drift = compare_output_tree(shown, fresh, {}, *disk);
        }
    }
    std::error_code error;
    if (fs::symlink_status(verify, error).type() != fs::file_type::not_found) {
        if (auto removed = platform::remove_tree(verify); !removed) {
            return std::unexpected(error::DriverError::io(
                fmt::format("cannot remove {}", driver::display(verify)), removed.error()));
        }
    }
    if (pending) return std::unexpected(std::move(*pending));
    if (drift) {
        drifts.push_back(*std::move(drift));
    } else {
        lines.push_back(fmt::format("verified: rust {}", shown));
    }
    return {};
}

}  // namespace

std::string shell_words(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += ' ';
        const bool plain = !word.empty() && std::ranges::all_of(word, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
        });
        if (plain) {
            out += word;
            continue;
        }
        out += '\'';
        for (const char c : word) {
            if (c == '\'') {
                out += "'\\''";
            } else {
                out += c;
            }
        }
        out += '\'';
    }
    return out;
}

error::Result<std::vector<std::string>> finish_generate(std::vector<std::string> lines,
                                                        const std::vector<std::string>& drifts,
                                                        const std::vector<std::string>& arguments) {
    if (drifts.empty()) return lines;
    // The same outputs, options and configuration, in the mode that writes them; the first
    // argument is the program as it was started.
    std::vector<std::string> rerun{"vorpa"};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const bool mode = word == "--verify" || word.starts_with("--verify=") ||
                          word == "--link" || word.starts_with("--link=");
        if (!mode) rerun.push_back(word);
    }
    return std::unexpected(error::DriverError::OutputDrift{fmt::format(
        "{}\nRun `{}` and commit what it writes.", fmt::join(drifts, "\n"), shell_words(rerun))});
}

error::Result<std::vector<std::string>> run_generate(const GenerateContext& context) {
    const config::ProjectFile& file = context.command.configuration.file;
    AnalysisCells cells(file.lean, file.assurance);
    std::vector<std::string> lines, drifts;
    // What refuses the other outputs refuses the run before the Rust output does any work.
    std::vector<GeneratorChoice> choices;
    for (const OutputRequest& request : context.outputs.outputs) {
        VORPA_TRY_ASSIGN(choice, choose_generator(request.language));
        choices.push_back(std::move(choice));
    }
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (auto checked = check_output_options(context.outputs.outputs[i], choices[i]); !checked)
            return std::unexpected(std::move(checked.error()));
    }
    std::optional<distribution::RuntimeInfo> runtime;
    if (!context.outputs.outputs.empty()) {
        VORPA_TRY_ASSIGN(resolved, distribution::resolve_runtime_distribution(context.runtime_dir));
        runtime = std::move(resolved);
    }
    if (context.outputs.rust_out && context.mode != GenerateMode::Link) {
        if (auto done = rust_output(context, cells, lines, drifts); !done)
            return std::unexpected(std::move(done.error()));
    }
    if (!runtime) return finish_generate(std::move(lines), drifts, context.arguments);
    VORPA_TRY_ASSIGN(digest, distribution::distribution_digest(runtime->distribution));
    VORPA_TRY_ASSIGN(project, driver::resolve_project(file.lean, context.command.project_path,
                                                      context.command.build));

    Run run{context, file,  *std::move(runtime), std::move(digest), std::move(project), cells,
            lines,   drifts};
    for (std::size_t i = 0; i < choices.size(); ++i) {
        VORPA_TRY(run.output(context.outputs.outputs[i], choices[i]));
    }
    return finish_generate(std::move(lines), drifts, context.arguments);
}

}  // namespace vorpa::cli

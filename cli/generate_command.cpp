/*
 * Generates, verifies or links a project's configured outputs. run_generate first chooses a
 * generator for every output: a built-in one, or a plug-in found by language. It checks the
 * built-in options, so a bad request fails before anything is built. The Rust output then goes
 * through the cached Rust build, and each other output goes through Run::output, which plans it,
 * computes its key, checks whether it is up to date, makes it, and then verifies, links or writes
 * it according to the mode. All outputs for one target share an analysis through AnalysisCells.
 * Report lines and drifts collect in two vectors, and finish_generate turns any drift into an
 * error that names the command to run in write mode.
 */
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
#include "builds/wasm_identity.h"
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
#include "driver/directory_swap.h"
#include "driver/paths.h"
#include "driver/policy.h"
#include "driver/project.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/overloaded.h"

namespace vorpa::cli {
namespace {

namespace fs = std::filesystem;

// A plug-in generator found by language, with the SHA-256 of its file, from which its label is
// built.
struct PluginChoice {
    fs::path path;
    std::string sha256;
};
using GeneratorChoice = std::variant<const codegen::Generator*, PluginChoice>;

// The label that goes into the generation key: a plug-in's is built from its path and hash, and
// every built-in generator shares one label.
std::string label_of(const GeneratorChoice& choice) {
    if (const auto* plugin = std::get_if<PluginChoice>(&choice)) {
        return plugin_generator_label(plugin->path, plugin->sha256);
    }
    return builtin_generator_label();
}

// A built-in generator takes precedence: a plug-in is looked for only when no built-in generator
// has this language, and its file is hashed here, so a missing or unreadable plug-in fails before
// any output is made.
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
    // all_of is also true for an empty list. A single error that is not a configuration mistake
    // sends the whole list, configuration errors included, to codegen_failure.
    const bool configuration = std::ranges::all_of(errors, [](const auto& error) {
        return std::holds_alternative<error::CodegenError::Configuration>(error.kind);
    });
    if (!configuration) return driver::codegen_failure(analysis, std::move(errors));
    std::vector<error::CodedItem> items;
    for (const error::CodegenError& error : errors)
        items.push_back(coded_item(error));
    return error::DriverError::Coded(std::move(items));
}

// One analysis per command and target (the host's, and wasm32-wasip1 for outputs that run as
// WebAssembly), made when an output first needs it.
class AnalysisCells {
  public:
    // Only references are kept, so the options must outlive the cells; in run_generate they come
    // from the command's project file.
    AnalysisCells(const config::LeanOptions& lean, const config::AssurancePolicy& assurance)
        : lean_(lean), assurance_(assurance) {}

    error::Result<const driver::Analysis*> get(const driver::LeanProject& project,
                                               const driver::BuildContext& context) {
        // Only the target name picks the cell: any target other than wasm32-wasip1 uses the host
        // cell.
        std::optional<driver::Analysis>& cell =
            context.target == distribution::kWasmTarget ? wasm_ : host_;
        // A cached analysis is returned without rechecking the policies, because it passed them
        // when it was made.
        if (cell) return &*cell;
        VORPA_TRY_ASSIGN(analysis, driver::analyze_project(lean_, project, context));
        // A program the policies refuse becomes no output at all.
        VORPA_TRY(driver::check_trust_settings(lean_, analysis));
        VORPA_TRY(driver::check_assurance_policy(assurance_, analysis));
        // A failed analysis or policy check leaves the cell empty, so a later output for the same
        // target tries again.
        cell = std::move(analysis);
        return &*cell;
    }

  private:
    const config::LeanOptions& lean_;
    const config::AssurancePolicy& assurance_;
    std::optional<driver::Analysis> host_;
    std::optional<driver::Analysis> wasm_;
};

// The context of an output that runs as WebAssembly: the host's, for wasm32-wasip1.
driver::BuildContext wasm_build_context(const driver::BuildContext& host) {
    // Copies the host context, output root included, and changes only the target, pointer width
    // and byte order.
    driver::BuildContext wasm = host;
    wasm.target = std::string(distribution::kWasmTarget);
    wasm.pointer_width = 32;
    wasm.endian = driver::Endian::Little;
    return wasm;
}

// The program.wasm of an output that runs as WebAssembly, linked in its work directory.
error::Result<codegen::GeneratedFiles> platform_products(const distribution::RuntimeInfo& runtime,
                                                         const codegen::c::CProgram& program,
                                                         const std::filesystem::path& sdk,
                                                         const std::filesystem::path& work) {
    // The distribution's wasm32-wasip1 runtime is located first. build_wasm then links the
    // program's C files and boundary against it with the SDK, inside the work directory.
    VORPA_TRY_ASSIGN(runtime_dir, distribution::locate_target_runtime(
                                      distribution::tool_https_client(), runtime.distribution,
                                      distribution::kWasmTarget));
    VORPA_TRY_ASSIGN(module,
                     builds::build_wasm(program.files, program.boundary, runtime_dir, sdk, work));
    // The single product, keyed by its name relative to the output.
    return codegen::GeneratedFiles{{"program.wasm", std::move(module)}};
}

// Paths that vorpa writes into every output itself, which a generator must leave alone.
constexpr std::string_view kReservedFiles[] = {"assurance.json", driver::kBuildInfoFile};

error::Result<void> check_reserved_files(std::string_view language,
                                         const codegen::GeneratedFiles& files) {
    for (const auto& [key, bytes] : files) {
        // make calls this only after builds::check_generated_files, so every key here already has
        // a relative path.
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
    // For the output /p/out, the work directory is /p/.vorpa-work-out, beside the output rather
    // than inside it.
    return dir.parent_path() / (".vorpa-work-" + driver::display(dir.filename()));
}

// Removes the scratch directory beside an output, if there is one.
error::Result<void> remove_work_directory(const fs::path& dir) {
    const fs::path work = work_directory(dir);
    std::error_code error;
    // symlink_status does not follow links, so a dangling link with this name still counts as
    // present. A status error gives a type other than not_found, so it also goes on to removal,
    // which reports the failure.
    if (fs::symlink_status(work, error).type() == fs::file_type::not_found) return {};
    if (auto removed = platform::remove_tree(work); !removed) {
        return std::unexpected(error::DriverError::io(
            fmt::format("cannot remove {}", driver::display(work)), removed.error()));
    }
    return {};
}

// Whether an output runs its program as WebAssembly; a plug-in's never does.
bool runs_as_wasm(const GeneratorChoice& choice) {
    const auto* const* builtin = std::get_if<const codegen::Generator*>(&choice);
    return builtin != nullptr && (*builtin)->runs_as_wasm();
}

// One output as the stages of its run see it.
struct OutputPlan {
    const OutputRequest& request;
    const GeneratorChoice& choice;
    // The program runs as WebAssembly, linked into program.wasm, which each machine links for
    // itself and no comparison counts.
    bool wasm;
    // The context used for the analysis and the key: the wasm32-wasip1 one when wasm is set,
    // otherwise the host's.
    driver::BuildContext target;
    // The output path as the user gave it, used in every message.
    std::string shown;
    codegen::TextMap options;
    codegen::ExternTypeMap extern_types;
    // Resolved only for a wasm output outside Verify; link and write dereference it.
    std::optional<fs::path> sdk;
};

// An output's files as its generator made them, and what they were made from.
struct MadeOutput {
    // Points into the AnalysisCells, which live until run_generate returns.
    const driver::Analysis* analysis;
    // The output directory, made absolute.
    fs::path dir;
    codegen::c::CProgram program;
    codegen::GeneratedFiles files;
};

// The files of the chosen generator for `request`.
error::Result<codegen::GeneratedFiles> run_generator(const GeneratorChoice& choice,
                                                     const driver::Analysis& analysis,
                                                     const codegen::GenerateRequest& request) {
    // A built-in generator's errors pass through generator_failure, while a plug-in's run returns
    // its own driver error.
    return std::visit(
        Overloaded{
            [&](const codegen::Generator* builtin) -> error::Result<codegen::GeneratedFiles> {
                auto files = builtin->generate(request);
                if (!files)
                    return std::unexpected(generator_failure(analysis, std::move(files.error())));
                return *std::move(files);
            },
            [&](const PluginChoice& plugin) { return run_generator_plugin(plugin.path, request); },
        },
        choice);
}

// The state shared by every non-Rust output of one command: the resolved runtime and its digest,
// the project, the shared analysis cells, and the lines and drifts that finish_generate later
// reports.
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

  private:
    error::Result<OutputPlan> plan_output(const OutputRequest& request,
                                          const GeneratorChoice& choice, bool wasm) const;
    std::string key_document(const OutputPlan& plan) const;
    error::Result<void> up_to_date(const OutputPlan& plan);
    error::Result<MadeOutput> make(const OutputPlan& plan);
    error::Result<bool> drifted(const OutputPlan& plan, const MadeOutput& made);
    error::Result<void> verify(const OutputPlan& plan, const MadeOutput& made);
    error::Result<void> link(const OutputPlan& plan, const MadeOutput& made);
    error::Result<void> write(const OutputPlan& plan, const MadeOutput& made,
                              const std::string& key);
};

error::Result<void> Run::output(const OutputRequest& request, const GeneratorChoice& choice) {
    const bool wasm = runs_as_wasm(choice);
    // Link mode only relinks program.wasm, so an output that does not run as WebAssembly is
    // skipped before any planning.
    if (context.mode == GenerateMode::Link && !wasm) return {};
    VORPA_TRY_ASSIGN(planned, plan_output(request, choice, wasm));
    // The key is computed in every mode, but only Write compares it with the output on disk and
    // records it.
    VORPA_TRY_ASSIGN(key, driver::build_key(project, planned.target, key_document(planned)));
    if (context.mode == GenerateMode::Write) {
        // Before the output is judged: a killed run may have left the previous output aside.
        driver::clear_dead_leftovers(request.dir, driver::kBuildInfoFile);
        // The sources of a TypeScript output may be current while its program.wasm, which each
        // machine links for itself, is another program's.
        if (output_is_up_to_date(request.dir, project.root, key) &&
            (!wasm || builds::output_links_its_program(request.dir))) {
            return up_to_date(planned);
        }
    }
    // Verify and Link always make the output afresh; Write gets here when the key, or the program
    // that program.wasm links, does not match.
    VORPA_TRY_ASSIGN(made, make(planned));
    if (context.mode == GenerateMode::Verify) return verify(planned, made);
    if (context.mode == GenerateMode::Link) return link(planned, made);
    return write(planned, made, key);
}

error::Result<OutputPlan> Run::plan_output(const OutputRequest& request,
                                           const GeneratorChoice& choice, bool wasm) const {
    OutputPlan plan{request,
                    choice,
                    wasm,
                    wasm ? wasm_build_context(context.command.build) : context.command.build,
                    driver::display(request.given),
                    codegen::TextMap(request.options.begin(), request.options.end()),
                    {},
                    std::nullopt};
    // Each extern type of the request is converted to the codegen form, keyed by its Lean name.
    for (const auto& [lean_name, type] : request.extern_types) {
        plan.extern_types.emplace(lean_name, codegen::ExternType{type.package, type.name});
    }
    // Verify never links, so it resolves no SDK. Link only ever sees wasm plans, so its plan.sdk
    // is always set.
    if (wasm && context.mode != GenerateMode::Verify) {
        VORPA_TRY_ASSIGN(sdk, distribution::resolve_wasi_sdk(distribution::tool_https_client(),
                                                             context.wasi_sdk));
        plan.sdk = std::move(sdk);
    }
    return plan;
}

std::string Run::key_document(const OutputPlan& plan) const {
    // The SDK path is part of the key only when it was resolved, so changing the SDK makes a wasm
    // output stale under Write.
    const std::optional<std::string> sdk_text =
        plan.sdk ? std::optional(driver::display(*plan.sdk)) : std::nullopt;
    return generation_key_document({plan.request.language, label_of(plan.choice), plan.options,
                                    plan.extern_types, runtime, distribution_digest, file.lean,
                                    file.assurance, sdk_text});
}

error::Result<void> Run::up_to_date(const OutputPlan& plan) {
    // A work directory here can only be what a killed run left.
    std::error_code error;
    // A path that cannot be made absolute skips the cleanup rather than failing an output that is
    // already current.
    const fs::path dir = fs::absolute(plan.request.dir, error);
    if (!error) VORPA_TRY(remove_work_directory(dir));
    lines.push_back(fmt::format("up to date: {} {}", plan.request.language, plan.shown));
    return {};
}

// The analysis, the C program, the assurance document and the generator's files, checked.
error::Result<MadeOutput> Run::make(const OutputPlan& plan) {
    // The analysis comes from the shared cell for the plan's target, so a second output for the
    // same target reuses it.
    VORPA_TRY_ASSIGN(analyzed, analysis.get(project, plan.target));
    const driver::Analysis& analysis = *analyzed;
    std::error_code error;
    // An empty output path is refused with invalid_argument, and so is a path that fs::absolute
    // cannot resolve.
    const fs::path dir =
        plan.request.dir.empty() ? fs::path() : fs::absolute(plan.request.dir, error);
    if (dir.empty() || error) {
        if (!error) error = std::make_error_code(std::errc::invalid_argument);
        return std::unexpected(
            error::DriverError::io(fmt::format("cannot resolve {}", plan.shown), error));
    }
    // Every later step would name the file's raw error ("Not a directory") instead.
    if (fs::exists(dir, error) && !fs::is_directory(dir, error)) {
        return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
            "the output {} is a file, not a directory: name a new or empty directory, or one "
            "that vorpa generated, as the output",
            plan.shown)});
    }
    // The output's place, relative to the project root, is passed to the C compiler.
    const std::string place = driver::relative_path(project.root, dir);
    auto program = codegen::c::compile_c_program({analysis.success, analysis.toolchain.lean_version,
                                                  project.name, place, plan.target.target});
    if (!program)
        return std::unexpected(driver::codegen_failure(analysis, std::move(program.error())));
    auto assurance = codegen::assurance::build_assurance_document(analysis.success,
                                                                  analysis.toolchain, project.name);
    if (!assurance) return std::unexpected(driver::codegen_failure(analysis, {assurance.error()}));
    // Built-in generators and plug-ins get the same request: the program information, the C
    // program's boundary and files, the runtime, the options, the extern types and the assurance
    // document.
    const codegen::GenerateRequest generate_request{
        codegen::ProgramInfo{project.name, analysis.toolchain.lean_version,
                             analysis.toolchain.lean_githash, analysis.success.bir.bir_version,
                             analysis.success.root_modules},
        program->boundary,
        program->files,
        runtime,
        plan.options,
        plan.extern_types,
        *assurance};
    VORPA_TRY_ASSIGN(files, run_generator(plan.choice, analysis, generate_request));
    // Refused in every mode, before the reserved names are looked up: a key that the file
    // system would cut could otherwise pass as another name.
    VORPA_TRY(builds::check_generated_files(files));
    VORPA_TRY(check_reserved_files(plan.request.language, files));
    // This is added after the reserved-name check, so the only assurance.json in the files is
    // vorpa's own.
    files["assurance.json"] = codegen::assurance::to_json(*assurance);
    return MadeOutput{&analysis, dir, *std::move(program), std::move(files)};
}

// Whether the output on disk differs from what was made; a difference is kept for the report.
error::Result<bool> Run::drifted(const OutputPlan& plan, const MadeOutput& made) {
    // A wasm output's program.wasm is linked on each machine, so it is left out of the comparison.
    const std::vector<std::string> ignored =
        plan.wasm ? std::vector<std::string>{"program.wasm"} : std::vector<std::string>{};
    VORPA_TRY_ASSIGN(disk, driver::digest_tree(made.dir));
    auto drift = compare_output_tree(plan.shown, made.files, ignored, disk);
    if (!drift) return false;
    drifts.push_back(*std::move(drift));
    return true;
}

error::Result<void> Run::verify(const OutputPlan& plan, const MadeOutput& made) {
    VORPA_TRY_ASSIGN(differs, drifted(plan, made));
    // A drift is already recorded in drifts, and finish_generate turns it into the run's error, so
    // this success still fails the command.
    if (differs) return {};
    // No comparison counts a program.wasm, but one linked from another program runs that one.
    if (plan.wasm) {
        // An output without an index.js is verified without this check.
        const auto index_js = made.files.find("index.js");
        if (index_js != made.files.end() &&
            builds::output_links_another_program(made.dir, index_js->second)) {
            drifts.push_back(stale_product_drift(plan.shown, "program.wasm"));
            return {};
        }
    }
    lines.push_back(fmt::format("verified: {} {}", plan.request.language, plan.shown));
    return {};
}

error::Result<void> Run::link(const OutputPlan& plan, const MadeOutput& made) {
    VORPA_TRY_ASSIGN(differs, drifted(plan, made));
    // A drifted output is not linked; the recorded drift fails the run, and its advice is to rerun
    // in write mode.
    if (differs) return {};
    VORPA_TRY_ASSIGN(products,
                     platform_products(runtime, made.program, *plan.sdk, work_directory(made.dir)));
    VORPA_TRY(builds::publish_platform_products(made.dir, products));
    // The work directory is removed only after publishing, so a failure before that leaves it for
    // a later run's up_to_date or write to remove.
    VORPA_TRY(remove_work_directory(made.dir));
    lines.push_back(
        fmt::format("linked: {} {} for this machine", plan.request.language, plan.shown));
    return {};
}

error::Result<void> Run::write(const OutputPlan& plan, const MadeOutput& made,
                               const std::string& key) {
    codegen::GeneratedFiles products;
    // Only a wasm output links a program.wasm; any other output publishes an empty set of
    // products.
    if (plan.wasm) {
        VORPA_TRY_ASSIGN(
            linked, platform_products(runtime, made.program, *plan.sdk, work_directory(made.dir)));
        products = std::move(linked);
    }
    std::vector<fs::path> inputs;
    // Each input file of the analysis, joined to the project root, goes into the build record.
    for (const std::string& input : made.analysis->success.input_files)
        inputs.push_back(project.root / input);
    VORPA_TRY_ASSIGN(record, driver::make_build_info(key, plan.request.language, project,
                                                     *made.analysis, inputs, {}));
    // The generated files, the products and the record are published into the output directory in
    // one call.
    VORPA_TRY(builds::publish_outputs(made.dir, made.files, products, record));
    VORPA_TRY(remove_work_directory(made.dir));
    lines.push_back(fmt::format("generated {} into {}", plan.request.language, plan.shown));
    // Go finds the support module only where its module says.
    if (plan.request.language == "go") {
        // The hint is added only when the runtime gives a setup command.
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
    // Cleared here; each mode below sets target.output_root instead.
    settings.rust.out_dir.reset();
    // The Rust build gets its analysis through the shared cells with the host context, so it
    // shares one analysis with the host outputs.
    const builds::AnalysisProvider provider =
        [&](const driver::LeanProject& project) -> error::Result<const driver::Analysis*> {
        return cells.get(project, context.command.build);
    };
    // Dereferenced without a check: run_generate calls this only when rust_out is set.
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
    // For /p/out in process 123, the build goes to /p/.vorpa-verify-out-123; the process id keeps
    // concurrent verifications apart.
    const fs::path verify =
        out.parent_path() /
        fmt::format(".vorpa-verify-{}-{}", driver::display(out.filename()), ::getpid());
    target.output_root = verify;
    // Errors are held here so that the verify directory is removed before any of them is returned.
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
        // The tree on disk is digested only when the fresh tree was; otherwise disk repeats the
        // fresh tree's error.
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
    // The verify directory is removed whether or not the build succeeded, and a failed removal is
    // returned ahead of the build's own error.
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

// Quotes each word for a POSIX shell. A word made only of letters, digits and _@%+=:,./- stays
// bare; any other word, including an empty one, is wrapped in single quotes, with each inner quote
// written as '\''. For example, it's becomes 'it'\''s', and an empty word becomes ''.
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

// With no drift, the result is the report lines. Otherwise the drifts, one per line, become an
// OutputDrift error that ends with the command to rerun.
error::Result<std::vector<std::string>> finish_generate(std::vector<std::string> lines,
                                                        const std::vector<std::string>& drifts,
                                                        const std::vector<std::string>& arguments) {
    if (drifts.empty()) return lines;
    // The same outputs, options and configuration, in the mode that writes them; the first
    // argument is the program as it was started.
    std::vector<std::string> rerun{"vorpa"};
    // Index 0 is replaced by vorpa, and --verify or --link in either form is dropped. For example,
    // [prog, --verify, x] becomes "vorpa x".
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const bool mode = word == "--verify" || word.starts_with("--verify=") || word == "--link" ||
                          word.starts_with("--link=");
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
    // Options are checked only after every generator is found, so a missing plug-in is reported
    // before any option mistake.
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (auto checked = check_output_options(context.outputs.outputs[i], choices[i]); !checked)
            return std::unexpected(std::move(checked.error()));
    }
    std::optional<distribution::RuntimeInfo> runtime;
    // The runtime distribution is resolved only when there are non-Rust outputs; with none, no Run
    // is made.
    if (!context.outputs.outputs.empty()) {
        VORPA_TRY_ASSIGN(resolved, distribution::resolve_runtime_distribution(context.runtime_dir));
        runtime = std::move(resolved);
    }
    // Link mode never touches the Rust output.
    if (context.outputs.rust_out && context.mode != GenerateMode::Link) {
        if (auto done = rust_output(context, cells, lines, drifts); !done)
            return std::unexpected(std::move(done.error()));
    }
    // Only the Rust output was requested, so the report ends here.
    if (!runtime) return finish_generate(std::move(lines), drifts, context.arguments);
    VORPA_TRY_ASSIGN(digest, distribution::distribution_digest(runtime->distribution));
    VORPA_TRY_ASSIGN(project, driver::resolve_project(file.lean, context.command.project_path,
                                                      context.command.build));

    // Run keeps references to cells, lines and drifts, which live in this function until the last
    // output is done.
    Run run{context, file,  *std::move(runtime), std::move(digest), std::move(project), cells,
            lines,   drifts};
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // The first failing output stops the run: outputs before it keep what they did, and the
        // drifts collected so far are dropped along with the report.
        VORPA_TRY(run.output(context.outputs.outputs[i], choices[i]));
    }
    return finish_generate(std::move(lines), drifts, context.arguments);
}

}  // namespace vorpa::cli

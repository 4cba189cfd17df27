/*
 * Turns a Lean project's analysis into Rust output, both in memory and as a cached, published
 * build. compile_rust_outputs checks the trust and assurance policies, reads the root package's
 * module sources when embedding is on, and picks the facade namespace. It then hands the work
 * either to oracle_native_build or to the Rust program compiler. build_rust_outputs resolves the
 * project and computes its build key, and returns the stored result when the published record
 * still matches. Otherwise it asks the provider for an analysis, compiles it, and publishes the
 * files with a new record that a later run compares against.
 */
#include "builds/rust_build.h"

#include "builds/oracle_native_build.h"
#include "builds/publish.h"
#include "codegen/rust/program_compiler.h"
#include "driver/build_key.h"
#include "driver/build_record.h"
#include "driver/directory_swap.h"
#include "driver/policy.h"
#include "driver/text_file.h"
#include "error/try.h"
#include "platform/fs.h"

namespace vorpa::builds {
namespace {

// The sources of the project's own modules, read from its canonical root.
error::Result<ModuleSources> read_module_sources(const driver::LeanProject& project,
                                                 const driver::Analysis& analysis) {
    ModuleSources sources;
    for (const driver::ModuleNode& node : analysis.success.module_graph) {
        // Only modules that have a source and come from the root package are read, so dependencies
        // never enter the map.
        if (!node.source ||
            !std::holds_alternative<driver::PackageOrigin::Root>(node.source->origin.kind))
            continue;
        // Each read is capped at kMaxSmallFileSize, and the first failing read ends the whole call
        // with its error.
        VORPA_TRY_ASSIGN(text, driver::read_text_file(project.root / node.source->path,
                                                      platform::kMaxSmallFileSize));
        // If two nodes share a name, the later text replaces the earlier one.
        sources.insert_or_assign(node.name, std::move(text));
    }
    return sources;
}

error::Result<std::string> facade_namespace(const config::RustOptions& options,
                                            const driver::Analysis& analysis) {
    // An explicit option wins. Otherwise the first root module's leading component is used:
    // "Foo.Bar.Baz" gives "Foo", and "Main" gives "Main", because find returns npos and substr
    // takes the whole string.
    if (options.facade_namespace) return *options.facade_namespace;
    if (analysis.success.root_modules.empty())
        return std::unexpected(error::DriverError::Protocol{"the worker reported no root modules"});
    const std::string& root = analysis.success.root_modules.front();
    return root.substr(0, root.find('.'));
}

}  // namespace

error::Result<RustOutputs> compile_rust_outputs(const Builder& builder,
                                                const driver::LeanProject& project,
                                                const driver::BuildContext& context,
                                                const driver::Analysis& analysis) {
    // Both policy checks run before any source is read or compiled, so a refused analysis yields
    // no output at all.
    VORPA_TRY(driver::check_trust_settings(builder.lean, analysis));
    VORPA_TRY(driver::check_assurance_policy(builder.assurance, analysis));
    // Stays nullopt when embedding is off, so the compiler is given no source table.
    std::optional<ModuleSources> sources;
    if (builder.rust.embed_sources) {
        VORPA_TRY_ASSIGN(read, read_module_sources(project, analysis));
        sources = std::move(read);
    }
    VORPA_TRY_ASSIGN(namespace_, facade_namespace(builder.rust, analysis));
    const config::RustOptions& rust = builder.rust;
    const ShapingOptions shaping{
        rust.type_attributes, rust.struct_attributes, rust.enum_attributes, rust.field_attributes,
        rust.extern_types,    rust.skip_debug,        rust.disable_comments};
    // Lean-oracle mode passes the same namespace, shaping options and sources to
    // oracle_native_build, which returns its own outputs.
    if (rust.mode == config::Mode::LeanOracle)
        return oracle_native_build(builder, project, context, analysis,
                                   {namespace_, shaping, sources});
    auto files = codegen::rust::compile_rust_program(
        {analysis.success, analysis.toolchain, namespace_, project.name, rust.rust_externs,
         project.project_path, shaping, sources, false, rust.rust_extern_origins});
    // A compiler failure is wrapped by codegen_failure together with the analysis it came from.
    if (!files) return std::unexpected(driver::codegen_failure(analysis, std::move(files.error())));
    // Pure-Rust output has no link directives and no platform products, so both stay empty.
    return RustOutputs{{}, *std::move(files), {}};
}

error::Result<RustBuild> build_rust_outputs(const Builder& builder,
                                            const std::filesystem::path& project_directory,
                                            const driver::BuildContext& context,
                                            const AnalysisProvider& provider) {
    VORPA_TRY_ASSIGN(project, driver::resolve_project(builder.lean, project_directory, context));
    VORPA_TRY(driver::register_program_name(project));
    // The key covers the project, the context and configuration_text, so any change to any option
    // changes it.
    VORPA_TRY_ASSIGN(key, driver::build_key(project, context, configuration_text(builder)));
    // Before the output is judged: a killed run may have left the previous output aside.
    driver::clear_dead_leftovers(project.output_dir, driver::kBuildInfoFile);
    // The stored output is reused only when a record can be read, its key equals the fresh one and
    // build_is_current accepts the files. In that case no analysis is requested and up_to_date is
    // true.
    if (const auto stored = driver::read_build_info(project.output_dir, project.root);
        stored && stored->build_key == key &&
        driver::build_is_current(project.output_dir, *stored)) {
        std::vector<std::filesystem::path> inputs(stored->input_paths.begin(),
                                                  stored->input_paths.end());
        return RustBuild{project.name, std::move(inputs), stored->link_directives, true};
    }
    // Reached only on a cache miss, which is what keeps the provider to at most one call per
    // build.
    VORPA_TRY_ASSIGN(analysis, provider(project));
    VORPA_TRY_ASSIGN(outputs, compile_rust_outputs(builder, project, context, *analysis));
    std::vector<std::filesystem::path> inputs;
    // Input files are reported relative to the project root; joining them with the root gives the
    // paths stored in the record and returned.
    for (const std::string& input : (analysis)->success.input_files)
        inputs.push_back(project.root / input);
    VORPA_TRY_ASSIGN(record, driver::make_build_info(key, "rust", project, *analysis, inputs,
                                                     outputs.link_directives));
    VORPA_TRY(
        publish_outputs(project.output_dir, outputs.files, outputs.platform_products, record));
    return RustBuild{project.name, std::move(inputs), outputs.link_directives, false};
}

}  // namespace vorpa::builds

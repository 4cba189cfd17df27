/*
 * Runs the build-script command. It reads the Cargo target from the environment, lays the
 * command-line overrides over the configured settings, runs the Rust build into the output
 * directory, and prints Cargo instructions followed by vorpa's own key=value lines. Every line is
 * checked for line breaks before any is written, so Cargo receives all of the lines or none.
 */
#include "cli/build_script_command.h"

#include <fmt/format.h>

#include "builds/pipeline.h"
#include "config/build_settings.h"
#include "driver/cargo_target.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/text.h"

namespace vorpa::cli {
namespace {

// Cargo reads one instruction per line and has no escape for a line break: a value holding
// one would end its instruction and start another, so it is refused before any line is out.
error::Result<void> check_instruction(std::string_view line) {
    // Both \n and \r are refused, while an empty value passes.
    if (line.find_first_of("\n\r") == std::string_view::npos) return {};
    return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
        "cannot tell cargo {}: it holds a line break, which would start another instruction",
        platform::quote_text(line))});
}

}  // namespace

error::Result<void> run_build_script(const CommandContext& context, const BuildScriptArgs& args,
                                     std::ostream& out) {
    VORPA_TRY_ASSIGN(target, driver::target_from_cargo_env());
    config::BuildSettings settings = config::make_build_settings(context.configuration.file);
    if (args.worker_timeout) settings.lean.worker_timeout = args.worker_timeout;
    if (args.worker_cpu_limit) settings.lean.worker_cpu_limit = args.worker_cpu_limit;
    // A mapping of the build script's is Builder::rust_extern's, wherever vorpa.toml had one.
    for (const auto& [name, path] : args.rust_externs) {
        settings.rust.rust_externs.insert_or_assign(name, path);
        settings.rust.rust_extern_origins.erase(name);
    }

    std::error_code error;
    // An absolute root keeps the printed output-dir independent of the working directory vorpa ran
    // in.
    const std::filesystem::path output_root = std::filesystem::absolute(args.out_dir, error);
    if (error) {
        return std::unexpected(error::DriverError::io(
            fmt::format("cannot resolve {}", driver::display(args.out_dir)), error));
    }
    // The build works on a copy, so the shared context keeps its own output root and target.
    driver::BuildContext build = context.build;
    build.output_root = output_root;
    build.target = target.triple;
    build.pointer_width = target.pointer_width;
    build.endian = target.endian;

    // The root is checked before the build, so an unusable output path fails at once instead of
    // after a full build.
    VORPA_TRY(check_instruction(driver::display(output_root)));

    VORPA_TRY_ASSIGN(built,
                     builds::build_rust_on_pipeline_thread(settings, context.project_path, build));
    std::vector<std::string> lines = built.link_directives;
    // An unset emit-rerun-if-changed counts as true.
    if (settings.rust.emit_rerun_if_changed.value_or(true)) {
        for (const std::filesystem::path& input : built.input_paths)
            lines.push_back("cargo::rerun-if-changed=" + driver::display(input));
    }
    lines.push_back("vorpa::program-name=" + built.program_name);
    lines.push_back("vorpa::output-dir=" + driver::display(output_root / built.program_name));
    lines.push_back(std::string("vorpa::up-to-date=") + (built.up_to_date ? "true" : "false"));
    // Every line, including link directives and input paths, is checked first; a single line with
    // a break fails the command with nothing written.
    for (const std::string& line : lines) {
        if (auto checked = check_instruction(line); !checked) return checked;
    }
    for (const std::string& line : lines)
        out << line << "\n";
    return {};
}

}  // namespace vorpa::cli

/*
 * Builds the LeanOracle native library and the Rust crate that binds it. oracle_native_build first
 * refuses cross builds and MSVC targets. It then asks Lake to write and report the C files of
 * native_modules, and compiles those files and the shim with leanc into numbered objects. llvm-ar
 * packs the objects into one archive, whose bytes become a generated product.
 * oracle_link_directives turns leanc's linker flags into Cargo lines. Every child process goes
 * through run_labelled_command, so the first failure stops the build and carries that command's
 * label.
 */
#include "builds/oracle_native_build.h"

#include <set>

#include <fmt/format.h>

#include "builds/oracle_shim.h"
#include "codegen/rust/program_compiler.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace vorpa::builds {
namespace {

namespace fs = std::filesystem;

// The modules whose C code Lake writes: those of the program that have a source outside
// Lean's own toolchain, in the order of the module graph.
std::vector<std::string> native_modules(const driver::Analysis& analysis) {
    // Holds views of the module names, so membership tests copy nothing; the views point into
    // `analysis`, which outlives this call.
    std::set<std::string_view> program_modules;
    for (const bir::Module& module : analysis.success.bir.modules)
        program_modules.insert(module.name);
    std::vector<std::string> modules;
    for (const driver::ModuleNode& node : analysis.success.module_graph) {
        // Skips graph nodes that are not program modules, nodes with no source, and toolchain
        // modules. The graph's order is kept, and the same list later drives the Lake targets and
        // the count check on Lake's reported files.
        if (!program_modules.contains(node.name) || !node.source ||
            std::holds_alternative<driver::PackageOrigin::Toolchain>(node.source->origin.kind))
            continue;
        modules.push_back(node.name);
    }
    return modules;
}

// Splits at line feeds (a carriage return before one belongs to the break), trims white
// space and drops empty lines.
std::vector<std::string> nonempty_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        // For "a\r\n\n b" the loop gives "a", then skips the empty middle line, then gives "b"
        // from the last segment, which has no line feed.
        const std::size_t end = text.find('\n');
        const std::string_view line = platform::trim_white_space(text.substr(0, end));
        if (!line.empty()) lines.emplace_back(line);
        // A last segment without a line feed is taken before stopping; a trailing line feed
        // instead leaves `text` empty and ends the loop.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The tokens between runs of white space.
std::vector<std::string> white_space_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string token;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        bool valid = true;
        // decode_utf8 moves `pos` past one code point. Bytes that are not valid UTF-8 never count
        // as white space, so they are copied raw into the current token.
        const char32_t c = platform::decode_utf8(text, pos, valid);
        if (valid && platform::is_white_space(c)) {
            if (!token.empty()) tokens.push_back(std::move(token));
            // Clears the moved-from token so the next token starts from a known empty string.
            token.clear();
        } else {
            token.append(text.substr(start, pos - start));
        }
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

// For a project named "my-app" this gives "vorpa_oracle_my_app". The same name is used for the
// archive file and the Cargo link-lib line, so the two stay in step.
std::string library_name(std::string_view program_name) {
    std::string name = fmt::format("vorpa_oracle_{}", program_name);
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

}  // namespace

fs::path toolchain_tool_path(const fs::path& toolchain_directory, std::string_view name) {
    return toolchain_directory / "bin" / name;
}

error::Result<std::string> run_labelled_command(const platform::Command& command,
                                                std::string_view label) {
    // A child that cannot start is an Io error; a nonzero status is returned with the standard
    // output followed by the standard error.
    const auto ran = platform::run(command);
    if (!ran)
        return std::unexpected(
            error::DriverError::io(fmt::format("cannot run {}", label), ran.error()));
    std::string out = platform::utf8_lossy(ran->out);
    if (!ran->status.success()) {
        return std::unexpected(error::DriverError::CommandFailed{
            std::string(label), ran->status.text(), out + platform::utf8_lossy(ran->err)});
    }
    return out;
}

error::Result<std::vector<std::string>> oracle_link_directives(const fs::path& leanc,
                                                               const fs::path& toolchain_directory,
                                                               const fs::path& native_directory,
                                                               std::string_view library_name) {
    platform::Command command(leanc);
    command.arg("--print-ldflags");
    VORPA_TRY_ASSIGN(flags, run_labelled_command(command, "leanc --print-ldflags"));
    // The first three lines come before any of leanc's flags. They add the native directory to the
    // search path, link the archive statically without bundling it, and pass the toolchain's lib
    // directory to the linker.
    std::vector<std::string> directives{
        "cargo::rustc-link-search=native=" + driver::display(native_directory),
        fmt::format("cargo::rustc-link-lib=static:-bundle={}", library_name),
        "cargo::rustc-link-arg=-L" + driver::display(toolchain_directory / "lib"),
    };
    const std::vector<std::string> tokens = white_space_tokens(flags);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // A bare -L takes the next token as its directory, so the flags "-L dir -lfoo" give the
        // lines -Ldir and -lfoo.
        if (token == "-L") {
            if (i + 1 == tokens.size()) {
                return std::unexpected(
                    error::DriverError::Environment{"`leanc --print-ldflags` ends with -L"});
            }
            directives.push_back("cargo::rustc-link-arg=-L" + tokens[++i]);
        } else if (platform::character_count(token) == 1) {
            continue;
        } else if (token.starts_with("-L") || token.starts_with("-l") ||
                   (platform::character_count(token) >= 4 && token.starts_with("-Wl,"))) {
            directives.push_back("cargo::rustc-link-arg=" + token);
        }
    }
    return directives;
}

error::Result<RustOutputs> oracle_native_build(const Builder& builder,
                                               const driver::LeanProject& project,
                                               const driver::BuildContext& context,
                                               const driver::Analysis& analysis,
                                               const OracleCompilerInputs& inputs) {
    // Both checks run before any child process starts, so a refused configuration leaves the work
    // directory untouched.
    if (context.host != context.target) {
        return std::unexpected(error::DriverError::Environment{fmt::format(
            "LeanOracle mode runs Lean's native code and cannot cross-compile (host {}, target "
            "{})",
            context.host, context.target)});
    }
    if (context.target.find("msvc") != std::string::npos) {
        return std::unexpected(error::DriverError::Environment{
            "LeanOracle mode links Lean's native runtime, which is built for the GNU ABI on "
            "Windows; use a `*-windows-gnu` target"});
    }
    const std::vector<std::string> modules = native_modules(analysis);
    std::vector<std::string> targets;
    for (const std::string& module : modules)
        targets.push_back(fmt::format("+{}:c", module));

    platform::Command build(project.toolchain.lake);
    build.arg("build").args(targets).current_dir(project.root);
    VORPA_TRY(run_labelled_command(build, "lake build (C code)"));
    platform::Command query(project.toolchain.lake);
    query.args({"query", "--text"}).args(targets).current_dir(project.root);
    VORPA_TRY_ASSIGN(queried, run_labelled_command(query, "lake query (C code)"));
    const std::vector<std::string> c_files = nonempty_lines(queried);
    // The objects are named only by position, so a count mismatch is refused rather than guessed
    // at.
    if (c_files.size() != modules.size()) {
        return std::unexpected(error::DriverError::Environment{fmt::format(
            "lake reported {} C files for {} modules", c_files.size(), modules.size())});
    }

    const fs::path objects = project.work_dir / "oracle-objects";
    std::error_code error;
    // Removes anything already at the objects path, including a link, so objects from an earlier
    // build are never packed. Removal runs only when the status lookup itself succeeds.
    if (fs::symlink_status(objects, error).type() != fs::file_type::not_found && !error) {
        if (auto removed = platform::remove_tree(objects); !removed)
            return std::unexpected(
                error::DriverError::io("cannot clear oracle objects", removed.error()));
    }
    if (fs::create_directories(objects, error); error)
        return std::unexpected(error::DriverError::io("cannot create oracle objects", error));
    const fs::path shim = objects / "vorpa_oracle_shim.c";
    if (auto written = platform::write_file(shim, kOracleShimSource); !written)
        return std::unexpected(
            error::DriverError::io("cannot write the oracle shim", written.error()));

    const fs::path& toolchain = project.toolchain.directory;
    const fs::path leanc = toolchain_tool_path(toolchain, "leanc");
    // The shim is compiled last: with three C files the module objects are m0.o to m2.o and the
    // shim is m3.o.
    std::vector<fs::path> sources(c_files.begin(), c_files.end());
    sources.push_back(shim);
    std::vector<std::string> object_paths;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const fs::path object = objects / fmt::format("m{}.o", i);
        platform::Command compile(leanc);
        compile.args({"-c", "-O3", "-DNDEBUG", sources[i].string(), "-o", object.string()});
        VORPA_TRY(
            run_labelled_command(compile, fmt::format("leanc -c {}", driver::display(sources[i]))));
        object_paths.push_back(object.string());
    }

    const std::string library = library_name(project.name);
    const fs::path archive = objects / fmt::format("lib{}.a", library);
    platform::Command pack(toolchain_tool_path(toolchain, "llvm-ar"));
    // "rcs" creates the archive, inserts the objects and writes an index. The directory was
    // cleared above, so the archive holds only this build's objects.
    pack.args({"rcs", archive.string()}).args(object_paths);
    VORPA_TRY(run_labelled_command(pack, "llvm-ar"));
    // The archive is read into memory because it is returned as the product
    // "native/lib{library}.a". The link-search line names output_dir / "native", which matches
    // that relative path.
    auto bytes = platform::read_file(archive);
    if (!bytes)
        return std::unexpected(
            error::DriverError::io("cannot read the oracle archive", bytes.error()));

    VORPA_TRY_ASSIGN(directives, oracle_link_directives(leanc, toolchain,
                                                        project.output_dir / "native", library));

    auto files = codegen::rust::compile_rust_program(
        {analysis.success, analysis.toolchain, inputs.facade_namespace, project.name,
         builder.rust.rust_externs, project.project_path, inputs.shaping, inputs.module_sources,
         true, builder.rust.rust_extern_origins});
    // Codegen errors are reported through the analysis, so they can refer to its declarations.
    if (!files) return std::unexpected(driver::codegen_failure(analysis, std::move(files.error())));
    codegen::GeneratedFiles products;
    products[fmt::format("native/lib{}.a", library)] = *std::move(bytes);
    return RustOutputs{std::move(directives), *std::move(files), std::move(products)};
}

}  // namespace vorpa::builds

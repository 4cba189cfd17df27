/*
 * Builds a WebAssembly reactor module from generated C files. build_wasm writes the files into a
 * freshly cleared wasm-src directory under the work directory and links them with the runtime
 * archive through the SDK's clang. The link arguments come from wasm_link_arguments, which relies
 * on wasm_export_names to choose the symbols that stay visible. After the link, build_wasm reads
 * program.wasm back and stamps it with the program's identity. Each call overwrites both wasm-src
 * and program.wasm in the work directory.
 */
#include "builds/wasm_build.h"

#include <fmt/format.h>

#include "builds/wasm_identity.h"
#include "codegen/core/program_identity.h"
#include "distribution/wasi_sdk.h"
#include "driver/paths.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vorpa::builds {
namespace {

// Defined by the runtime library for wasm32-wasip1 (runtime/wire/wasi/wasm_exports.cpp), then
// vorpa.h's boundary functions that vorpa-ts calls.
constexpr std::string_view kRuntimeExports[] = {
    "vorpa_wasm_alloc",         "vorpa_wasm_free",     "vorpa_wasm_buffer_new",
    "vorpa_wasm_buffer_delete", "vorpa_wasm_use_host", "vorpa_buffer_alloc",
    "vorpa_buffer_free",        "vorpa_handle_clone",  "vorpa_handle_release",
    "vorpa_closure_call",       "vorpa_async_resume",  "vorpa_async_cancel",
    "vorpa_async_outstanding",
};

// The linker's default stack is 64 KiB, placed above the module's data, into which a deeper
// stack would write unnoticed: Lean code gets the runtime's 8 MiB, below the data, so that
// running out of it traps.
constexpr std::string_view kStackOptions[] = {"-Wl,--stack-first", "-Wl,-z,stack-size=8388608"};

}  // namespace

// Boundary symbols come first, in boundary order, followed by the thirteen runtime names. For
// example, two functions and no run_main give 2 + 3 + 13 = 18 exports.
std::vector<std::string> wasm_export_names(const codegen::Boundary& boundary) {
    std::vector<std::string> names;
    for (const codegen::Function& function : boundary.functions)
        names.push_back(function.symbol);
    names.push_back(boundary.types_symbol);
    names.push_back(boundary.set_host_extern);
    names.push_back(boundary.initialize);
    if (boundary.run_main) names.push_back(*boundary.run_main);
    for (const std::string_view name : kRuntimeExports)
        names.emplace_back(name);
    return names;
}

std::vector<std::string> wasm_link_arguments(const std::filesystem::path& sdk,
                                             const std::filesystem::path& source_dir,
                                             const std::vector<std::filesystem::path>& sources,
                                             const std::filesystem::path& runtime_library,
                                             const std::filesystem::path& output,
                                             const codegen::Boundary& boundary) {
    // --no-entry tells the linker there is no entry function to require; the host calls the
    // exported symbols instead.
    std::vector<std::string> args{"--target=wasm32-wasip1",
                                  "--sysroot=" + (sdk / "share" / "wasi-sysroot").string(),
                                  "-O2",
                                  "-std=c11",
                                  "-mexec-model=reactor",
                                  "-Wl,--no-entry"};
    for (const std::string_view option : kStackOptions)
        args.emplace_back(option);
    // The program's headers are found through this include directory, not passed as sources.
    args.push_back("-I");
    args.push_back((source_dir / "program").string());
    for (const std::filesystem::path& source : sources)
        args.push_back(source.string());
    // The runtime archive follows the sources so that the linker resolves their references from
    // it.
    args.push_back(runtime_library.string());
    args.push_back("-o");
    args.push_back(output.string());
    // Each name is exported explicitly; without a reference from an entry point, the linker would
    // not keep the symbol visible otherwise.
    for (const std::string& name : wasm_export_names(boundary))
        args.push_back("-Wl,--export=" + name);
    return args;
}

error::Result<std::string> build_wasm(const codegen::GeneratedFiles& program_files,
                                      const codegen::Boundary& boundary,
                                      const std::filesystem::path& runtime_dir,
                                      const std::filesystem::path& sdk,
                                      const std::filesystem::path& work_dir) {
    const std::filesystem::path source_dir = work_dir / "wasm-src";
    std::error_code error;
    // symlink_status means a symlink at wasm-src is removed itself rather than followed. Clearing
    // the directory means no file from an earlier program can sit beside the new ones.
    if (std::filesystem::symlink_status(source_dir, error).type() !=
        std::filesystem::file_type::not_found) {
        if (auto removed = platform::remove_tree(source_dir); !removed) {
            return std::unexpected(error::DriverError::io(
                fmt::format("cannot clear {}", driver::display(source_dir)), removed.error()));
        }
    }
    std::vector<std::filesystem::path> sources;
    // Every file is written, but only the ".c" files become sources, in the map's iteration order.
    for (const auto& [relative, contents] : program_files) {
        const std::filesystem::path destination = source_dir / relative;
        std::filesystem::create_directories(destination.parent_path(), error);
        // The message names source_dir, not the subdirectory that could not be created.
        if (error) {
            return std::unexpected(error::DriverError::io(
                fmt::format("cannot create {}", driver::display(source_dir)), error));
        }
        if (auto written = platform::write_file(destination, contents); !written) {
            return std::unexpected(error::DriverError::io(
                fmt::format("cannot write {}", driver::display(destination)), written.error()));
        }
        if (relative.ends_with(".c")) sources.push_back(destination);
    }
    const std::filesystem::path runtime_library = runtime_dir / "lib" / "libvorpa.a";
    // A failed status query also counts as "not a file". The check comes after the sources are
    // written, so a bad runtime_dir still leaves wasm-src filled.
    if (!std::filesystem::is_regular_file(runtime_library, error)) {
        return std::unexpected(error::DriverError::RuntimeUnavailable{
            fmt::format("{} is not a wasm32-wasip1 vorpa runtime (no lib/libvorpa.a)",
                        driver::display(runtime_dir))});
    }
    const std::filesystem::path output = work_dir / "program.wasm";
    const std::filesystem::path clang = distribution::wasi_sdk_clang(sdk);
    platform::Command command(clang);
    command.args(wasm_link_arguments(sdk, source_dir, sources, runtime_library, output, boundary));
    const auto ran = platform::run(command);
    // Failing to start clang is an I/O error, while a non-zero exit is reported at the next step.
    if (!ran) {
        return std::unexpected(error::DriverError::io(
            fmt::format("cannot run {}", driver::display(clang)), ran.error()));
    }
    // The command's stdout and stderr are joined, converted lossily to UTF-8, and returned with
    // the exit status.
    if (!ran->status.success()) {
        return std::unexpected(error::DriverError::CommandFailed{
            "clang --target=wasm32-wasip1", ran->status.text(),
            platform::utf8_lossy(ran->out) + platform::utf8_lossy(ran->err)});
    }
    auto bytes = platform::read_file(output);
    if (!bytes) {
        return std::unexpected(error::DriverError::io(
            fmt::format("cannot read {}", driver::display(output)), bytes.error()));
    }
    // The identity is derived from program_files, not from the linked bytes, so the same generated
    // files carry the same identity.
    return with_program_identity(*std::move(bytes), codegen::program_identity(program_files));
}

}  // namespace vorpa::builds

// vorpa-dist: makes the runtime distributions that `vorpa generate --runtime-dir` reads.
#include <CLI/CLI.hpp>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "distribution/local_distribution.h"
#include "driver/paths.h"
#include "platform/command_line_usage.h"
#include "vorpa/build_constants.h"

namespace {

namespace fs = std::filesystem;

// Finds the installed contents from the running executable and copies them into dir. It returns 0
// on success and 1 on any failure, with the message on stderr.
int make_local(const fs::path& dir) {
    std::error_code error;
    // /proc/self/exe resolves to the real executable, so running it through a symlink still finds
    // the contents beside the real binary; this relies on Linux procfs.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << vorpa::error::DriverError::io("cannot locate vorpa-dist itself", error).text()
                  << '\n';
        return 1;
    }
    const auto written = vorpa::distribution::write_local_distribution(
        vorpa::distribution::distribution_contents(executable), dir);
    if (!written) {
        std::cerr << written.error().text() << '\n';
        return 1;
    }
    std::cout << "made a local distribution of vorpa " << vorpa::kVersion << " in "
              << vorpa::driver::display(dir) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With SIGPIPE ignored, writing to a closed pipe fails as an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app{"Make distributions of the vorpa runtime", "vorpa-dist"};
    app.set_version_flag("-V,--version", "vorpa-dist " + std::string(vorpa::kVersion));
    // Exactly one subcommand is required, and "local" is the only one defined.
    app.require_subcommand(1);
    std::string dir;
    CLI::App* local = app.add_subcommand(
        "local",
        "Write a local distribution of this vorpa's runtime into DIR, for `vorpa generate "
        "--runtime-dir DIR`");
    local->add_option("DIR", dir, "The directory to write (replaced when it holds a distribution)")
        ->required();
    // With no arguments the help goes to stderr with status 2, as for a usage error.
    if (argc <= 1) {
        std::cerr << app.help();
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports help and version as a ParseError with exit code 0.
        if (e.get_exit_code() == 0) return app.exit(e, std::cout, std::cerr);  // help, version
        // An argument no command defines is the better thing to name than what is then
        // missing.
        const CLI::App& command = local->parsed() ? *local : app;
        // remaining(true) also collects arguments left over inside subcommands, so a stray
        // argument after "local" is found.
        const std::vector<std::string> rest = app.remaining(true);
        std::cerr << vorpa::platform::usage_error_text(
            command, rest.empty()
                         ? vorpa::platform::usage_message(e)
                         : vorpa::platform::unexpected_argument_message(command, rest.front()));
        return 2;
    }
    return make_local(dir);
}

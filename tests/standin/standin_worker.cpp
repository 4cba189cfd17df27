// Test stand-in for the Lean worker (tests only): the stand-in `lake build` of the worker's
// project installs this program where Lake puts the worker executable, so that the tool's
// worker cache has something to build, hash and run. It is never a Lean worker.
//
// Like the stand-in toolchain it logs every run to VORPA_STANDIN_LOG and fails when its name
// is in VORPA_STANDIN_FAIL; otherwise it ends with status 0 without writing a response.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// Appends the record of this run in the log format of the stand-in toolchain.
void log_run(const std::string& name, int argc, char** argv) {
    const char* log = std::getenv("VORPA_STANDIN_LOG");
    if (log == nullptr || *log == '\0') return;
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
        variables.emplace_back(*entry);
    std::ranges::sort(variables);
    std::ostringstream record;
    record << "program: " << name << "\n";
    record << "cwd: " << std::filesystem::current_path().string() << "\n";
    for (int i = 1; i < argc; ++i)
        record << "arg: " << argv[i] << "\n";
    for (const std::string& variable : variables)
        record << "env: " << variable << "\n";
    record << "end\n";
    std::ofstream(log, std::ios::app | std::ios::binary) << record.str();
}

bool failing_on_request(const std::string& name) {
    const char* failing = std::getenv("VORPA_STANDIN_FAIL");
    if (failing == nullptr) return false;
    std::istringstream names(failing);
    std::string listed;
    while (names >> listed) {
        if (listed == name) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = std::filesystem::path(argc > 0 ? argv[0] : "").filename().string();
    log_run(name, argc, argv);
    if (failing_on_request(name)) {
        std::cerr << "stand-in " << name << ": failing on request\n";
        return 1;
    }
    if (argc != 3) {
        std::cerr << "usage: " << name << " REQUEST_FRAME RESPONSE_FRAME\n";
        return 2;
    }
    return 0;
}

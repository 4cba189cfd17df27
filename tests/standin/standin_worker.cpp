// Test stand-in for the Lean worker (tests only): the stand-in `lake build` of the worker's
// project installs this program where Lake puts the worker executable, so that the tool's
// worker cache has something to build, hash and run. It is never a Lean worker.
//
// Like the stand-in toolchain it logs every run to VORPA_STANDIN_LOG and fails when its name
// is in VORPA_STANDIN_FAIL. Otherwise it carries out the space-separated actions of
// VORPA_STANDIN_WORKER_ACTIONS in order, and then ends with status 0:
//
//   respond:FILE    writes the CBOR payload in FILE as its response frame (kind 2, protocol
//                   version 4), through a ".partial" file and a rename, as the worker does
//   request:FILE    copies the request frame it was given to FILE
//   env:FILE        writes its environment to FILE, NAME=VALUE entries sorted, each ended by
//                   a NUL byte
//   out:TEXT        writes TEXT and a line feed to standard output
//   err:TEXT        writes TEXT and a line feed to standard error
//   grandchild:FILE starts a process that sleeps for 600 s holding the worker's standard
//                   output and error, and writes that process's id to FILE
//   sleep:SECONDS   sleeps
//   spin            uses CPU time until it is stopped
//   crash           ends by abort()
//   exit:N          ends with status N
//
// A hermetic run hides the variable from the worker; it then reads the actions from the
// file standin-worker-actions in HOME, which a hermetic environment keeps.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) {
        std::cerr << "stand-in worker: cannot write " << path << "\n";
        std::exit(3);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "stand-in worker: cannot read " << path << "\n";
        std::exit(3);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void append_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The frame the worker writes around its response payload.
std::string response_frame(const std::string& payload) {
    std::string frame = "VRPF";
    frame += static_cast<char>(2);
    append_le(frame, 4, 4);
    append_le(frame, payload.size(), 8);
    return frame + payload;
}

std::string actions() {
    if (const char* listed = std::getenv("VORPA_STANDIN_WORKER_ACTIONS")) return listed;
    const char* home = std::getenv("HOME");
    if (home == nullptr) return "";
    std::ifstream in(std::filesystem::path(home) / "standin-worker-actions");
    std::string listed;
    std::getline(in, listed);
    return listed;
}

// Carries out one action; returns the status to end with, or -1 to go on.
int act(const std::string& action, const std::string& request, const std::string& response) {
    const std::size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : action.substr(colon + 1);
    if (verb == "respond") {
        write_file(response + ".partial", response_frame(read_file(argument)));
        std::filesystem::rename(response + ".partial", response);
    } else if (verb == "request") {
        write_file(argument, read_file(request));
    } else if (verb == "env") {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry)
            variables.emplace_back(*entry);
        std::ranges::sort(variables);
        std::string text;
        for (const std::string& variable : variables)
            text += variable + '\0';
        write_file(argument, text);
    } else if (verb == "out") {
        std::cout << argument << std::endl;
    } else if (verb == "err") {
        std::cerr << argument << std::endl;
    } else if (verb == "grandchild") {
        const pid_t sleeper = ::fork();
        if (sleeper == 0) {
            ::sleep(600);
            ::_exit(0);
        }
        write_file(argument + ".partial", std::to_string(sleeper));
        std::filesystem::rename(argument + ".partial", argument);
    } else if (verb == "sleep") {
        ::sleep(static_cast<unsigned>(std::stoul(argument)));
    } else if (verb == "spin") {
        volatile std::uint64_t n = 0;
        while (true)
            n = n + 1;
    } else if (verb == "crash") {
        std::abort();
    } else if (verb == "exit") {
        return std::stoi(argument);
    } else {
        std::cerr << "stand-in worker: unknown action " << action << "\n";
        return 2;
    }
    return -1;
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
    std::istringstream listed(actions());
    for (std::string action; listed >> action;) {
        if (const int status = act(action, argv[1], argv[2]); status >= 0) return status;
    }
    return 0;
}

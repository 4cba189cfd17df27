#include "tests/standin/standin_toolchain.h"

#include <fstream>
#include <sstream>

namespace vorpa::test {

StandinEnvironment::StandinEnvironment() {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(elan_home());
    env_.set("HOME", home().string())
        .set("ELAN_HOME", elan_home().string())
        .set("VORPA_CACHE_DIR", (root() / "cache").string())
        .set("XDG_CACHE_HOME", (root() / "xdg-cache").string())
        .set("VORPA_STANDIN_LOG", log_path().string())
        .set("PATH", (source_dir() / "bin").string() + ":/usr/bin:/bin")
        .set("VORPA_STANDIN_WORKER", worker_program().string())
        .unset("LOCALAPPDATA")
        .unset("VORPA_STANDIN_FAIL")
        .unset("VORPA_STANDIN_LEAN_VERSION_LINE")
        .unset("VORPA_STANDIN_LAKE_EDIT")
        .unset("VORPA_STANDIN_LAKE_SLEEP")
        .unset("VORPA_STANDIN_LAKE_SPANS")
        .unset("VORPA_STANDIN_LAKE_ENV")
        .unset("VORPA_STANDIN_WORKER_ACTIONS");
}

std::filesystem::path StandinEnvironment::source_dir() {
    return VORPA_STANDIN_DIR;
}

std::filesystem::path StandinEnvironment::worker_program() {
    return VORPA_STANDIN_WORKER;
}

std::filesystem::path StandinEnvironment::toolchain_dir() const {
    // The folder name elan uses for the pin kStandinPin.
    return elan_home() / "toolchains" / "leanprover--lean4---v4.34.1";
}

// copy_options has no overwrite flag, so a second call fails on files that already exist.
void StandinEnvironment::install_toolchain() const {
    std::filesystem::create_directories(toolchain_dir().parent_path());
    // Links are followed: the copy holds files, which tests may touch without changing the
    // source tree.
    std::filesystem::copy(source_dir() / "elan-home" / "toolchains" / "leanprover--lean4---v4.34.1",
                          toolchain_dir(), std::filesystem::copy_options::recursive);
}

std::string StandinEnvironment::log() const {
    std::ifstream in(log_path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Matching "NAME=" rather than NAME keeps PATH from matching an entry for PATHEXT; the first match
// wins.
std::optional<std::string> StandinRun::env_value(std::string_view name) const {
    const std::string prefix = std::string(name) + "=";
    for (const std::string& entry : env) {
        if (entry.starts_with(prefix)) return entry.substr(prefix.size());
    }
    return std::nullopt;
}

// Each record is a set of prefixed lines closed by "end"; 9 and 5 are the prefix lengths. Unknown
// lines are skipped, and a last record without "end" is dropped.
std::vector<StandinRun> StandinEnvironment::runs() const {
    std::vector<StandinRun> runs;
    std::istringstream lines(log());
    std::string line;
    StandinRun run;
    while (std::getline(lines, line)) {
        if (line == "end") {
            runs.push_back(std::move(run));
            run = {};
        } else if (line.starts_with("program: ")) {
            run.program = line.substr(9);
        } else if (line.starts_with("cwd: ")) {
            run.cwd = line.substr(5);
        } else if (line.starts_with("arg: ")) {
            run.args.push_back(line.substr(5));
        } else if (line.starts_with("env: ")) {
            run.env.push_back(line.substr(5));
        }
    }
    return runs;
}

}  // namespace vorpa::test

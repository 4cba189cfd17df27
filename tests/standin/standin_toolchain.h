#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/helpers/scoped_env.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::test {

// What the stand-in toolchain of tests/standin reports about itself.
inline constexpr std::string_view kStandinPin = "leanprover/lean4:v4.34.1";
inline constexpr std::string_view kStandinLeanCommit = "0123456789abcdef0123456789abcdef01234567";

// One run of a stand-in program as its log records it.
struct StandinRun {
    std::string program;
    std::string cwd;
    std::vector<std::string> args;
    std::vector<std::string> env;  // NAME=VALUE, sorted

    // The value of a variable in the run's environment, or nothing when it was not set.
    std::optional<std::string> env_value(std::string_view name) const;
};

// One test's private world for the stand-in toolchain: a temporary directory (canonical, so
// its paths compare with what the tool resolves) holding the user's home, elan's home (empty
// until `install_toolchain`) and the cache, with HOME, ELAN_HOME, VORPA_CACHE_DIR,
// XDG_CACHE_HOME and VORPA_STANDIN_LOG pointing there, the stand-in `elan` first on PATH and
// VORPA_STANDIN_WORKER naming the stand-in worker.
// Everything is restored and removed when it is dropped.
class StandinEnvironment {
  public:
    StandinEnvironment();

    // Copies the stand-in toolchain into elan's home, as `elan toolchain install` would.
    void install_toolchain() const;

    // The folder tests/standin of the source tree.
    static std::filesystem::path source_dir();
    // The stand-in worker program, which the stand-in `lake build` of the worker's project
    // installs (VORPA_STANDIN_WORKER points to it).
    static std::filesystem::path worker_program();

    const std::filesystem::path& root() const { return temp_.path(); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path elan_home() const { return root() / "elan"; }
    std::filesystem::path toolchain_dir() const;
    std::filesystem::path log_path() const { return root() / "standin.log"; }
    // Everything the stand-in programs logged so far; empty when none ran.
    std::string log() const;
    // The runs of the log, in the order they happened.
    std::vector<StandinRun> runs() const;

    ScopedEnv& env() { return env_; }

  private:
    TempDirectory temp_;
    ScopedEnv env_;
};

}  // namespace vorpa::test

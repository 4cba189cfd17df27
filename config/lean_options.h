#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorpa::config {

// The `[lean]` table: which modules make the program, what it exports, its trust rules, and
// how the Lean worker runs. Fields in declaration order, which is also the order of the
// unknown-key message and of the JSON form.
struct LeanOptions {
    std::vector<std::string> root_modules;
    std::vector<std::string> exports;
    std::vector<std::string> export_modules;
    std::vector<std::string> assurance_modules;
    std::optional<std::string> name;
    bool deny_sorry = true;
    bool deny_axioms = false;
    bool deny_unsafe = false;
    bool hermetic_worker_cache = false;
    bool hermetic = false;
    std::optional<std::uint64_t> worker_timeout;       // seconds
    std::optional<std::uint64_t> worker_cpu_limit;     // seconds
    std::optional<std::uint64_t> worker_memory_limit;  // bytes
    bool install_toolchain = false;
    std::optional<std::filesystem::path> toolchain_dir;
    std::map<std::string, std::string> lean_options;
    std::uint32_t max_errors = 0;  // 0: report every diagnostic

    bool operator==(const LeanOptions&) const = default;
};

}  // namespace vorpa::config

/*
 * Builds the environment for lake env or the worker process, and collects lake env output into a
 * list of pairs.
 */
#include "driver/worker_environment.h"
#include "error/try.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace vorpa::driver {

void worker_environment(platform::Command& command, bool hermetic) {
    if (!hermetic) {
        remove_lean_environment(command);
        return;
    }
    std::vector<std::pair<std::string, std::string>> kept;
    for (const std::string_view name : kHermeticKeptVariables) {
        const std::string key(name);
        // Values are read from the tool's own environment; unset variables are left out rather
        // than passed empty.
        if (const char* value = std::getenv(key.c_str())) kept.emplace_back(key, value);
    }
    command.env_clear();
    for (auto& [name, value] : kept) {
        command.env(std::move(name), std::move(value));
    }
}

error::Result<std::vector<LakeEnvPair>> collect_lake_env(std::string_view output) {
    std::vector<LakeEnvPair> pairs;
    LakeEnvPairs lines = lake_env_pairs(output);
    while (true) {
        // The first error from the line iterator is returned at once, and the pairs gathered so
        // far are dropped.
        VORPA_TRY_ASSIGN(next, lines.next());
        if (!next) return pairs;
        pairs.push_back(std::move(*next));
    }
}

}  // namespace vorpa::driver

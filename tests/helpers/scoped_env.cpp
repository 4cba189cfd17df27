/*
 * ScopedEnv records each variable's prior value, or its absence, before set or unset changes it,
 * and its destructor replays those records backwards.
 */
#include "tests/helpers/scoped_env.h"

#include <cstdlib>

namespace vorpa::test {

ScopedEnv::~ScopedEnv() {
    // Going backwards matters when one name is changed twice: its first record, holding the value
    // from before the test, is applied last and wins.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

void ScopedEnv::remember(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
    return *this;
}

}  // namespace vorpa::test

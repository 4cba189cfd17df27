/*
 * Checks a generator name and, when it breaks the rule, returns an InvalidConfiguration error
 * quoting the name and the rule.
 */
#include "config/generator_name.h"

#include <fmt/format.h>

namespace vorpa::config {

error::Result<void> check_generator_name(std::string_view name) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // An empty name fails here, and the loop keeps valid false once any character falls outside
    // a-z, 0-9 and '-'; "go-2" passes, while "2go" and "Go" fail.
    bool valid = !name.empty() && lower(name.front());
    for (char c : name) {
        valid = valid && (lower(c) || digit(c) || c == '-');
    }
    if (valid) return {};
    return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
        "`{}` cannot name a generator: use lowercase letters, digits and `-`, starting with a "
        "letter",
        name)});
}

}  // namespace vorpa::config

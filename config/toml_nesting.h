#pragma once

// The TOML parser nests one level of its stack per table it opens, and it limits the depth of
// arrays and inline tables but not the parts of a dotted key or a table header: a long
// enough key overflows the stack. This scan runs before the parser and refuses any input
// whose tables, arrays and key parts nest deeper than the limit, counted together.

#include <cstddef>
#include <optional>
#include <string_view>

#include "config/toml_reading.h"

namespace vorpa::config::toml_reading {

// Far above any real configuration, far below what the parser's stack holds.
inline constexpr std::size_t kMaxNesting = 128;

// The error at the first place where the nesting passes `limit`, if there is one. Only
// the structure is looked at (keys, brackets, braces, strings and comments); whatever else
// is wrong is left to the parser.
std::optional<ReadingError> check_nesting(std::string_view source, std::size_t limit = kMaxNesting);

}  // namespace vorpa::config::toml_reading

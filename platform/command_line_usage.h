#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Error;
}  // namespace CLI

namespace vorpa::platform {

// Usage errors as the tool's programs print them over the command-line parser: one line
// "error: {message}", the usage of the command concerned, and where its help is.

// The text of a usage error about `command`.
std::string usage_error_text(const CLI::App& command, std::string_view message);

// The message of the parser's own usage error, its first word in lower case unless it is a
// name (`DECLARATION is required`, `--verify excludes --link`).
std::string usage_message(const CLI::Error& error);

// The message for an argument that `command` does not define: it names the argument and,
// when a known option (for an argument that starts with "-", compared without its "=VALUE")
// or subcommand word is one or two edits away, suggests the closest. The known options are
// those of `command`, those of its parents that it passes options on to (their global
// options), and `more_options`, which the parser does not see.
std::string unexpected_argument_message(const CLI::App& command, std::string_view argument,
                                        const std::vector<std::string>& more_options = {});

// "; did you mean `{}`?" with the candidate closest to `given`, when it is at most two edits
// away (a character inserted, removed or replaced, or two neighbours swapped) and shorter
// than the edits are many; the first of equally close ones. Empty when none is that close.
std::string suggestion(std::string_view given, const std::vector<std::string>& candidates);

}  // namespace vorpa::platform

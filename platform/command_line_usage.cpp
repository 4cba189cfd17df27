/*
 * Builds the text of command-line usage errors for programs parsed with CLI11: an "error:" line,
 * the usage line of the command with its parents' names in front, and a pointer to --help. For an
 * unexpected argument it gathers the names that were possible there and appends a suggestion of
 * the closest by optimal string alignment distance. For an option those are the option names of
 * the command and of each parent it falls through to, plus caller-supplied extras; for a bare word
 * they are the subcommand names.
 */
#include "platform/command_line_usage.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>

namespace vorpa::platform {
namespace {

// The largest distance a suggestion may have; suggestion starts its best distance one above it.
constexpr std::size_t kMostEdits = 2;

// The optimal string alignment distance: insertions, removals, replacements and swaps of
// neighbouring characters, each one edit.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // d[i][j] holds the distance between the first i characters of a and the first j of b, so the
    // answer ends up in the last cell.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + replace});
            // The swap step: for "ab" against "ba", d[2][2] is 2 by replacements but d[0][0] + 1 =
            // 1 here.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The usage line of a command, named by the words that lead to it ("vorpa runtime fetch").
std::string usage_of(const CLI::App& command) {
    std::string name = command.get_name();
    for (const CLI::App* parent = command.get_parent(); parent != nullptr;
         parent = parent->get_parent()) {
        // Prepending each parent's name walking upward puts the root's name first.
        name = parent->get_name() + " " + name;
    }
    return CLI::Formatter().make_usage(&command, name);
}

void add_option_names(const CLI::App& command, bool with_version, std::vector<std::string>& names) {
    for (const CLI::Option* option : command.get_options()) {
        // Only the root answers --version; elsewhere it is an argument like any other.
        if (!with_version && option == command.get_version_ptr()) continue;
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            names.push_back("-" + name);
    }
}

}  // namespace

std::string usage_error_text(const CLI::App& command, std::string_view message) {
    return "error: " + std::string(message) + "\n" + usage_of(command) +
           "Run with --help for more information.\n";
}

std::string usage_message(const CLI::Error& error) {
    std::string message = error.what();
    // Only a capital followed by a lower-case letter is lowered, so "Could not…" becomes "could
    // not…" while "DECLARATION" keeps its case.
    if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
        std::islower(static_cast<unsigned char>(message[1]))) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    return message;
}

std::string unexpected_argument_message(const CLI::App& command, std::string_view argument,
                                        const std::vector<std::string>& more_options) {
    std::vector<std::string> known;
    std::string_view compared = argument;
    if (argument.starts_with("-")) {
        // "--verbos=2" is compared as "--verbos".
        compared = argument.substr(0, argument.find('='));
        const CLI::App* level = &command;
        add_option_names(*level, level->get_parent() == nullptr, known);
        // Climbs only while the current level passes unmatched options to its parent; parents
        // never offer --version.
        while (level->get_fallthrough() && level->get_parent() != nullptr) {
            level = level->get_parent();
            add_option_names(*level, false, known);
        }
        known.insert(known.end(), more_options.begin(), more_options.end());
    } else {
        for (const CLI::App* sub : command.get_subcommands({}))
            known.push_back(sub->get_name());
    }
    return "unexpected argument `" + std::string(argument) + "`" + suggestion(compared, known);
}

std::string suggestion(std::string_view given, const std::vector<std::string>& candidates) {
    const std::string* best = nullptr;
    std::size_t best_distance = kMostEdits + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = edit_distance(given, candidate);
        // Two edits turn any two-letter word into any other: no suggestion then.
        if (distance < best_distance && distance < candidate.size()) {
            best = &candidate;
            best_distance = distance;
        }
    }
    return best == nullptr ? std::string() : "; did you mean `" + *best + "`?";
}

}  // namespace vorpa::platform

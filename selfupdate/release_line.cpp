/*
 * Checks and splits the release line baked into the build. release_line_defect demands four
 * space-separated fields and no repeated root key, split_release_line maps those fields onto
 * ReleaseLine, and baked_release_line stops the program on a defective line.
 */
#include "selfupdate/release_line.h"

#include <set>

#include <fmt/format.h>

#include "platform/panic.h"

namespace vorpa::selfupdate {
namespace {

// Empty pieces are kept: "a  b" yields "a", "", "b", and an empty text yields one empty piece.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    while (true) {
        const std::size_t at = text.find(separator);
        pieces.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

std::optional<std::string> release_line_defect(std::string_view line) {
    const auto pieces = split(line, ' ');
    if (pieces.size() != 4) {
        return fmt::format("this vorpa's baked release line has {} parts, not 4: {}", pieces.size(),
                           line);
    }
    // One signer must never count as two roots.
    const auto keys = split(pieces[3], ',');
    std::set<std::string> distinct;
    for (const auto& key : keys) {
        if (!distinct.insert(key).second) {
            return fmt::format("this vorpa's baked release line names the root key {} twice: {}",
                               key, line);
        }
    }
    return std::nullopt;
}

ReleaseLine split_release_line(std::string_view line) {
    // Expects a line that release_line_defect accepts, since it reads pieces[0] through pieces[3].
    auto pieces = split(line, ' ');
    // ReleaseLine declares environment last, so the third field, pieces[2], is passed last.
    return ReleaseLine{std::move(pieces[0]), std::move(pieces[1]), split(pieces[3], ','),
                       std::move(pieces[2])};
}

std::optional<ReleaseLine> baked_release_line() {
    const std::string_view line = baked_release_line_text();
    if (line.empty()) return std::nullopt;
    // A defective line ends the program through panic rather than yielding nothing.
    if (auto defect = release_line_defect(line)) vorpa::panic(*defect);
    return split_release_line(line);
}

std::string_view release_platform() {
    return "linux-x86_64";
}

}  // namespace vorpa::selfupdate

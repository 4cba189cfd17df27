/*
 * Checks version texts against PEP 440 and npm's SemVer, and derives a package version from
 * generated contents. Both patterns are compiled once as function-local statics on first use.
 * `content_version` hashes the runtime version, a support text and every generated file, and turns
 * the digest into SemVer build metadata.
 */
#include "codegen/core/package_versions.h"

#include <charconv>
#include <cstdint>
#include <regex>
#include <string>

#include "platform/digest.h"

namespace vorpa::codegen {
namespace {

// packaging's VERSION_PATTERN, matched whole and without regard to case.
const std::regex& pep440_pattern() {
    static const std::regex pattern(
        "v?"
        "(?:[0-9]+!)?"                                                // epoch
        "[0-9]+(?:\\.[0-9]+)*"                                        // release
        "(?:[-_.]?(?:alpha|a|beta|b|preview|pre|c|rc)[-_.]?[0-9]*)?"  // pre-release
        "(?:-[0-9]+|[-_.]?(?:post|rev|r)[-_.]?[0-9]*)?"               // post-release
        "(?:[-_.]?dev[-_.]?[0-9]*)?"                                  // development release
        "(?:\\+[a-z0-9]+(?:[-_.][a-z0-9]+)*)?",                       // local version
        std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    return pattern;
}

// SemVer 2.0.0 as node-semver reads it when not loose; the three numbers are checked apart.
const std::regex& semver_pattern() {
    static const std::regex pattern(
        "v?([0-9]+)\\.([0-9]+)\\.([0-9]+)"
        "(?:-(?:0|[1-9][0-9]*|[0-9]*[a-zA-Z-][0-9a-zA-Z-]*)"
        "(?:\\.(?:0|[1-9][0-9]*|[0-9]*[a-zA-Z-][0-9a-zA-Z-]*))*)?"
        "(?:\\+[0-9a-zA-Z-]+(?:\\.[0-9a-zA-Z-]+)*)?",
        std::regex::ECMAScript | std::regex::optimize);
    return pattern;
}

constexpr std::size_t kMaxNpmVersionBytes = 256;
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// A number of "major.minor.patch": no leading zero, and within JavaScript's exact integers.
bool is_npm_number(const std::string& digits) {
    // "01" is refused, while "0" is accepted.
    if (digits.size() > 1 && digits.front() == '0') return false;
    std::uint64_t value = 0;
    // from_chars rejects numbers beyond 64 bits. Anything above 2^53−1 (9007199254740991) is
    // refused as well.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() &&
           value <= kMaxSafeInteger;
}

}  // namespace

bool is_pep440_version(std::string_view text) {
    // regex_match needs the whole text to match; with icase, "V1.0RC1" is accepted.
    return std::regex_match(text.begin(), text.end(), pep440_pattern());
}

bool is_npm_version(std::string_view text) {
    // Overlong text is refused before the regex runs.
    if (text.size() > kMaxNpmVersionBytes) return false;
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(text.begin(), text.end(), match, semver_pattern())) return false;
    for (std::size_t i = 1; i <= 3; ++i) {
        // Groups 1 to 3 are major, minor and patch, which the regex lets through with leading
        // zeros.
        if (!is_npm_number(match[i].str())) return false;
    }
    return true;
}

std::string content_version(const GenerateRequest& request, std::string_view support,
                            const GeneratedFiles& sources) {
    platform::FramedDigest digest("package contents");
    digest.field(request.runtime.version).field(support);
    // Program files are fed before the sources, each as a path field then a text field. The result
    // changes with the runtime version, the support text, or any path or text.
    for (const GeneratedFiles* files : {&request.program_files, &sources}) {
        for (const auto& [path, text] : *files)
            digest.field(path).field(text);
    }
    // The first 12 hex digits become build metadata, as in "0.1.0+" followed by 12 hex digits.
    // Both the npm pattern and the PEP 440 local-version pattern accept this form.
    return "0.1.0+" + digest.finish_hex().substr(0, 12);
}

}  // namespace vorpa::codegen

#include "platform/path_clash.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <unordered_map>

#include "platform/text.h"

namespace vorpa::platform {

namespace {

// The canonical decomposition of valid UTF-8, or nothing when ICU fails.
std::optional<std::string> decomposed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString normal =
        nfd->normalize(icu::UnicodeString::fromUTF8(
                           icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                       status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

}  // namespace

std::string folded_file_name(std::string_view name) {
    if (!is_utf8(name)) return std::string(name);
    const auto first = decomposed(name);
    if (!first) return std::string(name);
    // Simple folding, one character for one, as file systems fold: "ß" stays, and a ligature
    // stays a name of its own. Folding can leave a composed character, hence the second
    // decomposition (Unicode's canonical caseless match).
    std::string folded;
    folded.reserve(first->size());
    for (std::size_t pos = 0; pos < first->size();) {
        bool valid = true;
        const char32_t c = decode_utf8(*first, pos, valid);
        append_utf8(folded, static_cast<char32_t>(
                                u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
    }
    return decomposed(folded).value_or(std::move(folded));
}

std::optional<PathClash> find_path_clash(std::span<const std::string> paths) {
    std::unordered_map<std::string, std::size_t> files;
    // Each directory that a path needs, to the first path that needs it.
    std::unordered_map<std::string, std::size_t> directories;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // "/" is neither decomposed nor folded, so the folded path splits where the path does.
        const std::string folded = folded_file_name(paths[i]);
        if (const auto file = files.find(folded); file != files.end())
            return PathClash{file->second, i, PathClash::Kind::SameFile};
        if (const auto directory = directories.find(folded); directory != directories.end())
            return PathClash{i, directory->second, PathClash::Kind::FileAsDirectory};
        for (std::size_t slash = folded.find('/'); slash != std::string::npos;
             slash = folded.find('/', slash + 1)) {
            const std::string directory = folded.substr(0, slash);
            if (const auto file = files.find(directory); file != files.end())
                return PathClash{file->second, i, PathClash::Kind::FileAsDirectory};
            directories.emplace(directory, i);
        }
        files.emplace(folded, i);
    }
    return std::nullopt;
}

}  // namespace vorpa::platform

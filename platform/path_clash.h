#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpa::platform {

// Names as a file system that ignores letter case and Unicode normalisation compares them
// (macOS's do both by default, Windows' letter case): canonically decomposed, case-folded and
// decomposed again, so that two names with one form name one file there. Text that is not UTF-8 is
// kept as it is, byte for byte.
std::string folded_file_name(std::string_view name);

// Two of a list of relative, "/"-separated paths that cannot both be files on such a file
// system, by their places in the list.
struct PathClash {
    enum class Kind {
        // The same path once folded; `file` comes first in the list.
        SameFile,
        // `file` is where `other` needs a directory of that (folded) name.
        FileAsDirectory,
    };
    std::size_t file;
    std::size_t other;
    Kind kind;
};

// The first clash in list order, or nothing when every path can be a file of its own.
std::optional<PathClash> find_path_clash(std::span<const std::string> paths);

}  // namespace vorpa::platform

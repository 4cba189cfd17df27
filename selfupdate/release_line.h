#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpa::selfupdate {

// Where this build's releases come from and the root keys that vouch for them.
struct ReleaseLine {
    std::string base_url;
    std::string channel;
    // A root's position here is its identity when the roots that signed are counted.
    std::vector<std::string> root_keys;
    std::string environment;
};

// The release line compiled into the executable ("BASE_URL CHANNEL ENVIRONMENT K1,K2,K3"),
// empty in a build configured without one. Defined by the library that
// cmake/release_line.cmake generates; every executable that links vorpa_selfupdate links
// exactly one.
std::string_view baked_release_line_text();

// The compiled-in line, read anew at every call; nothing when the build has none. A line
// that is not four fields or repeats a root key is a defect of the build: the program stops.
std::optional<ReleaseLine> baked_release_line();

// The same reading of any line text: the stop's message on a malformed one.
std::optional<std::string> release_line_defect(std::string_view line);
ReleaseLine split_release_line(std::string_view line);

// The platform key of this build: the entry of a release that it installs from.
std::string_view release_platform();

}  // namespace vorpa::selfupdate

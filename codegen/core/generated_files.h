#pragma once

#include <map>
#include <string>

namespace vorpa::codegen {

// The files a generator produced: contents by "/"-separated relative path, walked in
// ascending byte order of the path. Writing a path again replaces its contents.
using GeneratedFiles = std::map<std::string, std::string>;

}  // namespace vorpa::codegen

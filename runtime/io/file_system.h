#pragma once

// The file-system primitives that take a path: metadata, directories, links, renames and
// temporary files. A path is a String whose bytes may not hold a NUL; failures name the path.

#include <cerrno>
#include <string>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// The bytes of a path String (borrowed) as a C string, or null when they hold a NUL.
const char* path_without_nul(vorpa_obj path);

// The failure result of a path operation that failed with `system_errno`, naming `path`
// (borrowed).
vorpa_obj path_error_result(int system_errno, vorpa_obj path);

// IO.FS.Metadata of `path` (borrowed); `follow_links` off describes a symbolic link itself.
vorpa_obj file_metadata(vorpa_obj path, bool follow_links);

// The template of temporary names: TMPDIR when set and not empty, else /tmp, then
// "/tmp.XXXXXXXX".
std::string temp_template();

// The template with its last six characters replaced by random letters and digits.
std::string random_temp_name(const std::string& template_text);

// The creation loops: 0 and the new name (and for a file its open descriptor, read and write),
// or the errno that stopped them; EEXIST once every attempt met an existing entry.
int create_temp_file(const std::string& template_text, std::string& name, int& fd);
int create_temp_dir(const std::string& template_text, std::string& name);

}  // namespace vorpa::runtime

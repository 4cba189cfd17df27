#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The identity of the program a program.wasm was linked from (program_identity.h), carried in
// a custom section of the module: the TypeScript package's index.js passes the identity of its
// own program to the support package, which refuses a module of another one, and generate
// takes a TypeScript output whose program.wasm names another program as not up to date.
namespace vorpa::builds {

// The name of the custom section that holds the identity.
inline constexpr std::string_view kIdentitySection = "vorpa.program";

// `module` with the section appended.
std::string with_program_identity(std::string module, std::string_view identity);

// The identity that a module's section holds; nothing for bytes that are no module or hold no
// such section.
std::optional<std::string> linked_program_identity(std::string_view module);

// Whether `module` is the program that the package's `index_js` loads: index.js holds the
// module's identity as a string literal.
bool index_js_loads(std::string_view index_js, std::string_view module);

// Whether the program.wasm of a TypeScript output is the program that the output's index.js
// loads; false when either is missing or unreadable.
bool output_links_its_program(const std::filesystem::path& output_dir);

// Whether a TypeScript output holds a program.wasm of another program than `index_js` loads
// (one that cannot be read counts as another); false when it holds none.
bool output_links_another_program(const std::filesystem::path& output_dir,
                                  std::string_view index_js);

}  // namespace vorpa::builds

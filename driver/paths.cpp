#include "driver/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace vorpa::driver {
namespace {

// A variable that is set and not empty.
const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The components of a path: "/" for the root, then its names; repeated separators collapse,
// and "." survives only at the start of a relative path.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    if (path.starts_with('/')) parts.emplace_back("/");
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        if (!name.empty() && (name != "." || (parts.empty() && start == 0))) {
            parts.push_back(name);
        }
        start = end + 1;
    }
    return parts;
}

// Paths below the cache root reach children that run in other directories (the worker runs
// in the project root), so a relative root is made absolute once, where it is read.
error::Result<std::filesystem::path> against_current_directory(const std::filesystem::path& root) {
    if (root.is_absolute()) return root;
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) {
        return std::unexpected(
            error::DriverError::io("cannot determine the current directory", error));
    }
    return root.empty() ? current : current / root;
}

}  // namespace

error::Result<std::filesystem::path> cache_root() {
    if (const char* configured = std::getenv("VORPA_CACHE_DIR")) {
        return against_current_directory(configured);
    }
    if (const char* local_app_data = std::getenv("LOCALAPPDATA")) {
        return against_current_directory(std::filesystem::path(local_app_data) / "vorpa");
    }
    // XDG asks to ignore a relative XDG_CACHE_HOME.
    if (const char* xdg = non_empty_env("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / "vorpa";
    }
    if (const char* home = non_empty_env("HOME")) {
        return against_current_directory(std::filesystem::path(home) / ".cache" / "vorpa");
    }
    return std::unexpected(error::DriverError::Environment{
        "cannot determine vorpa's cache directory; set VORPA_CACHE_DIR (or use a hermetic "
        "worker cache)"});
}

std::expected<std::filesystem::path, std::error_code> canonicalize(
    const std::filesystem::path& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) return std::unexpected(std::error_code(errno, std::system_category()));
    return std::filesystem::path(resolved.get());
}

std::string relative_path(const std::filesystem::path& base, const std::filesystem::path& target) {
    const std::vector<std::string_view> from = components(base.native());
    const std::vector<std::string_view> to = components(target.native());
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    std::string out;
    const auto append = [&](std::string_view part) {
        if (!out.empty()) out += '/';
        out += part;
    };
    for (std::size_t i = common; i < from.size(); ++i)
        append("..");
    for (std::size_t i = common; i < to.size(); ++i)
        append(platform::utf8_lossy(to[i]));
    return out;
}

bool has_control_character(std::string_view path) {
    return std::ranges::any_of(
        path, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string display(const std::filesystem::path& path) {
    return platform::utf8_lossy(path.native());
}

}  // namespace vorpa::driver

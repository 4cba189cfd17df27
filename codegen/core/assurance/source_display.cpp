/*
 * Turns a declaration's source record into the path text shown to users. source_display_path
 * chooses a form from the kind of package origin, and source_display_location adds the start line
 * and column when a range is known.
 */
#include "codegen/core/assurance/source_display.h"

#include <fmt/format.h>

#include "platform/overloaded.h"

namespace vorpa::codegen::assurance {

namespace {

// "{root}/{text}", or the text alone under an empty root.
std::string under_root(std::string_view root, std::string_view text) {
    return root.empty() ? std::string(text) : fmt::format("{}/{}", root, text);
}

}  // namespace

std::string source_display_path(const driver::SourceLocation& location, std::string_view root) {
    using driver::PackageOrigin;
    return std::visit(
        Overloaded{
            [&](const PackageOrigin::Root&) { return under_root(root, location.path); },
            [&](const PackageOrigin::Path& dependency) {
                std::string base = under_root(root, dependency.dir);
                // An empty root and an empty dependency directory give the path alone.
                if (base.empty()) return location.path;
                // Trailing slashes are trimmed so that "deps/x/" and "A.lean" join as
                // "deps/x/A.lean". A base of slashes only becomes empty, which gives "/A.lean".
                const auto kept = base.find_last_not_of('/');
                base.erase(kept == std::string::npos ? 0 : kept + 1);
                return fmt::format("{}/{}", base, location.path);
            },
            [&](const PackageOrigin::Git&) {
                // Remote packages are shown by package name and never under the root.
                return fmt::format("<package:{}>/{}", location.package, location.path);
            },
            [&](const PackageOrigin::Toolchain&) {
                return fmt::format("<lean>/{}", location.path);
            },
        },
        location.origin.kind);
}

std::optional<std::string> source_display_location(const std::optional<driver::DeclSource>& source,
                                                   std::string_view root) {
    if (!source) return std::nullopt;
    std::string path = source_display_path(source->location, root);
    if (!source->range) return path;
    return fmt::format("{}:{}:{}", path, source->range->start.line, source->range->start.column);
}

}  // namespace vorpa::codegen::assurance

/*
 * Builds a table of declaration sources, keyed by name, from the worker's source metadata, and
 * formats one entry of it as location text. source_table fills the table once, and
 * declaration_source_text only reads it.
 */
#include "codegen/core/declaration_sources.h"

#include <fmt/format.h>

#include "codegen/core/assurance/source_display.h"

namespace vorpa::codegen {

SourceTable source_table(const driver::Success& success, std::string_view display_root) {
    SourceTable sources;
    for (const driver::SourceEntry& entry : success.source_metadata) {
        std::optional<error::Position> start;
        if (entry.source.range) start = entry.source.range->start;
        // Assigning through operator[] means a later entry with the same name replaces an earlier
        // one.
        sources[entry.name] = {assurance::source_display_path(entry.source.location, display_root),
                               start};
    }
    return sources;
}

std::optional<std::string> declaration_source_text(const SourceTable& sources,
                                                   std::string_view name) {
    const auto found = sources.find(name);
    if (found == sources.end()) return std::nullopt;
    const SourceLocationText& source = found->second;
    if (!source.start) return source.path;
    return fmt::format("{}:{}:{}", source.path, source.start->line, source.start->column);
}

}  // namespace vorpa::codegen

/*
 * Builds the records for the sources and manifest metadata files from a successful analysis.
 * sources_metadata turns each source entry into a name, a path shown against the project root and
 * an optional span. manifest_metadata copies the toolchain, Bridge IR and generator versions,
 * lists the modules, counts the declarations and joins each export to the Rust path that the
 * facade placement gave its Lean name.
 */
#include "codegen/rust/output_metadata.h"

#include <algorithm>
#include <unordered_map>

#include "codegen/core/assurance/source_display.h"
#include "codegen/rust/program_compiler.h"
#include "vorpa/build_constants.h"

namespace vorpa::codegen::rust {

std::vector<assurance::SourceInfo> sources_metadata(const driver::Success& success,
                                                    std::string_view project_root) {
    std::vector<assurance::SourceInfo> records;
    for (const driver::SourceEntry& entry : success.source_metadata) {
        assurance::SourceInfo record{
            entry.name,
            assurance::source_display_path(entry.source.location, project_root),
            {},
            {}};
        // Without a range, start and end keep the empty values given by the braces above.
        if (entry.source.range) {
            record.start = entry.source.range->start;
            record.end = entry.source.range->end;
        }
        records.push_back(std::move(record));
    }
    return records;
}

assurance::OutputManifest manifest_metadata(const driver::Success& success,
                                            const driver::WorkerToolchain& toolchain,
                                            std::span<const NameMapping> placements,
                                            std::string_view project_root) {
    // Keys and values view strings owned by `placements`, which must stay alive for this call;
    // when two mappings share a Lean name, the later one wins.
    std::unordered_map<std::string_view, std::string_view> paths;
    for (const NameMapping& mapping : placements)
        paths.insert_or_assign(mapping.lean_name, mapping.rust_path);
    assurance::OutputManifest manifest;
    manifest.lean_version = toolchain.lean_version;
    manifest.lean_githash = toolchain.lean_githash;
    manifest.bir_version = success.bir.bir_version;
    manifest.generator_version = std::string(kVersion);
    manifest.runtime_abi = kRuntimeAbiVersion;
    for (const bir::Module& module : success.bir.modules)
        manifest.modules.push_back(module.name);
    manifest.declarations = success.bir.declarations.size();
    for (const driver::Export& e : success.interface.exports) {
        const auto path = paths.find(e.name);
        // An export with no placement still gets a record, with an empty Rust path.
        manifest.exports.push_back(
            {e.name, e.module, path == paths.end() ? "" : std::string(path->second), e.lean_type,
             assurance::source_display_location(e.source, project_root)});
    }
    // The sort is stable, so exports that share a Lean name keep the interface's order.
    std::stable_sort(manifest.exports.begin(), manifest.exports.end(),
                     [](const auto& a, const auto& b) { return a.lean_name < b.lean_name; });
    return manifest;
}

}  // namespace vorpa::codegen::rust

#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codegen/core/assurance/document.h"
#include "codegen/core/source_writer.h"
#include "codegen/rust/facade_placement.h"
#include "driver/records/response.h"

// The module `__meta` of a generated crate: the Lean release that compiled the program, one
// `::vorpa::DeclarationInfo` per export (sorted by Lean name for lookup by bisection), the
// assurance document as text and as static records, and optionally the Lean sources.
namespace vorpa::codegen::rust {

using ModuleSources = std::map<std::string, std::string>;

struct MetaInput {
    const driver::Success& success;
    const driver::WorkerToolchain& toolchain;
    std::string_view project_root;
    std::span<const NameMapping> placements;
    const assurance::AssuranceDocument& document;
    const std::optional<ModuleSources>& embedded_sources;
};

void write_meta_module(SourceWriter& writer, const MetaInput& input);

// "(@& obj, u32) -> obj": a declaration's compiled parameter and result types.
std::string compiled_signature(const bir::Declaration& declaration);

}  // namespace vorpa::codegen::rust

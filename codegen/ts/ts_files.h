#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/block_writer.h"
#include "codegen/core/generate_request.h"
#include "codegen/ts/ts_model.h"

// The two source files of a TypeScript package: index.js, the ECMAScript module that loads
// program.wasm and calls it through the support package vorpa-ts (imported as L), and
// index.d.ts, its declarations. Both are written as blocks (block_writer.h). A Lean name in
// a doc comment or a template literal goes in as given: its line breaks stand there as they
// are, so it is written where it stands rather than taken by the hole of an enclosing block.
namespace vorpa::codegen::ts {

// Two blanks per level of JavaScript and TypeScript.
inline constexpr std::string_view kTsUnit = "  ";

// Appends a block of JavaScript or TypeScript to `out` at depth zero.
inline void emit_ts(std::string& out, std::string_view block, Holes holes = {}) {
    BlockWriter(out, kTsUnit).emit(block, holes);
}

// A block's JavaScript or TypeScript at depth zero, for a hole alone on its line.
inline std::string ts_block(std::string_view block, Holes holes = {}) {
    return block_text(block, holes, kTsUnit);
}

// What the writers read, all borrowed from the generator's run.
struct TsWriterContext {
    const GenerateRequest& request;
    const TsModel& model;
    const TsExternTypes& extern_types;
    const TsImportAliases& aliases;
};

// The lines both files open with: the generated-file comment, the support package's import
// and one import per extern package.
void write_ts_header(const TsWriterContext& context, std::string& out);

std::string write_index_js(const TsWriterContext& context);
std::string write_index_dts(const TsWriterContext& context);

// The statement of an async dispatcher that asks the handler for operation `position` of the
// async facility and pairs the answer's descriptor with the handler's answer.
std::string ts_async_case(const TsWriterContext& context, const AsyncFacility& facility,
                          const TsAsyncFacility& named, std::size_t position);

// The object expression that decodes one value of a constructor: its `kind` (when `tag` is
// given) and its fields.
std::string ts_operation_value(const TsModel& model, const wire::Ctor& ctor,
                               const TsConstructor& named, const std::optional<std::string>& tag);

}  // namespace vorpa::codegen::ts

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/source_writer.h"
#include "codegen/ts/ts_model.h"

// The two source files of a TypeScript package: index.js, the ECMAScript module that loads
// program.wasm and calls it through the support package vorpa-ts (imported as L), and
// index.d.ts, its declarations. Both are written line by line at indent level 0, with two
// blanks per JavaScript level inside the texts.
namespace vorpa::codegen::ts {

// What the writers read, all borrowed from the generator's run.
struct TsWriterContext {
    const GenerateRequest& request;
    const TsModel& model;
    const TsExternTypes& extern_types;
    const TsImportAliases& aliases;
};

// The lines both files open with: the generated-file comment, the support package's import
// and one import per extern package.
void write_ts_header(const TsWriterContext& context, SourceWriter& w);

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

#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "codegen/core/source_writer.h"
#include "driver/records/response.h"
#include "error/codegen_error.h"

// Mode LeanOracle: the crate runs the native code that Lean's compiler made of the project,
// over Lean's C runtime. `__vrp` binds the exports' and the entry's native functions by link
// name and runs the root modules' initializers once; `__oracle` declares the C shims of the
// native build and the few Lean runtime functions the crate calls, and implements
// ::vorpa::Backend over them, so that the facade works unchanged. Both writers start and end
// at the writer's level; an error is internal and leaves the writer's text unfinished.
namespace vorpa::codegen::rust {

// The content of `pub mod __vrp`, in place of the export wrappers and `__initialize` of the
// program compiled to Rust.
std::expected<void, error::CodegenError> write_oracle_program(SourceWriter& writer,
                                                              const driver::Success& success);

// The content of `pub mod __oracle`, after the extern adapters.
std::expected<void, error::CodegenError> write_oracle_module(SourceWriter& writer,
                                                             const driver::Success& success);

// The call of a bound definition `callee` on `argument`. A definition that takes its argument
// owned (`owned` holds the callee with true) is called after an increment, so the caller's
// reference survives; a callee absent from `owned` is a broken invariant.
std::string oracle_call_text(const std::map<std::string, bool, std::less<>>& owned,
                             std::string_view callee, std::string_view argument);

}  // namespace vorpa::codegen::rust

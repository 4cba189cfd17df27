#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "bir/program.h"
#include "codegen/core/declaration_sources.h"
#include "codegen/core/externs.h"

// What the module code and the program initialiser of one Rust program compilation share.
namespace vorpa::codegen::rust {

struct RustProgramContext {
    std::unordered_map<std::string_view, const bir::Declaration*> declarations;  // by name
    const ExternResolution& externs;  // by extern declaration name
    SourceTable sources;
    // For each declaration that a `value` initializer sets, its initializing function.
    std::unordered_map<std::string_view, std::string_view> initializers;
};

// The context of a program, its externs resolved and its sources shown as given.
RustProgramContext rust_program_context(const bir::Program& program,
                                        const ExternResolution& externs, SourceTable sources);

}  // namespace vorpa::codegen::rust

#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bir/program.h"
#include "codegen/core/source_writer.h"
#include "error/codegen_error.h"

// Function bodies as Rust: every Bridge IR variable is one local, a join point is a labelled
// block followed by its body, a `case` is a `match` whose arms all leave, and a call of the
// function to itself in tail position continues the loop 'tail. The writers recurse as deeply
// as the body nests: run them on the pipeline thread.
namespace vorpa::codegen::rust {

using DeclarationMap = std::unordered_map<std::string_view, const bir::Declaration*>;

struct BodyContext {
    const DeclarationMap& declarations;
    const bir::Declaration& declaration;
    bool tail_loop = false;  // the body sits in "'tail: loop {"
    std::map<std::uint32_t, const bir::List<bir::Param>*> join_points;  // those in scope
    std::map<std::uint32_t, bir::IrType> variable_types;

    BodyContext(const DeclarationMap& declarations, const bir::Declaration& declaration,
                bool tail_loop);
};

// The statements, then the terminator, at the writer's indentation; stops at the first error.
std::expected<void, error::CodegenError> compile_block(BodyContext& context, SourceWriter& writer,
                                                       std::span<const bir::Stmt> stmts,
                                                       const bir::Terminator& terminator);

// The declaration named `name`, or "reference to unknown declaration {name as a literal}".
std::expected<const bir::Declaration*, error::CodegenError> lookup_declaration(
    const DeclarationMap& declarations, std::string_view name);

// "rt::lean_alloc_ctor({tag}, {size}, {scalar size})".
std::string rust_alloc_ctor_expr(const bir::CtorInfo& info);

}  // namespace vorpa::codegen::rust

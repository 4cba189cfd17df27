#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "bir/program.h"
#include "codegen/c/program_context.h"
#include "codegen/core/body_shapes.h"
#include "codegen/core/source_writer.h"
#include "error/codegen_error.h"

// Function bodies as C: every Bridge IR variable is one local, join points are labels, a
// `case` is a `switch`, and a call of the function to itself in tail position jumps back to
// its start. The writers recurse as deeply as the body nests: run them on the pipeline thread.
namespace vorpa::codegen::c {

// What one body's writer knows, prepared once before any line is written.
struct BodyContext {
    const CProgramContext& program;
    const bir::Declaration& declaration;
    std::map<std::uint32_t, const bir::List<bir::Param>*> join_points;  // those in scope
    std::set<std::uint32_t> used;                                       // variables the body reads
    std::map<std::uint32_t, bir::IrType> types;  // every variable the body binds
    bool self_tail_calls = false;                // the function has the label "_start:"
};

std::expected<BodyContext, error::CodegenError> prepare_body(const CProgramContext& program,
                                                             const bir::Declaration& declaration,
                                                             const bir::Block& body,
                                                             bool self_tail_calls);

// "{C type} x_{n};" for every bound variable, in ascending number.
void write_c_locals(const BodyContext& body, SourceWriter& writer);

// The statements and the terminator at the writer's indentation; stops at the first error.
std::expected<void, error::CodegenError> write_c_block(SourceWriter& writer, BodyContext& body,
                                                       std::span<const bir::Stmt> stmts,
                                                       const bir::Terminator& terminator);

// The lines of `x_{var} = expr` for a `let` of type `ty`.
std::expected<void, error::CodegenError> write_c_let(SourceWriter& writer, BodyContext& body,
                                                     std::uint32_t var, bir::IrType ty,
                                                     const bir::Expr& expr);

// The declaration named `name`, or "reference to unknown declaration {name quoted}".
std::expected<const bir::Declaration*, error::CodegenError> find_callee(
    const CProgramContext& program, std::string_view name);

// "{prefix}{mangled name}": the C function of a declaration.
std::string c_declaration_symbol(const CProgramContext& program, std::string_view name);

}  // namespace vorpa::codegen::c

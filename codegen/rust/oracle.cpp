/*
 * Generates the Rust text that links a crate to the native code Lean's compiler made.
 * write_oracle_program declares the native functions and statics of the exported and entry
 * declarations by link symbol, wraps each static as a function, and emits an `__initialize` that
 * runs every module initializer once. write_oracle_module checks four Lean definitions the backend
 * calls, binds them by symbol, and fills the module template with their call texts and an optional
 * `run_main`. Both look names up in a map from Lean names to symbols and in the BIR program, and
 * turn any missing name into an internal error.
 */
#include "codegen/rust/oracle.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/core/block_writer.h"
#include "codegen/core/names.h"
#include "codegen/rust/oracle_module_text.h"
#include "codegen/rust/rust_syntax.h"
#include "error/try.h"
#include "platform/panic.h"

namespace vorpa::codegen::rust {
namespace {

using bir::IrType;
using SymbolMap = std::unordered_map<std::string_view, std::string_view>;

error::CodegenError internal(std::string message) {
    // Every failure raised in this file is of this internal kind.
    return error::CodegenError{error::CodegenError::Internal{std::move(message)}};
}

// A later entry for the same Lean name replaces an earlier one.
SymbolMap native_symbols(const driver::Success& success) {
    // Keys and values are views into `success`, which must outlive the map.
    SymbolMap map;
    for (const driver::NativeSymbol& symbol : success.oracle.symbols)
        map.insert_or_assign(symbol.name, symbol.symbol);
    return map;
}

std::expected<std::string_view, error::CodegenError> native_symbol(const SymbolMap& map,
                                                                   std::string_view name) {
    const auto found = map.find(name);
    if (found == map.end())
        return std::unexpected(internal(fmt::format("no native symbol for {}", name)));
    return found->second;
}

std::expected<const bir::Declaration*, error::CodegenError> program_declaration(
    const bir::Program& program, std::string_view name) {
    const bir::Declaration* declaration = program.declaration(name);
    if (declaration == nullptr)
        return std::unexpected(internal(fmt::format("{} is not part of the program", name)));
    return declaration;
}

bool is_object(IrType type) {
    // These three IR types count as objects for the signature check in write_oracle_module.
    return type == IrType::Object || type == IrType::TObject || type == IrType::Tagged;
}

std::vector<const bir::Param*> non_void_param_refs(const bir::Declaration& declaration) {
    // Void parameters take no place in the native signature. The pointers returned point into
    // `declaration`.
    std::vector<const bir::Param*> params;
    for (const bir::Param& param : declaration.params)
        if (param.ty != IrType::Void) params.push_back(&param);
    return params;
}

bool takes_no_arguments(const bir::Declaration& declaration) {
    // Also true for a declaration with no parameters at all.
    return std::ranges::all_of(declaration.params,
                               [](const bir::Param& p) { return p.ty == IrType::Void; });
}

struct BoundDefinition {
    std::string_view lean_name;
    std::string_view local_name;
};

// The Lean definitions through which the backend turns numbers and IO errors into text and
// back.
constexpr std::array<BoundDefinition, 4> kBoundDefinitions{{
    {"Nat.reprFast", "nat_repr"},
    {"Int.repr", "int_repr"},
    {"IO.Error.toString", "io_error_to_string"},
    {"IO.userError", "io_user_error"},
}};

// The backend's path as seen from `__vrp`, a sibling of `__oracle`.
constexpr std::string_view kBackend = "<super::__oracle::Backend as ::vorpa::Backend>";

}  // namespace

std::string oracle_call_text(const std::map<std::string, bool, std::less<>>& owned,
                             std::string_view callee, std::string_view argument) {
    const auto found = owned.find(callee);
    if (found == owned.end()) panic(fmt::format("the oracle binds no definition named {}", callee));
    // The argument text appears twice, so it must be a plain name. For an owned `nat_repr` on `o`,
    // this gives `{ vrp_oracle_inc(o); nat_repr(o) }`, a block whose value is the call.
    if (found->second) return fmt::format("{{ vrp_oracle_inc({0}); {1}({0}) }}", argument, callee);
    return fmt::format("{}({})", callee, argument);
}

std::expected<void, error::CodegenError> write_oracle_program(SourceWriter& writer,
                                                              const driver::Success& success) {
    const bir::Program& program = success.bir;
    const SymbolMap symbols = native_symbols(success);
    // An entry point that is exported too is bound once.
    std::vector<const bir::Declaration*> bound;
    // Exports come first in their given order, then the entry point unless it is among them;
    // duplicates are found by comparing declaration pointers.
    for (const driver::Export& e : success.interface.exports) {
        VORPA_TRY_ASSIGN(declaration, program_declaration(program, e.name));
        if (std::ranges::find(bound, declaration) == bound.end()) bound.push_back(declaration);
    }
    if (success.entry_point) {
        VORPA_TRY_ASSIGN(declaration,
                         program_declaration(program, success.entry_point->declaration));
        if (std::ranges::find(bound, declaration) == bound.end()) bound.push_back(declaration);
    }

    writer.open("unsafe extern \"C\" {");
    for (const bir::Declaration* declaration : bound) {
        VORPA_TRY_ASSIGN(symbol, native_symbol(symbols, declaration->name));
        writer.line(fmt::format("#[link_name = {}]", rust_string_literal(symbol)));
        const std::string name = mangle_c_symbol(declaration->name);
        // A declaration with no parameters at all is linked as a static `S_name`. One whose
        // parameters are all void becomes a function with an empty parameter list.
        if (declaration->params.empty()) {
            writer.line(fmt::format("static S_{}: {};", name, ir_rust_type(declaration->result)));
            continue;
        }
        std::vector<std::string> params;
        for (const bir::Param* param : non_void_param_refs(*declaration))
            params.push_back(fmt::format("x_{}: {}", param->var, ir_rust_type(param->ty)));
        writer.line(fmt::format("pub(crate) fn {}({}) -> {};", name, fmt::join(params, ", "),
                                ir_rust_type(declaration->result)));
    }
    const auto& initializers = success.oracle.module_initializers;
    for (std::size_t i = 0; i < initializers.size(); ++i) {
        writer.line(fmt::format("#[link_name = {}]", rust_string_literal(initializers[i].symbol)));
        // Initializers are bound under index-based names, `module_init_0` and on, in the order of
        // module_initializers.
        writer.line(fmt::format("fn module_init_{}(builtin: u8) -> Obj;", i));
    }
    writer.line("fn lean_io_mark_end_initialization();");
    writer.line("fn lean_init_task_manager();");
    writer.close("}");
    writer.line("");

    // Each static gets a function of the same name, so callers call every bound declaration as a
    // function.
    for (const bir::Declaration* declaration : bound) {
        if (!declaration->params.empty()) continue;
        const std::string name = mangle_c_symbol(declaration->name);
        writer.line("#[inline]");
        writer.open(fmt::format("pub(crate) unsafe extern \"C\" fn {}() -> {} {{", name,
                                ir_rust_type(declaration->result)));
        writer.line(fmt::format("unsafe {{ S_{} }}", name));
        writer.close("}");
    }

    writer.line("");
    writer.line("/// Initializes Lean's runtime and the root modules' native code once.");
    writer.open("pub fn __initialize() {");
    writer.line("static INIT: ::std::sync::Once = ::std::sync::Once::new();");
    // `Once` runs the block on the first call only; concurrent callers wait until it has finished.
    writer.open("INIT.call_once(|| unsafe {");
    for (std::size_t i = 0; i < initializers.size(); ++i) {
        writer.line(fmt::format("let r = module_init_{}(1);", i));
        // A nonzero tag marks a failed result. Its field 0 holds the error, turned into text for
        // the panic message.
        writer.open("if rt::lean_ptr_tag(r) != 0 {");
        writer.line(
            fmt::format("let msg = {}::io_error_to_string(rt::lean_ctor_get(r, 0));", kBackend));
        writer.line(fmt::format(
            "panic!(\"initialization of Lean module {} failed: uncaught exception: {{msg}}\");",
            initializers[i].module));
        writer.close("}");
        // The result is released only on the success path, since the panic does not return.
        writer.line(fmt::format("{}::dec(r);", kBackend));
    }
    // The shim, the end of initialization and the task manager come only after every module
    // initializer has succeeded, in this order.
    writer.line("super::__oracle::initialize_shim();");
    writer.line("lean_io_mark_end_initialization();");
    writer.line("lean_init_task_manager();");
    writer.close("});");
    writer.close("}");
    return {};
}

namespace {

// The lines of `run_main` that make `res`, the result of the entry point called on the
// arguments.
std::string entry_call_text(const bir::Declaration& main) {
    const std::string symbol = mangle_c_symbol(main.name);
    // `let _ = &args;` keeps `args` used when main takes nothing.
    if (takes_no_arguments(main)) {
        return block_text(R"(
            let _ = &args;
            let res = super::__vrp::$symbol$();
        )",
                          {{"symbol", symbol}});
    }
    // Built from the last argument, so that the Lean list keeps the given order.
    return block_text(R"(
        let mut list = rt::lean_box(0);
        for a in args.iter().rev() {
            let cell = vrp_oracle_alloc_ctor(1, 2, 0);
            rt::lean_ctor_set(cell, 0, <Backend as ::vorpa::Backend>::mk_string(a));
            rt::lean_ctor_set(cell, 1, list);
            list = cell;
        }
        let res = super::__vrp::$symbol$(list);
    )",
                      {{"symbol", symbol}});
}

// `run_main`: the natively compiled entry point, run on a thread with Lean's stack size.
std::string run_main_text(const bir::Declaration& main, bool returns_exit_code) {
    // Only a main that returns an exit code has it read from the successful result; otherwise the
    // code is 0, and an error result prints its text and gives 1. The result is released inside
    // the thread, and the task manager is finalized after the join, on the calling thread.
    return block_text(
        R"(

        /// Runs the natively compiled Lean `main` and returns its exit code.
        pub fn run_main(args: ::std::vec::Vec<::std::string::String>) -> i32 {
            super::__vrp::__initialize();
            let run = move || -> i32 { unsafe {
                $entry_call$
                let code = if rt::lean_ptr_tag(res) == 0 {
                    $exit_code$
                } else {
                    let msg = <Backend as ::vorpa::Backend>::io_error_to_string(rt::lean_ctor_get(res, 0));
                    ::std::eprintln!("uncaught exception: {msg}");
                    1
                };
                vrp_oracle_dec(res);
                code
            } };
            let code = ::std::thread::Builder::new()
                .stack_size(rt::task::thread_stack_size())
                .spawn(run)
                .expect("cannot start the Lean main thread")
                .join()
                .expect("the Lean main thread panicked");
            unsafe { lean_finalize_task_manager() };
            code
        }
    )",
        {{"entry_call", entry_call_text(main)},
         {"exit_code",
          returns_exit_code ? "rt::lean_unbox_uint32(rt::lean_ctor_get(res, 0)) as i32" : "0"}});
}

}  // namespace

std::expected<void, error::CodegenError> write_oracle_module(SourceWriter& writer,
                                                             const driver::Success& success) {
    const bir::Program& program = success.bir;
    const SymbolMap symbols = native_symbols(success);
    std::map<std::string, bool, std::less<>> owned;
    // Each bound definition must have exactly one non-void object parameter and an object result,
    // because the binding below is always `fn(o: Obj) -> Obj`. `owned` records true when that
    // parameter is not borrowed.
    for (const BoundDefinition& bound : kBoundDefinitions) {
        VORPA_TRY_ASSIGN(declaration, program_declaration(program, bound.lean_name));
        const std::vector<const bir::Param*> params = non_void_param_refs(*declaration);
        if (params.size() != 1 || !is_object(params.front()->ty) ||
            !is_object((declaration)->result)) {
            return std::unexpected(internal(
                fmt::format("{} does not have an object → object signature", bound.lean_name)));
        }
        owned.emplace(bound.local_name, !params.front()->borrow);
    }
    std::string links;
    // The second pass runs only after every signature has been checked, and binds each definition
    // under its local name.
    for (const BoundDefinition& bound : kBoundDefinitions) {
        auto symbol = native_symbol(symbols, bound.lean_name);
        if (!symbol) return std::unexpected(symbol.error());
        links += fmt::format("#[link_name = {}]\nfn {}(o: Obj) -> Obj;\n",
                             rust_string_literal(*symbol), bound.local_name);
    }
    std::string run_main;
    if (success.entry_point) {
        auto main = program_declaration(program, success.entry_point->declaration);
        if (!main) return std::unexpected(main.error());
        run_main = run_main_text(**main, success.entry_point->returns_exit_code);
    }
    // Nothing is written before this point, so an error above leaves the writer untouched.
    emit(writer, oracle_module_text(),
         {{"bound_definitions", links},
          {"nat_repr", oracle_call_text(owned, "nat_repr", "o")},
          {"int_repr", oracle_call_text(owned, "int_repr", "o")},
          {"io_error_to_string", oracle_call_text(owned, "io_error_to_string", "err")},
          {"mk_io_user_error",
           owned.at("io_user_error")
               ? "unsafe { io_user_error(msg) }"
               : "unsafe { let e = io_user_error(msg); vrp_oracle_dec(msg); e }"},
          {"run_main", run_main}});
    return {};
}

}  // namespace vorpa::codegen::rust

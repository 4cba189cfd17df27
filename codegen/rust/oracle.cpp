#include "codegen/rust/oracle.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/core/names.h"
#include "codegen/rust/rust_syntax.h"
#include "error/try.h"
#include "platform/panic.h"

namespace vorpa::codegen::rust {
namespace {

using bir::IrType;
using SymbolMap = std::unordered_map<std::string_view, std::string_view>;

error::CodegenError internal(std::string message) {
    return error::CodegenError{error::CodegenError::Internal{std::move(message)}};
}

// A later entry for the same Lean name replaces an earlier one.
SymbolMap native_symbols(const driver::Success& success) {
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
    return type == IrType::Object || type == IrType::TObject || type == IrType::Tagged;
}

std::vector<const bir::Param*> non_void_params(const bir::Declaration& declaration) {
    std::vector<const bir::Param*> params;
    for (const bir::Param& param : declaration.params)
        if (param.ty != IrType::Void) params.push_back(&param);
    return params;
}

bool takes_no_arguments(const bir::Declaration& declaration) {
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

constexpr std::string_view kBackend = "<super::__oracle::Backend as ::vorpa::Backend>";

}  // namespace

std::string oracle_call_text(const std::map<std::string, bool, std::less<>>& owned,
                             std::string_view callee, std::string_view argument) {
    const auto found = owned.find(callee);
    if (found == owned.end())
        panic(fmt::format("the oracle binds no definition named {}", callee));
    if (found->second) return fmt::format("{{ vrp_oracle_inc({0}); {1}({0}) }}", argument, callee);
    return fmt::format("{}({})", callee, argument);
}

std::expected<void, error::CodegenError> write_oracle_program(SourceWriter& writer,
                                                              const driver::Success& success) {
    const bir::Program& program = success.bir;
    const SymbolMap symbols = native_symbols(success);
    // An entry point that is exported too is bound once.
    std::vector<const bir::Declaration*> bound;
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
        if (declaration->params.empty()) {
            writer.line(fmt::format("static S_{}: {};", name, ir_rust_type(declaration->result)));
            continue;
        }
        std::vector<std::string> params;
        for (const bir::Param* param : non_void_params(*declaration))
            params.push_back(fmt::format("x_{}: {}", param->var, ir_rust_type(param->ty)));
        writer.line(fmt::format("pub(crate) fn {}({}) -> {};", name, fmt::join(params, ", "),
                                ir_rust_type(declaration->result)));
    }
    const auto& initializers = success.oracle.module_initializers;
    for (std::size_t i = 0; i < initializers.size(); ++i) {
        writer.line(fmt::format("#[link_name = {}]", rust_string_literal(initializers[i].symbol)));
        writer.line(fmt::format("fn module_init_{}(builtin: u8) -> Obj;", i));
    }
    writer.line("fn lean_io_mark_end_initialization();");
    writer.line("fn lean_init_task_manager();");
    writer.close("}");
    writer.line("");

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
    writer.open("INIT.call_once(|| unsafe {");
    for (std::size_t i = 0; i < initializers.size(); ++i) {
        writer.line(fmt::format("let r = module_init_{}(1);", i));
        writer.open("if rt::lean_ptr_tag(r) != 0 {");
        writer.line(
            fmt::format("let msg = {}::io_error_to_string(rt::lean_ctor_get(r, 0));", kBackend));
        writer.line(fmt::format(
            "panic!(\"initialization of Lean module {} failed: uncaught exception: {{msg}}\");",
            initializers[i].module));
        writer.close("}");
        writer.line(fmt::format("{}::dec(r);", kBackend));
    }
    writer.line("super::__oracle::initialize_shim();");
    writer.line("lean_io_mark_end_initialization();");
    writer.line("lean_init_task_manager();");
    writer.close("});");
    writer.close("}");
    return {};
}

std::expected<void, error::CodegenError> write_oracle_module(SourceWriter& writer,
                                                             const driver::Success& success) {
    const bir::Program& program = success.bir;
    const SymbolMap symbols = native_symbols(success);
    std::map<std::string, bool, std::less<>> owned;
    for (const BoundDefinition& bound : kBoundDefinitions) {
        VORPA_TRY_ASSIGN(declaration, program_declaration(program, bound.lean_name));
        const std::vector<const bir::Param*> params = non_void_params(*declaration);
        if (params.size() != 1 || !is_object(params.front()->ty) ||
            !is_object((declaration)->result)) {
            return std::unexpected(internal(
                fmt::format("{} does not have an object → object signature", bound.lean_name)));
        }
        owned.emplace(bound.local_name, !params.front()->borrow);
    }

    writer.line("use ::vorpa::__runtime::{self as rt, Obj};");
    writer.line("");
    writer.open("unsafe extern \"C\" {");
    for (const std::string_view line : {
             "fn vrp_oracle_alloc_ctor(tag: u32, num_objs: u32, scalar_size: usize) -> Obj;",
             "fn vrp_oracle_inc(o: Obj);",
             "fn vrp_oracle_dec(o: Obj);",
             "fn vrp_oracle_alloc_array(size: usize, capacity: usize) -> Obj;",
             "fn vrp_oracle_alloc_sarray(elem_size: u32, size: usize, capacity: usize) -> Obj;",
             "fn vrp_oracle_alloc_closure(fun: *const (), arity: u32, num_fixed: u32) -> Obj;",
             "fn vrp_oracle_initialize_shim();",
             "fn vrp_oracle_alloc_external(data: *mut (), finalize: unsafe extern \"C\" "
             "fn(*mut ())) -> Obj;",
             "fn vrp_oracle_external_data(o: Obj) -> *mut ();",
             "fn lean_mark_mt(o: Obj);",
             "fn lean_mk_string_from_bytes(s: *const u8, size: usize) -> Obj;",
             "fn lean_cstr_to_nat(s: *const ::core::ffi::c_char) -> Obj;",
             "fn lean_cstr_to_int(s: *const ::core::ffi::c_char) -> Obj;",
             "fn lean_apply_n(f: Obj, n: u32, args: *mut Obj) -> Obj;",
             "fn lean_finalize_task_manager();",
         })
        writer.line(line);
    for (const BoundDefinition& bound : kBoundDefinitions) {
        VORPA_TRY_ASSIGN(symbol, native_symbol(symbols, bound.lean_name));
        writer.line(fmt::format("#[link_name = {}]", rust_string_literal(symbol)));
        writer.line(fmt::format("fn {}(o: Obj) -> Obj;", bound.local_name));
    }
    writer.close("}");
    writer.line("");

    for (const std::string_view line : {
             "pub(crate) unsafe fn initialize_shim() {",
             "    unsafe { vrp_oracle_initialize_shim() }",
             "}",
             "",
             "/// Lean's runtime and the program's modules are initialized before the backend "
             "creates any",
             "/// object: Rust values can be converted to Lean before the first facade call.",
             "#[inline]",
             "fn ready() {",
             "    super::__vrp::__initialize();",
             "}",
             "",
             "/// Lean's C runtime.",
             "pub enum Backend {}",
             "",
         })
        writer.line(line);
    writer.open("unsafe fn read_string(s: Obj) -> ::std::string::String {");
    writer.open("unsafe {");
    writer.line("let out = rt::lean_string_str(s).to_owned();");
    writer.line("vrp_oracle_dec(s);");
    writer.line("out");
    writer.close("}");
    writer.close("}");
    writer.line("");

    const std::string decimal =
        "let s = ::std::ffi::CString::new(v.to_string()).expect(\"decimal digits\");";
    writer.open("unsafe impl ::vorpa::Backend for Backend {");
    writer.line(
        "unsafe fn alloc_ctor(tag: u32, num_objs: u32, scalar_size: usize) -> Obj { ready(); "
        "unsafe { vrp_oracle_alloc_ctor(tag, num_objs, scalar_size) } }");
    writer.line("unsafe fn inc(o: Obj) { unsafe { vrp_oracle_inc(o) } }");
    writer.line("unsafe fn dec(o: Obj) { unsafe { vrp_oracle_dec(o) } }");
    writer.line("unsafe fn mark_mt(o: Obj) { unsafe { lean_mark_mt(o) } }");
    writer.line(
        "fn mk_string(s: &str) -> Obj { ready(); unsafe { lean_mk_string_from_bytes(s.as_ptr(), "
        "s.len()) } }");
    writer.open("fn nat_from_big(v: &::vorpa::__bignum::Natural) -> Obj {");
    writer.line("ready();");
    writer.line(decimal);
    writer.line("unsafe { lean_cstr_to_nat(s.as_ptr()) }");
    writer.close("}");
    writer.open("unsafe fn nat_to_big(o: Obj) -> ::vorpa::__bignum::Natural {");
    writer.line(fmt::format("let s = unsafe {{ read_string({}) }};",
                            oracle_call_text(owned, "nat_repr", "o")));
    writer.line(
        "s.parse().unwrap_or_else(|_| rt::lean_internal_panic(\"Nat.repr produced an invalid "
        "numeral\"))");
    writer.close("}");
    writer.open("fn int_from_big(v: &::vorpa::__bignum::Integer) -> Obj {");
    writer.line("ready();");
    writer.line(decimal);
    writer.line("unsafe { lean_cstr_to_int(s.as_ptr()) }");
    writer.close("}");
    writer.open("unsafe fn int_to_big(o: Obj) -> ::vorpa::__bignum::Integer {");
    writer.line(fmt::format("let s = unsafe {{ read_string({}) }};",
                            oracle_call_text(owned, "int_repr", "o")));
    writer.line(
        "s.parse().unwrap_or_else(|_| rt::lean_internal_panic(\"Int.repr produced an invalid "
        "numeral\"))");
    writer.close("}");
    writer.line(
        "unsafe fn alloc_array(size: usize, capacity: usize) -> Obj { ready(); unsafe { "
        "vrp_oracle_alloc_array(size, capacity) } }");
    writer.line(
        "unsafe fn alloc_sarray(elem_size: u32, size: usize, capacity: usize) -> Obj { ready(); "
        "unsafe { vrp_oracle_alloc_sarray(elem_size, size, capacity) } }");
    writer.line(
        "unsafe fn alloc_closure(fun: *const (), arity: u32, num_fixed: u32) -> Obj { ready(); "
        "unsafe { vrp_oracle_alloc_closure(fun, arity, num_fixed) } }");
    writer.open("unsafe fn apply(f: Obj, args: &[Obj]) -> Obj {");
    writer.line("let mut args = args.to_vec();");
    writer.line("unsafe { lean_apply_n(f, args.len() as u32, args.as_mut_ptr()) }");
    writer.close("}");
    writer.line(
        "unsafe fn alloc_external(data: *mut (), finalize: unsafe extern \"C\" fn(*mut ())) -> "
        "Obj { ready(); unsafe { vrp_oracle_alloc_external(data, finalize) } }");
    writer.line(
        "unsafe fn external_data(o: Obj) -> *mut () { unsafe { vrp_oracle_external_data(o) } }");
    writer.open("unsafe fn io_error_to_string(err: Obj) -> ::std::string::String {");
    writer.line(fmt::format("unsafe {{ read_string({}) }}",
                            oracle_call_text(owned, "io_error_to_string", "err")));
    writer.close("}");
    writer.open("unsafe fn mk_io_user_error(msg: Obj) -> Obj {");
    writer.line(owned.at("io_user_error")
                    ? "unsafe { io_user_error(msg) }"
                    : "unsafe { let e = io_user_error(msg); vrp_oracle_dec(msg); e }");
    writer.close("}");
    writer.close("}");

    if (!success.entry_point) return {};
    VORPA_TRY_ASSIGN(main, program_declaration(program, success.entry_point->declaration));
    const std::string symbol = mangle_c_symbol((main)->name);
    writer.line("");
    writer.line("/// Runs the natively compiled Lean `main` and returns its exit code.");
    writer.open("pub fn run_main(args: ::std::vec::Vec<::std::string::String>) -> i32 {");
    writer.line("super::__vrp::__initialize();");
    writer.open("let run = move || -> i32 { unsafe {");
    if (takes_no_arguments(*main)) {
        writer.line("let _ = &args;");
        writer.line(fmt::format("let res = super::__vrp::{}();", symbol));
    } else {
        // Built from the last argument, so that the Lean list keeps the given order.
        writer.line("let mut list = rt::lean_box(0);");
        writer.open("for a in args.iter().rev() {");
        writer.line("let cell = vrp_oracle_alloc_ctor(1, 2, 0);");
        writer.line("rt::lean_ctor_set(cell, 0, <Backend as ::vorpa::Backend>::mk_string(a));");
        writer.line("rt::lean_ctor_set(cell, 1, list);");
        writer.line("list = cell;");
        writer.close("}");
        writer.line(fmt::format("let res = super::__vrp::{}(list);", symbol));
    }
    writer.open("let code = if rt::lean_ptr_tag(res) == 0 {");
    writer.line(success.entry_point->returns_exit_code
                    ? "rt::lean_unbox_uint32(rt::lean_ctor_get(res, 0)) as i32"
                    : "0");
    writer.close("} else {");
    writer.indent++;
    writer.line(
        "let msg = <Backend as ::vorpa::Backend>::io_error_to_string(rt::lean_ctor_get(res, 0));");
    writer.line("::std::eprintln!(\"uncaught exception: {msg}\");");
    writer.line("1");
    writer.close("};");
    writer.line("vrp_oracle_dec(res);");
    writer.line("code");
    writer.close("} };");
    writer.open("let code = ::std::thread::Builder::new()");
    writer.line(".stack_size(rt::task::thread_stack_size())");
    writer.line(".spawn(run)");
    writer.line(".expect(\"cannot start the Lean main thread\")");
    writer.line(".join()");
    writer.line(".expect(\"the Lean main thread panicked\");");
    writer.indent--;
    writer.line("unsafe { lean_finalize_task_manager() };");
    writer.line("code");
    writer.close("}");
    return {};
}

}  // namespace vorpa::codegen::rust

/*
 * Tests the oracle writers, which turn a `driver::Success` into Rust text that binds native Lean
 * symbols: `write_oracle_program` for module initializers, exported functions and constants, and
 * `write_oracle_module` for the bound definitions and the entry point. `program_with` builds a
 * success with the four definitions the backend binds, any extra declarations, a `native_` symbol
 * for each and two root module initializers. Tests then add exports, change borrowing or
 * signatures, or set an entry point before writing, and inspect the text or the internal error
 * that results.
 */
#include "codegen/rust/oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codegen/generator_answers.h"

namespace vorpa::codegen::rust {
namespace {

using bir::IrType;
using test::contains;

bir::Param param_of(std::uint32_t var, IrType ty, bool borrow = false) {
    return bir::Param{var, ty, borrow};
}

// Only the signature matters to the writers under test, so the body is just an unreachable
// terminator.
bir::Declaration function(std::string name, bir::List<bir::Param> params, IrType result) {
    bir::Declaration d;
    d.name = std::move(name);
    d.module = "App";
    d.params = std::move(params);
    d.result = result;
    d.body.kind = bir::Body::Function{bir::Block{{}, {bir::Terminator::Unreachable{}}}};
    return d;
}

// The four definitions the backend binds, Nat.reprFast borrowing and the others owning their
// argument, each with a native symbol; and the root module App.
driver::Success program_with(std::vector<bir::Declaration> more) {
    std::vector<bir::Declaration> declarations{
        function("Nat.reprFast", {param_of(1, IrType::TObject, true)}, IrType::Object),
        function("Int.repr", {param_of(1, IrType::TObject)}, IrType::Object),
        function("IO.Error.toString", {param_of(1, IrType::Object)}, IrType::Object),
        function("IO.userError", {param_of(1, IrType::Object)}, IrType::Object),
    };
    // Extra declarations are appended after the four bound ones, then everything is sorted by
    // name.
    declarations.insert(declarations.end(), more.begin(), more.end());
    std::ranges::sort(declarations, {}, &bir::Declaration::name);
    driver::Success success;
    // Every declaration, including the extras, gets a symbol formed as `native_` plus its name,
    // e.g. `native_App.f`.
    for (const bir::Declaration& d : declarations)
        success.oracle.symbols.push_back({d.name, "native_" + d.name});
    // The two roots are expected to be initialized in this order, as `module_init_0` and
    // `module_init_1`.
    success.oracle.module_initializers = {{"App", "initialize_App"}, {"App.Util", "initialize_U"}};
    bir::List<bir::Declaration> sorted;
    for (bir::Declaration& d : declarations)
        sorted.push_back(std::move(d));
    success.bir = bir::Program(3, {}, std::move(sorted));
    return success;
}

// Only the name is set; the writers look the rest up in the program.
void export_(driver::Success& success, std::string name) {
    driver::Export e;
    e.name = std::move(name);
    success.interface.exports.push_back(std::move(e));
}

std::string program_text(const driver::Success& success) {
    SourceWriter writer;
    // The failure check is non-fatal, so the text written so far is still returned and the error's
    // debug form appears in the test output.
    auto written = write_oracle_program(writer, success);
    EXPECT_TRUE(written) << (written ? "" : written.error().debug());
    return writer.out;
}

std::string module_text(const driver::Success& success) {
    SourceWriter writer;
    auto written = write_oracle_module(writer, success);
    EXPECT_TRUE(written) << (written ? "" : written.error().debug());
    return writer.out;
}

// Must only be called on a failed result; errors of any other kind fall back to their debug form.
std::string internal_message(const std::expected<void, error::CodegenError>& written) {
    const auto* internal = std::get_if<error::CodegenError::Internal>(&written.error().kind);
    return internal ? internal->message : written.error().debug();
}

TEST(OracleProgram, WithoutExportsOnlyTheInitializersAreBound) {
    const std::string text = program_text(program_with({}));
    // The `+ 3` keeps the closing "\n}\n" of the first block, the extern declarations of the two
    // initializers and the runtime calls.
    EXPECT_EQ(text.substr(0, text.find("\n}\n") + 3),
              "unsafe extern \"C\" {\n"
              "    #[link_name = \"initialize_App\"]\n"
              "    fn module_init_0(builtin: u8) -> Obj;\n"
              "    #[link_name = \"initialize_U\"]\n"
              "    fn module_init_1(builtin: u8) -> Obj;\n"
              "    fn lean_io_mark_end_initialization();\n"
              "    fn lean_init_task_manager();\n"
              "}\n");
    // With no exports there are no inline accessors.
    EXPECT_FALSE(contains(text, "#[inline]"));
    // The roots initialize in their order, each result tested and released.
    EXPECT_TRUE(contains(text,
                         "        let r = module_init_0(1);\n"
                         "        if rt::lean_ptr_tag(r) != 0 {\n"));
    EXPECT_LT(text.find("module_init_0(1)"), text.find("module_init_1(1)"));
    EXPECT_TRUE(contains(text,
                         "panic!(\"initialization of Lean module App.Util failed: uncaught "
                         "exception: {msg}\");"));
    EXPECT_TRUE(contains(text,
                         "        super::__oracle::initialize_shim();\n"
                         "        lean_io_mark_end_initialization();\n"
                         "        lean_init_task_manager();\n"
                         "    });\n}\n"));
    // Without an entry point, the module defines no `run_main`.
    EXPECT_FALSE(contains(module_text(program_with({})), "run_main"));
}

TEST(OracleProgram, FunctionsKeepTheirVariablesAndConstantsGetAccessors) {
    driver::Success success = program_with({
        function("App.f",
                 {param_of(4, IrType::Object, true), param_of(2, IrType::Void),
                  param_of(7, IrType::UInt8)},
                 IrType::UInt32),
        function("App.k", {}, IrType::Object),
        function("App.unit", {param_of(1, IrType::Void)}, IrType::Object),
    });
    export_(success, "App.f");
    export_(success, "App.k");
    export_(success, "App.unit");
    const std::string text = program_text(success);
    // x_4 borrows and x_2 is void: the void parameter is dropped, while x_4 keeps its number and
    // becomes a plain `Obj`.
    EXPECT_TRUE(contains(text,
                         "    #[link_name = \"native_App.f\"]\n"
                         "    pub(crate) fn l_App_df(x_4: Obj, x_7: u8) -> u32;\n"));
    // App.k has no parameters, so it is bound as an extern static, with an inline accessor emitted
    // as well.
    EXPECT_TRUE(contains(text, "    static S_l_App_dk: Obj;\n"));
    // Every parameter void: a function without parameters, not a constant.
    EXPECT_TRUE(contains(text, "    pub(crate) fn l_App_dunit() -> Obj;\n"));
    EXPECT_TRUE(contains(text,
                         "#[inline]\n"
                         "pub(crate) unsafe extern \"C\" fn l_App_dk() -> Obj {\n"
                         "    unsafe { S_l_App_dk }\n"
                         "}\n"));
}

TEST(OracleProgram, AnExportedEntryPointIsBoundOnce) {
    driver::Success success =
        program_with({function("main", {param_of(1, IrType::Object)}, IrType::Object)});
    export_(success, "main");
    // main is both exported and the entry point.
    success.entry_point = driver::EntryPoint{"main", true, false};
    const std::string text = program_text(success);
    // The first and last match are at the same position, so `fn l_main(` appears exactly once.
    EXPECT_EQ(text.find("fn l_main("), text.rfind("fn l_main("));
}

TEST(OracleProgram, MissingDeclarationsAndSymbolsAreInternalErrors) {
    driver::Success success = program_with({});
    // The export names a declaration the program does not have.
    export_(success, "App.gone");
    SourceWriter writer;
    auto written = write_oracle_program(writer, success);
    ASSERT_FALSE(written);
    EXPECT_EQ(internal_message(written), "App.gone is not part of the program");

    success = program_with({function("App.f", {param_of(1, IrType::Object)}, IrType::Object)});
    export_(success, "App.f");
    // Removing App.f's symbol leaves its export without a native name.
    std::erase_if(success.oracle.symbols, [](const auto& s) { return s.name == "App.f"; });
    written = write_oracle_program(writer, success);
    ASSERT_FALSE(written);
    EXPECT_EQ(internal_message(written), "no native symbol for App.f");

    success = program_with({function("main", {param_of(1, IrType::Void)}, IrType::Object)});
    // The program declares `main`, but the entry point names `App.main`.
    success.entry_point = driver::EntryPoint{"App.main", false, false};
    written = write_oracle_program(writer, success);
    ASSERT_FALSE(written);
    EXPECT_EQ(internal_message(written), "App.main is not part of the program");
}

TEST(OracleModule, OwnedBoundDefinitionsAreCalledAfterAnIncrement) {
    const std::string text = module_text(program_with({}));
    // Nat.reprFast is bound under the local name `nat_repr`.
    EXPECT_TRUE(contains(text,
                         "    #[link_name = \"native_Nat.reprFast\"]\n"
                         "    fn nat_repr(o: Obj) -> Obj;\n"));
    // Nat.reprFast borrows, Int.repr and IO.Error.toString own their argument.
    EXPECT_TRUE(contains(text, "let s = unsafe { read_string(nat_repr(o)) };"));
    // Owning bound definitions get an increment before the call, so the caller's `o` stays alive
    // after the callee consumes one reference.
    EXPECT_TRUE(
        contains(text, "let s = unsafe { read_string({ vrp_oracle_inc(o); int_repr(o) }) };"));
    EXPECT_TRUE(
        contains(text, "unsafe { read_string({ vrp_oracle_inc(err); io_error_to_string(err) }) }"));
    // IO.userError owns its argument and is called directly, so `msg` is passed on to it.
    EXPECT_TRUE(contains(text, "        unsafe { io_user_error(msg) }\n"));
}

TEST(OracleModule, ABorrowingUserErrorIsReleasedAfterTheCall) {
    driver::Success success = program_with({});
    // Making IO.userError borrow changes the call to one followed by a decrement of `msg`,
    // returning the call's result.
    for (bir::Declaration& d : success.bir.declarations)
        if (d.name == "IO.userError") d.params[0].borrow = true;
    EXPECT_TRUE(contains(module_text(success),
                         "unsafe { let e = io_user_error(msg); vrp_oracle_dec(msg); e }"));
}

TEST(OracleModule, BoundDefinitionsMustBeObjectToObject) {
    driver::Success success = program_with({});
    for (bir::Declaration& d : success.bir.declarations)
        if (d.name == "Int.repr") d.params.push_back(param_of(2, IrType::UInt8));
    SourceWriter writer;
    auto written = write_oracle_module(writer, success);
    ASSERT_FALSE(written);
    EXPECT_EQ(internal_message(written), "Int.repr does not have an object → object signature");

    // Without IO.userError among the program's declarations.
    success = program_with({});
    // The symbols are cleared as well; the reported error still names the missing declaration.
    success.oracle.symbols.clear();
    bir::List<bir::Declaration> rest;
    for (const bir::Declaration& d : success.bir.declarations)
        if (d.name != "IO.userError") rest.push_back(d);
    success.bir = bir::Program(3, {}, std::move(rest));
    written = write_oracle_module(writer, success);
    ASSERT_FALSE(written);
    EXPECT_EQ(internal_message(written), "IO.userError is not part of the program");
}

TEST(OracleModule, AnEntryWithoutArgumentsReturnsItsExitCode) {
    driver::Success success =
        program_with({function("main", {param_of(1, IrType::Void)}, IrType::Object)});
    // In these tests, this entry point ignores `args` and reads the exit code from the result's
    // first field as an unboxed u32.
    success.entry_point = driver::EntryPoint{"main", false, true};
    const std::string text = module_text(success);
    EXPECT_TRUE(contains(text,
                         "        let _ = &args;\n"
                         "        let res = super::__vrp::l_main();\n"));
    EXPECT_TRUE(contains(text, "rt::lean_unbox_uint32(rt::lean_ctor_get(res, 0)) as i32"));
}

TEST(OracleModule, AnEntryWithArgumentsBuildsTheListFromTheLast) {
    driver::Success success = program_with({function(
        "main", {param_of(1, IrType::Object), param_of(2, IrType::Void)}, IrType::Object)});
    // This entry point receives the arguments as a Lean list.
    success.entry_point = driver::EntryPoint{"main", true, false};
    const std::string text = module_text(success);
    // Walking the arguments from the last, each new cell (tag 1, two fields) is placed in front of
    // the list built so far, which starts at `lean_box(0)`; the list therefore ends up in the
    // original order.
    EXPECT_TRUE(contains(text,
                         "        let mut list = rt::lean_box(0);\n"
                         "        for a in args.iter().rev() {\n"
                         "            let cell = vrp_oracle_alloc_ctor(1, 2, 0);\n"));
    // x_2 is void, so `l_main` gets only the list; a result whose tag is 0 gives exit code 0.
    EXPECT_TRUE(contains(text,
                         "        let res = super::__vrp::l_main(list);\n"
                         "        let code = if rt::lean_ptr_tag(res) == 0 {\n"
                         "            0\n"
                         "        } else {\n"));
    // main runs on a new thread with the runtime's task stack size.
    EXPECT_TRUE(contains(text,
                         "    let code = ::std::thread::Builder::new()\n"
                         "        .stack_size(rt::task::thread_stack_size())\n"));
}

}  // namespace
}  // namespace vorpa::codegen::rust

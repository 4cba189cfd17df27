/*
 * Tests how a resolved extern becomes a call plan, and how runtime exports are checked. An
 * ExternCall lists the arguments passed, the variables incremented before the call, those
 * decremented after it, and the callee. plan_export builds a two-declaration program and a
 * resolution that maps the extern to its @[export] implementation, then asks
 * check_resolved_externs for that plan. Runtime primitives and application symbols go through the
 * same check with a lookup that finds nothing. resolve_runtime_exports runs on Success values from
 * success_with and compares each exported definition with the signature the runtime calls.
 */
#include "codegen/core/extern_calls.h"

#include <gtest/gtest.h>

#include "tests/codegen/extern_fixtures.h"

namespace vorpa::codegen {
namespace {

using namespace test;
using Vars = std::vector<std::uint32_t>;

// Plans the call of `extern_declaration` resolved to the @[export] definition `impl`.
std::expected<ExternCall, error::CodegenError> plan_export(
    const bir::Declaration& extern_declaration, const bir::Declaration& impl) {
    // The lookup lambda searches this small program, so the implementation is found by name just
    // as in a full program.
    const bir::Program program = bir::test::program({extern_declaration, impl});
    const ExternResolution resolution = {
        {extern_declaration.name, {ResolvedExtern::LeanExport{impl.name}}}};
    return check_resolved_externs(resolution, extern_declaration,
                                  [&](std::string_view name) { return program.declaration(name); });
}

// ExternCall fields in order: arguments, increments before the call, decrements after it, then the
// callee.
ExternCall export_call(Vars params, Vars inc_before, Vars dec_after, std::string impl) {
    return {std::move(params), std::move(inc_before), std::move(dec_after),
            ExternCall::LeanExport{std::move(impl)}};
}

TEST(CheckResolvedExterns, BridgesOwnershipOfExportedImplementations) {
    const auto ext = [](bir::List<bir::Param> params, IrType result = IrType::Object) {
        return extern_decl("Ext.f", std::move(params), result, standard("ext_f"), "Impl.f");
    };
    const auto impl = [](bir::List<bir::Param> params, IrType result = IrType::Object) {
        return function_decl("Impl.f", std::move(params), result);
    };
    struct Case {
        const char* what;
        bir::Declaration extern_declaration;
        bir::Declaration implementation;
        ExternCall call;
    };
    // Case one: parameter 1 is borrowed by the extern but owned by the implementation, so it is
    // incremented before the call. Parameter 2 is borrowed on both sides and needs nothing. Case
    // two is the reverse: an owned parameter the implementation borrows is decremented after the
    // call. Argument numbers come from the extern; the implementation's 7 and 8 are ignored.
    // Erased parameters are dropped from the arguments.
    const std::vector<Case> cases = {
        {"borrowed by the extern, owned by the implementation",
         ext({param(1, IrType::Object, true), param(2, IrType::Object, true)}),
         impl({param(7, IrType::Object), param(8, IrType::Object, true)}),
         export_call({1, 2}, {1}, {}, "Impl.f")},
        {"owned by the extern, borrowed by the implementation",
         ext({param(1, IrType::Object), param(2, IrType::TObject)}),
         impl({param(1, IrType::TObject, true), param(2, IrType::Tagged)}),
         export_call({1, 2}, {}, {1}, "Impl.f")},
        {"scalars are never adjusted, whatever their flags",
         ext({param(1, IrType::UInt8, true), param(2, IrType::Float)}, IrType::UInt8),
         impl({param(1, IrType::UInt8), param(2, IrType::Float, true)}, IrType::UInt8),
         export_call({1, 2}, {}, {}, "Impl.f")},
        {"types and proofs are no arguments",
         ext({param(1, IrType::Erased), param(2, IrType::Object, true)}),
         impl({param(1, IrType::Object)}), export_call({2}, {2}, {}, "Impl.f")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto call = plan_export(c.extern_declaration, c.implementation);
        ASSERT_TRUE(call.has_value()) << call.error().text();
        EXPECT_EQ(*call, c.call);
    }

    // Each unfit pair below gets this same message: a scalar of another width, an object against a
    // scalar, an extra parameter, and a scalar result against an object one.
    const std::string mismatch =
        "vorpa backend does not implement this compiler output: the @[export] implementation "
        "Impl.f does not have the extern's runtime representation\n\nLean declaration: Ext.f";
    const std::vector<std::pair<bir::Declaration, bir::Declaration>> unfit = {
        {ext({param(1, IrType::USize)}), impl({param(1, IrType::UInt32)})},
        {ext({param(1, IrType::Object)}), impl({param(1, IrType::UInt64)})},
        {ext({param(1, IrType::Object)}),
         impl({param(1, IrType::Object), param(2, IrType::Object)})},
        {ext({param(1, IrType::Object)}, IrType::UInt8), impl({param(1, IrType::Object)})},
    };
    for (const auto& [extern_declaration, implementation] : unfit)
        EXPECT_EQ(plan_export(extern_declaration, implementation).error().text(), mismatch);
}

// Here the primitive's own ownership plays the implementation's part. Array.push borrows parameter
// 2 where the runtime takes it owned, so 2 is incremented. Nat.add owns parameter 1 where the
// runtime borrows it, so 1 is decremented after the call. Array.push's erased parameter 1 is not
// passed.
TEST(CheckResolvedExterns, BridgesOwnershipOfRuntimePrimitives) {
    // lean_array_push takes (o, o); lean_nat_add (b, b).
    const bir::Declaration push = extern_decl(
        "Array.push",
        {param(1, IrType::Erased), param(2, IrType::Object, true), param(3, IrType::Object)},
        IrType::Object, standard("lean_array_push"));
    const bir::Declaration add =
        extern_decl("Nat.add", {param(1, IrType::Object), param(2, IrType::Object, true)},
                    IrType::Object, standard("lean_nat_add"));
    const ExternResolution resolution = {
        {"Array.push", {ResolvedExtern::Runtime{wire::find_primitive("lean_array_push")}}},
        {"Nat.add", {ResolvedExtern::Runtime{wire::find_primitive("lean_nat_add")}}},
    };
    // A lookup that always returns null: runtime primitives need no declaration of their own.
    const auto nothing = [](std::string_view) -> const bir::Declaration* { return nullptr; };
    EXPECT_EQ(check_resolved_externs(resolution, push, nothing),
              (ExternCall{
                  {2, 3}, {2}, {}, ExternCall::Runtime{wire::find_primitive("lean_array_push")}}));
    EXPECT_EQ(
        check_resolved_externs(resolution, add, nothing),
        (ExternCall{{1, 2}, {}, {1}, ExternCall::Runtime{wire::find_primitive("lean_nat_add")}}));
}

TEST(CheckResolvedExterns, ApplicationsAndFailures) {
    const bir::Declaration send =
        extern_decl("Net.send", {param(1, IrType::Object, true), param(2, IrType::Object)},
                    IrType::Object, standard("demo_net_send"));
    const auto nothing = [](std::string_view) -> const bir::Declaration* { return nullptr; };
    const ExternResolution resolution = {
        {"Net.send", {ResolvedExtern::Application{"demo_net_send", "demo_net_send"}}},
        {"Net.recv", {ResolvedExtern::LeanExport{"Net.recvImpl"}}},
    };
    // An application symbol gets no ownership adjustments, even though parameter 1 is borrowed.
    EXPECT_EQ(check_resolved_externs(resolution, send, nothing),
              (ExternCall{{1, 2}, {}, {}, ExternCall::Application{}}));

    const bir::Declaration recv =
        extern_decl("Net.recv", {}, IrType::Object, standard("demo_net_recv"), "Net.recvImpl");
    // The resolution names Net.recvImpl but the lookup finds nothing, so planning the call fails
    // with an internal error.
    EXPECT_EQ(check_resolved_externs(resolution, recv, nothing).error().text(),
              "internal vorpa code generator error: @[export] implementation Net.recvImpl is not "
              "in the program");
    // A declaration that has no entry in the resolution is an internal error.
    const bir::Declaration other = extern_decl("Net.close", {}, IrType::Object, adhoc());
    EXPECT_EQ(check_resolved_externs(resolution, other, nothing).error().text(),
              "internal vorpa code generator error: extern Net.close was not resolved");
}

// A success whose program holds the declarations and which exports them under the symbols.
driver::Success success_with(bir::List<bir::Declaration> declarations,
                             std::vector<driver::RuntimeExport> exports) {
    driver::Success success;
    // Declarations are sorted by name before the program is built, so callers may list them in any
    // order.
    std::ranges::sort(declarations, {}, &bir::Declaration::name);
    success.bir = bir::test::program(std::move(declarations));
    success.runtime_exports = std::move(exports);
    return success;
}

TEST(ResolveRuntimeExports, ChecksTheSignaturesTheRuntimeCalls) {
    const bir::Declaration to_string =
        function_decl("IO.Error.toString", {param(1, IrType::Object)}, IrType::Object);
    const bir::Declaration exists_file = function_decl(
        "IO.Error.mkAlreadyExistsFile",
        {param(1, IrType::Object), param(2, IrType::UInt32), param(3, IrType::TObject)},
        IrType::Object);
    const driver::Success success =
        success_with({to_string, exists_file},
                     {{"lean_io_error_to_string", "IO.Error.toString"},
                      {"lean_mk_io_error_already_exists_file", "IO.Error.mkAlreadyExistsFile"}});
    const auto resolved = resolve_runtime_exports(success);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().text();
    using K = wire::PrimitiveKind;
    // Each parameter is paired with the kind the runtime passes: the UInt32 parameter with UInt32,
    // and the TObject parameter with Owned. The pointer expected is the one success.bir returns
    // for the same name.
    const std::vector<ResolvedRuntimeExport> expected = {
        {{{param(1, IrType::Object), K::Owned}},
         "lean_io_error_to_string",
         success.bir.declaration("IO.Error.toString")},
        {{{param(1, IrType::Object), K::Owned},
          {param(2, IrType::UInt32), K::UInt32},
          {param(3, IrType::TObject), K::Owned}},
         "lean_mk_io_error_already_exists_file",
         success.bir.declaration("IO.Error.mkAlreadyExistsFile")},
    };
    EXPECT_EQ(*resolved, expected);
    // With no exports the result is an empty list, not an error.
    EXPECT_EQ(resolve_runtime_exports(success_with({}, {}))->size(), 0u);
}

TEST(ResolveRuntimeExports, RefusesWhatTheRuntimeCannotCall) {
    // Builds the text shared by the signature failures. Note that the symbol is placed before the
    // declaration name.
    const auto signature_error = [](const char* declaration, const char* symbol) {
        return fmt::format(
            "vorpa backend does not implement this compiler output: the Lean definition "
            "exported as `{}` does not have the signature the runtime calls\n\nLean "
            "declaration: {}",
            symbol, declaration);
    };
    struct Case {
        const char* what;
        driver::Success success;
        std::string error;
    };
    // A wrong parameter count, a wrong parameter kind or a scalar result each fails the signature
    // check on its own. An unknown symbol and an absent declaration are internal errors instead.
    const std::vector<Case> cases = {
        {"two parameters where the runtime passes one",
         success_with(
             {function_decl("IO.Error.eof", {param(1, IrType::Object), param(2, IrType::Object)},
                            IrType::Object)},
             {{"lean_mk_io_error_eof", "IO.Error.eof"}}),
         signature_error("IO.Error.eof", "lean_mk_io_error_eof")},
        {"an object where the runtime passes a u32",
         success_with(
             {function_decl("IO.Error.busy", {param(1, IrType::Object), param(2, IrType::Object)},
                            IrType::Object)},
             {{"lean_mk_io_error_resource_busy", "IO.Error.busy"}}),
         signature_error("IO.Error.busy", "lean_mk_io_error_resource_busy")},
        {"a scalar result, all parameters matching",
         success_with(
             {function_decl("IO.Error.busy", {param(1, IrType::UInt32), param(2, IrType::Object)},
                            IrType::UInt8)},
             {{"lean_mk_io_error_resource_busy", "IO.Error.busy"}}),
         signature_error("IO.Error.busy", "lean_mk_io_error_resource_busy")},
        {"a symbol the runtime does not call",
         success_with({function_decl("My.print", {param(1, IrType::Object)}, IrType::Object)},
                      {{"lean_io_println", "My.print"}}),
         "internal vorpa code generator error: the runtime does not call export lean_io_println"},
        {"a declaration missing from the program",
         success_with({}, {{"lean_io_eprintln", "IO.eprintln"}}),
         "internal vorpa code generator error: IO.eprintln is not part of the program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto resolved = resolve_runtime_exports(c.success);
        ASSERT_FALSE(resolved.has_value());
        EXPECT_EQ(resolved.error().text(), c.error);
    }
}

}  // namespace
}  // namespace vorpa::codegen
